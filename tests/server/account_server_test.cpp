// The account service of the real kelo-signal program over HTTPS, with the
// sign-in page used as a browser uses it.
#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include "tests/server/signal_server_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

class AccountServerTest : public SignalServerTest {
 protected:
  QUrl at(const QString& path) const {
    QUrl url = server.url();
    url.setPath(path);
    return url;
  }
  QByteArray origin() const { return "https://127.0.0.1:" + QByteArray::number(server.url().port()); }
  // A call of the account service as the app makes it.
  Json api(const Json& body, const std::string& token = {}) {
    HttpsPoster::Headers headers{{"Content-Type", "application/json; charset=utf-8"}};
    if (!token.empty()) headers.append({"Authorization", QByteArray::fromStdString("Bearer " + token)});
    auto reply = poster.send(at(QStringLiteral("/api.php")), "POST", QByteArray::fromStdString(body.dump()), headers);
    Json parsed = Json::parse(reply.body.toStdString(), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
  }
  // Every byte the server wrote to its data folder.
  QByteArray storedBytes() const {
    QByteArray all;
    for (const QString& name : QDir(data.path()).entryList(QDir::Files)) {
      QFile f(data.filePath(name));
      if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
  }
};

TEST_F(AccountServerTest, SignInThroughThePageThenUseAndLeaveTheAccount) {
  ASSERT_TRUE(startServer());
  const Json start = api(Json{{"op", "device_start"}});
  const std::string code = start.value("code", "");
  const QUrl page(QString::fromStdString(start.value("url", "")));
  ASSERT_TRUE(page.isValid());
  EXPECT_EQ(page.host(), server.url().host());
  EXPECT_EQ(page.port(), server.url().port());
  EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("kod")).toStdString(), code);

  // The browser opens the page.
  const auto form = poster.send(page, "GET");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(form.header("Content-Type").startsWith("text/html"));
  EXPECT_TRUE(form.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
  EXPECT_EQ(form.header("X-Frame-Options"), "DENY");
  EXPECT_TRUE(form.body.contains(QByteArray::fromStdString("value=\"" + code + "\"")));
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", code}}), (Json{{"status", "pending"}}));

  // The person fills it in and presses the button: the browser posts the form to
  // its action, "giris" beside the page, with the page's origin.
  QUrlQuery fields;
  fields.addQueryItem(QStringLiteral("kod"), QString::fromStdString(code));
  fields.addQueryItem(QStringLiteral("ad"), QStringLiteral("Çağrı Öztürk"));
  fields.addQueryItem(QStringLiteral("eposta"), QStringLiteral("cagri+kelo@example.org"));
  const auto done = poster.send(page.resolved(QUrl(QStringLiteral("giris"))), "POST",
                                fields.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")).toUtf8(),
                                {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin()}});
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(done.body.contains("Giriş onaylandı"));

  const Json polled = api(Json{{"op", "device_poll"}, {"code", code}});
  ASSERT_EQ(polled.value("status", ""), "ok");
  const std::string token = polled.value("token", "");
  const Json user = Json{{"name", "Çağrı Öztürk"}, {"email", "cagri+kelo@example.org"}};
  EXPECT_EQ(polled["user"], user);
  EXPECT_EQ(api(Json{{"op", "me"}}, token), (Json{{"user", user}}));
  EXPECT_EQ(api(Json{{"op", "usage"}, {"seconds", 65}, {"platform", "macOS"}, {"version", "0.3.6"}, {"role", "host"}},
                token),
            (Json{{"ok", true}}));

  // Neither the token nor the code is kept anywhere in clear, nor written to the log.
  const QByteArray stored = storedBytes();
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(QByteArray::fromStdString(token)));
  EXPECT_FALSE(stored.contains(QByteArray::fromStdString(code)));
  const QByteArray log = server.log();
  for (const std::string& secret : {token, code, std::string("cagri+kelo@example.org"), std::string("Öztürk")})
    EXPECT_FALSE(log.contains(QByteArray::fromStdString(secret))) << secret;

  EXPECT_EQ(api(Json{{"op", "logout"}}, token), (Json{{"ok", true}}));
  EXPECT_EQ(api(Json{{"op", "me"}}, token), (Json{{"error", "unauthorized"}}));
}

TEST_F(AccountServerTest, DeletingTheAccountLeavesNoRowOfIt) {
  ASSERT_TRUE(startServer());
  const Json start = api(Json{{"op", "device_start"}});
  const std::string code = start.value("code", "");
  const auto done = poster.send(QUrl(QString::fromStdString(start.value("url", ""))).resolved(QUrl("giris")), "POST",
                                QByteArray::fromStdString("kod=" + code + "&ad=Silinecek+Ki%C5%9Fi&eposta=sil%40example.org"),
                                {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(done.status, 200);
  const std::string token = api(Json{{"op", "device_poll"}, {"code", code}}).value("token", "");
  api(Json{{"op", "usage"}, {"seconds", 5}, {"platform", "macOS"}, {"version", "0.3.6"}, {"role", "viewer"}}, token);
  EXPECT_EQ(api(Json{{"op", "delete_account"}}, token), (Json{{"ok", true}}));
  EXPECT_EQ(api(Json{{"op", "me"}}, token), (Json{{"error", "unauthorized"}}));
  // The rows are gone from the file, not only from the answers (checked after the
  // server has stopped, so that SQLite has written everything back).
  server.stop();
  const QByteArray stored = storedBytes();
  EXPECT_FALSE(stored.contains("sil@example.org"));
}

TEST_F(AccountServerTest, LegalPagesAreServedBesideTheEndpoints) {
  ASSERT_TRUE(startServer());
  struct Case {
    const char* path;
    const char* shows;
  } cases[] = {{"/legal/gizlilik.html", "KVKK"}, {"/legal/kullanim-kosullari.html", "Kullanım Koşulları"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto page = poster.send(at(QString::fromLatin1(c.path)), "GET");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.contains(c.shows));
  }
}

}  // namespace
}  // namespace kelo::test
