// A host and a viewer in one process need a private X server to capture, a
// keyring for the host's token, and kelo-signal; the environment brings them
// up once for the program.
#include <QTemporaryDir>

#include "base/prefs.h"
#include "tests/support/screen_painter.h"
#include "tests/support/secret_service.h"
#include "tests/support/xvfb.h"
#include "tests/viewer/viewer_e2e.h"

namespace kelo::test {

namespace {

class EndToEndEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Peers meet on 127.0.0.1 only; remote audio goes nowhere; a microphone is a test tone.
    qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
    qputenv("KELO_STUN_URLS", "");
    qputenv("KELO_AUDIO_SINK", "fakesink sync=false");
    qputenv("KELO_AUDIO_SOURCE", "audiotestsrc is-live=true");
    xvfb_ = std::make_unique<Xvfb>(E2e::kWidth, E2e::kHeight);
    ASSERT_TRUE(xvfb_->ok());
    xvfb_->exportDisplay();
    E2e::painter = new ScreenPainter(xvfb_->display());
    ASSERT_TRUE(E2e::painter->ok());
    keyring_ = std::make_unique<SecretService>(SecretService::Keyring::unlocked);
    ASSERT_TRUE(keyring_->ok()) << keyring_->error().toStdString();
    keyring_->exportAddress();
    ASSERT_TRUE(prefs_.isValid());
    Prefs::useFile(prefs_.filePath(QStringLiteral("prefs.ini")));
    // A host that vanishes without a word is gone for the server after this long.
    ASSERT_TRUE(SignalServerEnvironment::instance().start({"--expiry", QString::number(E2e::kServerExpirySeconds)}));
  }
  void TearDown() override {
    SignalServerEnvironment::instance().stop();
    Prefs::useFile({});
    delete E2e::painter;
    E2e::painter = nullptr;
    keyring_.reset();
    xvfb_.reset();
  }

 private:
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<SecretService> keyring_;
  QTemporaryDir prefs_;
};

}  // namespace

ScreenPainter* E2e::painter = nullptr;

}  // namespace kelo::test

int main(int argc, char** argv) {
  ::testing::AddGlobalTestEnvironment(new kelo::test::EndToEndEnvironment);
  return kelo::test::runQtTests(argc, argv);
}
