#include "app/core/account/account.h"

#include <deque>
#include <map>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/core/identity/credential_store.h"
#include "base/prefs.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/program_environment.h"

using namespace kelo;
using namespace std::chrono_literals;
using kelo::test::runTask;
using kelo::test::ScriptedHttpsServer;
using kelo::test::waitUntil;
using Reply = ScriptedHttpsServer::Reply;
using Request = ScriptedHttpsServer::Request;

namespace {

// One unlocked keyring on a private bus and one test CA for the whole program.
using kelo::test::ProgramEnvironment;
[[maybe_unused]] auto* const g_env = ProgramEnvironment::install(ProgramEnvironment::Tls::trusted);

Reply json(const char* body, int status = 200) { return Reply{status, body}; }

const char* const kStart = R"({"code":"C-1","url":"https://kelo.example/device?c=C-1"})";
const char* const kOk = R"({"status":"ok","token":"tok-1","user":{"name":"Ayşe","email":"ayse@example.com"}})";

// A value nested 100,000 deep (200 KB): copied or written, it would overflow the stack.
const QByteArray kDeep = QByteArray(100'000, '[') + QByteArray(100'000, ']');

QCoro::Task<> yieldOnce() { co_await QCoro::sleepFor(0ms); }

// An account endpoint on loopback whose replies the test scripts per operation
// (an operation without a scripted reply gets {}), and an Account that trusts its
// CA, reads a clock the test sets, and records the pauses and pages it opens
// instead of waiting and starting a browser.
struct AccountTest : ::testing::Test {
  QTemporaryDir dir;
  ScriptedHttpsServer server{ProgramEnvironment::tls()->certFile(), ProgramEnvironment::tls()->keyFile()};
  std::map<std::string, std::deque<std::optional<Reply>>> replies;  // nullopt: held
  std::function<void(const std::string& op)> onRequest;            // before the reply
  qint64 clock = 1'000'000;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> onWait;
  QList<QUrl> opened;
  std::unique_ptr<Account> account;
  std::vector<bool> busyAtChange;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.listening());
    Prefs::useFile(dir.filePath("prefs.ini"));
    runTask(CredentialStore::remove("acct.token"));
    server.setHandler([this](const Request& req) -> std::optional<Reply> {
      const std::string op = opOf(req);
      if (onRequest) onRequest(op);
      auto& queue = replies[op];
      if (queue.empty()) return json("{}");
      auto reply = queue.front();
      queue.pop_front();
      return reply;
    });
    account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
  }
  void TearDown() override {
    account.reset();
    Prefs::useFile({});
  }

  std::unique_ptr<Account> makeAccount(const QUrl& url) {
    Account::Options o;
    o.url = url;
    o.nowMs = [this] { return clock; };
    o.wait = [this](std::chrono::milliseconds d) {
      waits.push_back(d);
      if (onWait) onWait();
      return yieldOnce();
    };
    o.openUrl = [this](const QUrl& page) { opened.append(page); };
    auto a = std::make_unique<Account>(o);
    QObject::connect(a.get(), &Account::changed, [this, raw = a.get()] { busyAtChange.push_back(raw->busy()); });
    return a;
  }

  static std::string opOf(const Request& req) {
    const auto body = parseJson(req.body.toStdString());
    return body && body->is_object() && body->contains("op") ? body->at("op").get<std::string>() : std::string();
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(opOf(r));
    return out;
  }
  qsizetype count(const std::string& op) const {
    const auto all = ops();
    return std::count(all.begin(), all.end(), op);
  }

  Prefs* prefs() { return runTask(Prefs::instance()); }
  std::optional<QString> storedToken() { return runTask(CredentialStore::read("acct.token")); }
  std::optional<QString> storedUser() { return prefs()->getString("acct.user"); }

  void signIn() {
    replies["device_start"].push_back(json(kStart));
    replies["device_poll"].push_back(json(kOk));
    ASSERT_TRUE(runTask(account->login()));
    server.clearRequests();
    busyAtChange.clear();
  }
  void expectSignedOut() {
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->user());
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(storedUser());
  }
};

TEST(AccountUser, NameAndEmailAreEmptyWhenAbsent) {
  const struct {
    const char* object;
    const char* name;
    const char* email;
  } cases[] = {
      {R"({"name":"Ayşe","email":"a@example.com"})", "Ayşe", "a@example.com"},
      {R"({})", "", ""},
      {R"({"name":null,"email":null})", "", ""},
      {R"({"name":5,"email":["x"]})", "", ""},
  };
  for (const auto& c : cases) {
    const AccountUser user(Json::parse(c.object));
    EXPECT_EQ(user.name(), QString::fromUtf8(c.name)) << c.object;
    EXPECT_EQ(user.email(), QString::fromUtf8(c.email)) << c.object;
    EXPECT_EQ(user.json(), Json::parse(c.object));
  }
}

TEST_F(AccountTest, SignInByDeviceCodeKeepsTokenAndUser) {
  replies["device_start"].push_back(json(kStart));
  for (const char* waiting : {R"({"status":"pending"})", "{}", R"({"status":7})", R"({"status":"OK"})"})
    replies["device_poll"].push_back(json(waiting));
  replies["device_poll"].push_back(json(kOk));

  EXPECT_TRUE(runTask(account->login()));
  EXPECT_FALSE(account->busy());
  EXPECT_EQ(busyAtChange.front(), true);
  EXPECT_EQ(busyAtChange.back(), false);
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://kelo.example/device?c=C-1")});
  EXPECT_EQ(ops(), (std::vector<std::string>{"device_start", "device_poll", "device_poll", "device_poll",
                                             "device_poll", "device_poll"}));
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, 2000ms));
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api.php");
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_TRUE(r.header("authorization").isEmpty()) << "no token is held during the sign-in";
  }
  EXPECT_EQ(server.requests().at(0).body, R"({"op":"device_start"})");
  EXPECT_EQ(server.requests().at(1).body, R"({"op":"device_poll","code":"C-1"})");

  EXPECT_EQ(account->token(), QStringLiteral("tok-1"));
  ASSERT_TRUE(account->user());
  EXPECT_EQ(account->user()->name(), QStringLiteral("Ayşe"));
  EXPECT_EQ(account->user()->email(), QStringLiteral("ayse@example.com"));
  EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
  ASSERT_TRUE(storedUser());
  EXPECT_EQ(Json::parse(storedUser()->toStdString()), Json::parse(R"({"name":"Ayşe","email":"ayse@example.com"})"));
  EXPECT_FALSE(prefs()->contains("acct.token")) << "the token belongs in the credential store only";

  // Once signed in, every call carries the token.
  runTask(account->refresh());
  EXPECT_EQ(server.requests().last().header("authorization"), "Bearer tok-1");
}

TEST_F(AccountTest, AFailedSignInKeepsNothing) {
  const QByteArray elsewhere = server.url(QStringLiteral("/elsewhere.php")).toUtf8();
  const struct {
    const char* name;
    Reply start;
    std::optional<Reply> poll;  // nullopt: no poll expected
    bool opens;
  } cases[] = {
      {"expired", json(kStart), json(R"({"status":"expired"})"), true},
      {"start not JSON", Reply{200, "<html></html>", "text/html"}, std::nullopt, false},
      {"start failed without JSON", Reply{500, "Internal Server Error", "text/plain"}, std::nullopt, false},
      {"start is a JSON array", json("[1]"), std::nullopt, false},
      {"start redirected", Reply{307, "", "text/html", {{"Location", elsewhere}}}, std::nullopt, false},
      {"no code", json(R"({"url":"https://kelo.example/d"})"), std::nullopt, false},
      {"url not a text", json(R"({"code":"C","url":5})"), std::nullopt, false},
      {"url not a web page", json(R"({"code":"C","url":"file:///etc/passwd"})"), std::nullopt, false},
      {"poll not JSON", json(kStart), Reply{502, "Bad Gateway", "text/html"}, true},
      {"ok without token", json(kStart), json(R"({"status":"ok","user":{"name":"A"}})"), true},
      {"ok with a token that is not a text", json(kStart), json(R"({"status":"ok","token":1,"user":{}})"), true},
      {"ok without user", json(kStart), json(R"({"status":"ok","token":"t"})"), true},
      {"ok with a user that is not an object", json(kStart), json(R"({"status":"ok","token":"t","user":"A"})"),
       true},
      {"ok with a user nested too deep", json(kStart),
       Reply{200, R"({"status":"ok","token":"t","user":{"name":"A","d":)" + kDeep + "}}"}, true},
      {"start nested too deep", Reply{200, R"({"code":"C","url":"https://kelo.example/d","d":)" + kDeep + "}"},
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    opened.clear();
    replies["device_start"] = {c.start};
    replies["device_poll"].clear();
    if (c.poll) replies["device_poll"].push_back(*c.poll);

    EXPECT_FALSE(runTask(account->login()));
    EXPECT_FALSE(account->busy());
    EXPECT_EQ(count("device_poll"), c.poll ? 1 : 0);
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/api.php") << "a redirect is never followed";
    expectSignedOut();
  }
}

TEST_F(AccountTest, SignInGivesUpAtTheDeadline) {
  replies["device_start"].push_back(json(kStart));
  onRequest = [this](const std::string& op) {
    if (op == "device_poll") clock += 100'000;  // every poll takes 100 s of the 600 s
  };
  EXPECT_FALSE(runTask(account->login()));
  EXPECT_EQ(count("device_poll"), 6) << "the round that starts at the deadline does not poll";
  EXPECT_FALSE(account->busy());
  expectSignedOut();
}

TEST_F(AccountTest, CancelLoginStopsBeforeTheNextPoll) {
  const struct {
    const char* name;
    bool cancelInWait;  // otherwise while the first poll is under way
    const char* firstPoll;
    bool result;
  } cases[] = {
      {"during the pause, the poll still goes out", true, R"({"status":"pending"})", false},
      {"during a poll that stays pending", false, R"({"status":"pending"})", false},
      {"during a poll that answers ok", false, kOk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
    runTask(CredentialStore::remove("acct.token"));
    server.clearRequests();
    replies["device_start"] = {json(kStart)};
    replies["device_poll"] = {json(c.firstPoll)};
    onWait = [&] {
      if (c.cancelInWait) account->cancelLogin();
    };
    onRequest = [&](const std::string& op) {
      if (op == "device_poll" && !c.cancelInWait) account->cancelLogin();
    };
    EXPECT_EQ(runTask(account->login()), c.result);
    EXPECT_EQ(count("device_poll"), 1);
    EXPECT_FALSE(account->busy());
    EXPECT_EQ(account->token().has_value(), c.result);
  }
}

TEST_F(AccountTest, LoginWhileBusyAnswersFalseAtOnceAndSendsNothing) {
  replies["device_start"].push_back(std::nullopt);
  auto first = account->login();
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  EXPECT_TRUE(account->busy());
  EXPECT_FALSE(runTask(account->login()));
  EXPECT_TRUE(account->busy()) << "the running sign-in is not disturbed";
  ASSERT_TRUE(server.answerHeld(Reply{200, "not json", "text/plain"}));
  EXPECT_FALSE(runTask(std::move(first)));
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AccountTest, ACancelledSignInEndsEvenWhenANewOneStartsAtOnce) {
  // The first sign-in's code never completes; the second's does on its second poll.
  replies["device_start"] = {json(R"({"code":"A","url":"https://kelo.example/d?c=A"})"),
                             json(R"({"code":"B","url":"https://kelo.example/d?c=B"})")};
  server.setHandler([this](const Request& req) -> std::optional<Reply> {
    const std::string op = opOf(req);
    if (op == "device_start") {
      auto r = replies[op].front();
      replies[op].pop_front();
      return r;
    }
    const Json body = Json::parse(req.body.toStdString());
    if (body["code"] == "B" && count("device_poll") >= 3) return json(kOk);
    return json(R"({"status":"pending"})");
  });
  std::optional<QCoro::Task<bool>> second;
  onWait = [&] {
    if (!second) {
      account->cancelLogin();
      second = account->login();
    }
  };
  EXPECT_FALSE(runTask(account->login()));
  ASSERT_TRUE(second);
  EXPECT_TRUE(account->busy()) << "the new sign-in still runs";
  EXPECT_TRUE(runTask(std::move(*second)));
  EXPECT_FALSE(account->busy());
  EXPECT_EQ(account->token(), QStringLiteral("tok-1"));
  EXPECT_EQ(opened.size(), 2);
}

TEST_F(AccountTest, ACancelledSignInThatSucceedsEndsTheNewerOne) {
  // The first sign-in is cancelled and a second started while the first's poll is
  // under way; that poll answers ok. The second stops at its next poll.
  replies["device_start"] = {json(R"({"code":"A","url":"https://kelo.example/d?c=A"})"),
                             json(R"({"code":"B","url":"https://kelo.example/d?c=B"})")};
  std::optional<QCoro::Task<bool>> second;
  server.setHandler([&](const Request& req) -> std::optional<Reply> {
    const std::string op = opOf(req);
    if (op == "device_start") {
      auto r = replies[op].front();
      replies[op].pop_front();
      return r;
    }
    if (!second) {
      account->cancelLogin();
      second = account->login();
      return json(kOk);
    }
    return json(R"({"status":"pending"})");
  });
  EXPECT_TRUE(runTask(account->login()));
  ASSERT_TRUE(second);
  EXPECT_FALSE(account->busy());
  const qsizetype polls = count("device_poll");
  EXPECT_FALSE(runTask(std::move(*second)));
  EXPECT_FALSE(account->busy());
  EXPECT_EQ(account->token(), QStringLiteral("tok-1"));
  EXPECT_LE(count("device_poll") - polls, 1) << "the newer sign-in polls at most once more";
}

TEST_F(AccountTest, RefreshFollowsTheServersAnswer) {
  const QByteArray elsewhere = server.url(QStringLiteral("/elsewhere.php")).toUtf8();
  const struct {
    const char* name;
    Reply me;
    bool signedIn;
    const char* userName;
  } cases[] = {
      {"new record", json(R"({"user":{"name":"Yeni","email":"y@example.com"}})"), true, "Yeni"},
      {"unauthorized", json(R"({"error":"unauthorized"})"), false, ""},
      {"unauthorized with status 401", json(R"({"error":"unauthorized"})", 401), false, ""},
      {"null user and unauthorized", json(R"({"user":null,"error":"unauthorized"})"), false, ""},
      {"user with status 500", json(R"({"user":{"name":"Beş Yüz"}})", 500), true, "Beş Yüz"},
      {"another error", json(R"({"error":"Unauthorized"})"), true, "Ayşe"},
      {"nothing", json("{}"), true, "Ayşe"},
      {"user not an object", json(R"({"user":"x","error":"unauthorized"})"), true, "Ayşe"},
      {"not JSON", Reply{502, "<h1>Bad Gateway</h1>", "text/html"}, true, "Ayşe"},
      {"invalid UTF-8", Reply{200, "{\"user\":{\"name\":\"\xff\"}}"}, true, "Ayşe"},
      {"redirected", Reply{301, R"({"error":"moved"})", "application/json", {{"Location", elsewhere}}}, true, "Ayşe"},
      {"nested too deep", Reply{200, R"({"user":{"name":"Derin","d":)" + kDeep + "}}"}, true, "Ayşe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
    signIn();
    replies["me"] = {c.me};
    runTask(account->refresh());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/api.php");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(server.requests()[0].body, R"({"op":"me"})");
    if (c.signedIn) {
      EXPECT_EQ(account->token(), QStringLiteral("tok-1"));
      EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
      ASSERT_TRUE(account->user());
      EXPECT_EQ(account->user()->name(), QString::fromUtf8(c.userName));
      EXPECT_EQ(AccountUser(Json::parse(storedUser().value_or("{}").toStdString())).name(),
                QString::fromUtf8(c.userName));
    } else {
      expectSignedOut();
      EXPECT_FALSE(busyAtChange.empty()) << "signing out is told";
    }
  }
}

TEST_F(AccountTest, ARefreshAnsweredAfterSignOutChangesNothing) {
  signIn();
  replies["me"].push_back(std::nullopt);
  auto refresh = account->refresh();
  ASSERT_TRUE(waitUntil([&] { return count("me") == 1; }));
  runTask(account->logout());
  expectSignedOut();
  ASSERT_TRUE(server.answerHeld(json(R"({"user":{"name":"Hayalet"}})")));
  runTask(std::move(refresh));
  expectSignedOut();
}

TEST_F(AccountTest, RepliesAreReadByTheirCharset) {
  const struct {
    const char* name;
    Reply me;
    const char* userName;
  } cases[] = {
      {"JSON without charset is UTF-8", Reply{200, "{\"user\":{\"name\":\"\xC3\xA7\"}}"}, "ç"},
      {"named charset", Reply{200, "{\"user\":{\"name\":\"\xFD\"}}", "application/json; charset=ISO-8859-9"}, "ı"},
      {"other type without charset is Latin-1", Reply{200, "{\"user\":{\"name\":\"\xE7\"}}", "text/plain"}, "ç"},
      {"unknown charset is Latin-1", Reply{200, "{\"user\":{\"name\":\"\xE7\"}}", "text/plain; charset=x-nope"},
       "ç"},
  };
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replies["me"] = {c.me};
    runTask(account->refresh());
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->name(), QString::fromUtf8(c.userName));
  }
}

TEST_F(AccountTest, SessionsAreReportedOnlyWhenSignedInAndAtLeastFiveSeconds) {
  const struct {
    const char* name;
    bool signedIn;
    std::chrono::milliseconds duration;
    const char* role;
    const char* body;  // nullptr: nothing is sent
  } cases[] = {
      {"signed out", false, 60s, Account::kRoleViewer, nullptr},
      {"4.9 s", true, 4900ms, Account::kRoleViewer, nullptr},
      {"5.0 s", true, 5000ms, Account::kRoleViewer,
       R"({"op":"usage","seconds":5,"platform":"macOS","version":"0.3.6","role":"viewer"})"},
      {"fractions dropped", true, 7999ms, Account::kRoleHost,
       R"({"op":"usage","seconds":7,"platform":"macOS","version":"0.3.6","role":"host"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
    runTask(CredentialStore::remove("acct.token"));
    if (c.signedIn) signIn();
    server.clearRequests();
    runTask(account->reportSession(c.duration, QString::fromLatin1(c.role)));
    if (!c.body) {
      EXPECT_TRUE(server.requests().isEmpty());
      continue;
    }
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, c.body);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-1");
  }

  // A failed report is not the caller's concern.
  replies["usage"] = {Reply{503, "busy", "text/plain"}};
  runTask(account->reportSession(10s, QStringLiteral("host")));
  EXPECT_EQ(account->token(), QStringLiteral("tok-1"));
}

TEST_F(AccountTest, LogoutAndDeletionForgetTheAccountWhateverTheServerSays) {
  const struct {
    const char* name;
    bool reachable;
    Reply reply;
  } cases[] = {
      {"answered", true, json("{}")},
      {"failed", true, Reply{500, "oops", "text/plain"}},
      {"unreachable", false, json("{}")},
  };
  for (const char* op : {"logout", "delete_account"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op) + ", " + c.name);
      account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
      signIn();
      replies[op] = {c.reply};
      if (!c.reachable) {
        // The same stored account, reached through an address where nothing
        // listens (port 1 of this namespace's loopback).
        account = makeAccount(QUrl(QStringLiteral("https://127.0.0.1:1/api.php")));
        runTask(account->load());
        busyAtChange.clear();
      }
      runTask(std::string(op) == "logout" ? account->logout() : account->deleteAccount());
      if (c.reachable) {
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(opOf(server.requests()[0]), op);
        EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-1");
      }
      expectSignedOut();
      EXPECT_FALSE(busyAtChange.empty()) << "forgetting is told";
    }
  }
}

TEST_F(AccountTest, LoadRestoresTheStoredAccountAndRefreshesWithoutWaiting) {
  runTask(CredentialStore::write("acct.token", "tok-9"));
  runTask(prefs()->setString("acct.user", R"({"name":"Kayıtlı","email":"k@example.com"})"));
  replies["me"].push_back(std::nullopt);  // the server takes its time
  runTask(account->load());
  EXPECT_EQ(account->token(), QStringLiteral("tok-9"));
  ASSERT_TRUE(account->user());
  EXPECT_EQ(account->user()->name(), QStringLiteral("Kayıtlı"));
  EXPECT_EQ(busyAtChange.size(), 1u);

  ASSERT_TRUE(waitUntil([&] { return count("me") == 1; }));
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-9");
  ASSERT_TRUE(server.answerHeld(json(R"({"user":{"name":"Güncel"}})")));
  ASSERT_TRUE(waitUntil([&] { return account->user()->name() == QStringLiteral("Güncel"); }));
}

TEST_F(AccountTest, LoadWithoutTokenAsksNothing) {
  const struct {
    const char* name;
    const char* storedUser;  // nullptr: none
    bool hasUser;
  } cases[] = {
      {"nothing stored", nullptr, false},
      {"a user without token", R"({"name":"Eski"})", true},
      {"a user that is not an object", "[1]", false},
      {"a user that is not JSON", "{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account = makeAccount(QUrl(server.url(QStringLiteral("/api.php"))));
    if (c.storedUser)
      runTask(prefs()->setString("acct.user", c.storedUser));
    else
      runTask(prefs()->remove("acct.user"));
    runTask(account->load());
    EXPECT_FALSE(account->token());
    EXPECT_EQ(account->user().has_value(), c.hasUser);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
  }
}

}  // namespace
