// The test helpers themselves: a broken helper would make other tests lie.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <gtest/gtest.h>

#include "tests/support/test_tls.h"
#include "tests/support/xvfb.h"

namespace {

// Only the names are compared: the server certificate's issuer must equal the CA's subject. The
// signature is not verified here.
TEST(TestTls, MakesACaAndAServerCertificateItSigned) {
  kelo::test::TestTls tls;
  ASSERT_TRUE(tls.ok());
  const auto ca = QSslCertificate::fromPath(tls.caFile());
  const auto server = QSslCertificate::fromPath(tls.certFile());
  ASSERT_EQ(ca.size(), 1);
  ASSERT_EQ(server.size(), 1);
  EXPECT_EQ(server.first().issuerDisplayName(), ca.first().subjectDisplayName());
  EXPECT_TRUE(QFile::exists(tls.keyFile()));
}

// xdpyinfo, pointed at the new server through DISPLAY, must exit with 0 within 10 s and report the
// 640x480 size asked for.
TEST(Xvfb, StartsOnAFreeDisplayAndAnswers) {
  kelo::test::Xvfb x(640, 480);
  ASSERT_TRUE(x.ok());
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display());
  p.setProcessEnvironment(env);
  p.start("xdpyinfo", {});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardOutput().contains("640x480"));
}

}  // namespace
