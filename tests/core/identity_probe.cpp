// A separate process that asks for the device key, so a test can see what a
// restarted program finds in the credential store. Prints the key and exits 0,
// or prints the error and exits 2.
#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "app/core/identity/identity.h"

namespace {

QCoro::Task<> probe(int& code) {
  try {
    const QString key = co_await kelo::Identity::deviceKey();
    std::printf("%s\n", qPrintable(key));
    code = 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    code = 2;
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int code = 3;
  QTimer::singleShot(0, &app, [&code] { probe(code); });
  app.exec();
  return code;
}
