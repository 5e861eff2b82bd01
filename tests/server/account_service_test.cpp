// The account service, its sign-in page and the legal pages as the site serves
// them, without sockets: a private database and clocks the tests move.
#include <regex>

#include "server/account_endpoint.h"
#include "server/account_store.h"
#include "server/address_limits.h"
#include "server/https_site.h"
#include "server/request_body.h"
#include "server/sign_in_page.h"
#include "server/signal_endpoint.h"
#include "tests/server/router_fixture.h"

namespace kelo::server::test {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Default Host header for every request; kOrigin is the same authority with the https scheme, sent
// as the Origin of the sign-in form.
constexpr const char* kHost = "127.0.0.1:8443";
constexpr const char* kOrigin = "https://127.0.0.1:8443";

// Builds the whole site in memory over a RouterFixture and drives it through site->handle. The
// inherited steady clock `now` and the wall clock below are read through lambdas, so moving them
// with later() reaches every component.
class AccountServiceTest : public RouterFixture {
 protected:
  // Wall time for the store starts at a fixed point 500000 hours past the epoch, so stored times
  // never depend on the real date.
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{} + std::chrono::hours(500000);
  AddressLimitSettings limitSettings;
  std::unique_ptr<AddressLimits> limits;
  std::unique_ptr<SignalEndpoint> signalEndpoint;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<AccountEndpoint> account;
  std::unique_ptr<SignInPage> signIn;
  std::unique_ptr<HttpsSite> site;

  AccountServiceTest() { makeSite(); }
  // Rebuilds the limits, endpoints and site from limitSettings and newAccountsPerHour. The limits
  // come first because the signal endpoint, account endpoint and site hold references to them, and
  // the site comes last because it takes all the rest.
  void makeSite(int newAccountsPerHour = 60) {
    limits = std::make_unique<AddressLimits>(limitSettings, [this] { return now; });
    signalEndpoint = std::make_unique<SignalEndpoint>(*router, *limits);
    // The store is made only once, so a later makeSite with new limits keeps the accounts already
    // created.
    if (!store) store = std::make_unique<AccountStore>(":memory:", [this] { return wall; });
    account = std::make_unique<AccountEndpoint>(*store, *limits, [this] { return now; });
    signIn = std::make_unique<SignInPage>(*store, newAccountsPerHour, [this] { return now; });
    site = std::make_unique<HttpsSite>(*limits, *signalEndpoint, *account, *signIn);
  }
  // Moves both clocks by the same amount so the store's wall time and the endpoints' steady time
  // stay in step.
  void later(std::chrono::seconds d) {
    now += d;
    wall += d;
  }

  // Fills a request directly, with no socket; empty authorization and origin strings stand for
  // absent headers.
  HttpReply request(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& query = {}, const std::string& authorization = {},
                    const std::string& origin = {}, const std::string& host = kHost) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.query = query;
    r.host = host;
    r.origin = origin;
    r.authorization = authorization;
    r.body = body;
    // Every request comes from the same address, so each test spends a single per-address budget.
    r.address = "192.0.2.1";
    return site->handle(r);
  }
  // A call of the account service; the reply parsed (null when it is not JSON).
  struct ApiReply {
    int status;
    Json body;
  };
  // Adds the "Bearer " scheme only for a non-empty token, so an empty token sends no Authorization
  // at all; service replies must never be pages.
  ApiReply api(const std::string& body, const std::string& token = {}) {
    HttpReply r = request("POST", "/api.php", body, {}, token.empty() ? "" : "Bearer " + token);
    EXPECT_FALSE(r.page);
    return {r.status, Json::parse(r.body, nullptr, false)};
  }
  ApiReply api(const Json& body, const std::string& token = {}) { return api(body.dump(), token); }

  // Returns an empty string when the reply carries no code.
  std::string startCode() {
    ApiReply r = api(Json{{"op", "device_start"}});
    EXPECT_EQ(r.status, 200);
    return r.body.value("code", "");
  }
  // Posts the sign-in form as a browser would.
  HttpReply confirm(const std::string& code, const std::string& name = "Ayşe Yılmaz",
                    const std::string& email = "ayse@example.org", const std::string& origin = kOrigin) {
    // Fields are joined as given without escaping, so callers percent-encode characters such as @,
    // + or markup themselves.
    return request("POST", "/giris", "kod=" + code + "&ad=" + name + "&eposta=" + email, {}, {}, origin);
  }
  // A signed-in user's token, by the whole road.
  std::string signedIn(const std::string& name = "Ayşe") {
    const std::string code = startCode();
    EXPECT_EQ(confirm(code, name).status, 200);
    ApiReply r = api(Json{{"op", "device_poll"}, {"code", code}});
    EXPECT_EQ(r.body.value("status", ""), "ok");
    return r.body.value("token", "");
  }
  // Takes Json parameters so tests can pass wrong types such as strings, fractions or null.
  static Json usage(Json seconds = 42, Json role = "viewer") {
    return Json{{"op", "usage"}, {"seconds", seconds}, {"platform", "macOS"}, {"version", "0.3.6"}, {"role", role}};
  }
  // Compares all four counters, showing that a refused request left nothing behind.
  bool sameCounts(const AccountStore::Counts& a, const AccountStore::Counts& b) {
    return a.users == b.users && a.tokens == b.tokens && a.codes == b.codes && a.usage == b.usage;
  }
};

TEST_F(AccountServiceTest, MainRoadFromStartToSignOut) {
  ApiReply start = api(Json{{"op", "device_start"}});
  ASSERT_EQ(start.status, 200);
  const std::string code = start.body.value("code", "");
  // A code is 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{32}")));
  // The link is built from the request's Host header followed by the sign-in path.
  EXPECT_EQ(start.body.value("url", ""), "https://127.0.0.1:8443/giris?kod=" + code);

  HttpReply form = request("GET", "/giris", "", "kod=" + code);
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(form.page);
  // The form arrives with the code already filled in and posts back to the relative path giris.
  EXPECT_NE(form.body.find("value=\"" + code + "\""), std::string::npos);
  EXPECT_NE(form.body.find("<form method=\"post\" action=\"giris\">"), std::string::npos);

  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", code}}).body, (Json{{"status", "pending"}}));
  HttpReply confirmed = confirm(code, "Ay%C5%9Fe+Y%C4%B1lmaz", "ayse%40example.org");
  EXPECT_EQ(confirmed.status, 200);
  EXPECT_NE(confirmed.body.find("Giriş onaylandı"), std::string::npos);

  ApiReply polled = api(Json{{"op", "device_poll"}, {"code", code}});
  ASSERT_EQ(polled.body.value("status", ""), "ok");
  const std::string token = polled.body.value("token", "");
  // A token is 64 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
  const Json user = Json{{"name", "Ayşe Yılmaz"}, {"email", "ayse@example.org"}};
  EXPECT_EQ(polled.body["user"], user);
  // Handed out once.
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", code}}).body, (Json{{"status", "expired"}}));

  EXPECT_EQ(api(Json{{"op", "me"}}, token).body, (Json{{"user", user}}));
  EXPECT_EQ(api(usage(), token).body, (Json{{"ok", true}}));
  // Exactly one usage row is stored.
  EXPECT_EQ(store->counts().usage, 1);
  // Logging out revokes the token, and the same token then gets 401.
  EXPECT_EQ(api(Json{{"op", "logout"}}, token).body, (Json{{"ok", true}}));
  ApiReply after = api(Json{{"op", "me"}}, token);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.body, (Json{{"error", "unauthorized"}}));
}

TEST_F(AccountServiceTest, DeletingAnAccountRemovesItsRowsAndNoOneElses) {
  const std::string a = signedIn("A");
  const std::string b = signedIn("B");
  const std::string bElsewhere = signedIn("B");  // a second sign-in is a second account
  // A reports usage once and B twice, giving B two rows and A one.
  for (const std::string* token : {&a, &b, &b}) EXPECT_EQ(api(usage(), *token).status, 200);
  const auto userA = store->userOf(a), userB = store->userOf(b);
  ASSERT_TRUE(userA && userB);
  EXPECT_EQ(store->usageRowsOf(userB->id), 2);

  // B's token acts on B only: its logout and deletion leave A as it was.
  EXPECT_EQ(api(Json{{"op", "delete_account"}}, b).body, (Json{{"ok", true}}));
  EXPECT_EQ(store->usageRowsOf(userB->id), 0);
  EXPECT_FALSE(store->userOf(b));
  EXPECT_EQ(store->usageRowsOf(userA->id), 1);
  EXPECT_EQ(api(Json{{"op", "me"}}, a).body["user"]["name"], "A");
  EXPECT_EQ(api(Json{{"op", "me"}}, bElsewhere).body["user"]["name"], "B");
  const AccountStore::Counts counts = store->counts();
  // Left are A and the second B account, each with one token, and A's one usage row.
  EXPECT_EQ(counts.users, 2);
  EXPECT_EQ(counts.tokens, 2);
  EXPECT_EQ(counts.usage, 1);
  // Logging out the other B account does not touch A's token.
  EXPECT_EQ(api(Json{{"op", "logout"}}, bElsewhere).status, 200);
  EXPECT_EQ(api(Json{{"op", "me"}}, a).status, 200);
}

TEST_F(AccountServiceTest, WithoutAValidTokenNothingIsAnsweredOrChanged) {
  const std::string token = signedIn();
  const std::string revoked = signedIn("Eski");
  api(Json{{"op", "logout"}}, revoked);
  const auto before = store->counts();
  // Swaps the first hex digit between e and f, so the forgery keeps the length and alphabet and
  // differs in one place.
  const std::string forged = (token[0] == 'f' ? "e" : "f") + token.substr(1);
  // Missing header, scheme alone, scheme with an empty token, wrong scheme, one digit changed, one
  // character too many, a revoked token, and the right length in non-hex characters.
  const std::string headers[] = {"", "Bearer", "Bearer ", "Basic " + token, "Bearer " + forged, "Bearer " + token + "0",
                                 "Bearer " + revoked, "Bearer " + std::string(64, 'Z')};
  // Each authenticated operation is tried with each header, and all must give the same 401 body.
  for (const char* op : {"me", "logout", "delete_account", "usage"}) {
    for (const auto& header : headers) {
      SCOPED_TRACE(std::string(op) + " with \"" + header + "\"");
      Json body = op == std::string("usage") ? usage() : Json{{"op", op}};
      HttpReply r = request("POST", "/api.php", body.dump(), {}, header);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(Json::parse(r.body), (Json{{"error", "unauthorized"}}));
    }
  }
  EXPECT_TRUE(sameCounts(store->counts(), before));
  // The scheme's letter case does not matter.
  EXPECT_EQ(request("POST", "/api.php", R"({"op":"me"})", {}, "bearer " + token).status, 200);
}

TEST_F(AccountServiceTest, MalformedRequestsAreRefusedAndChangeNothing) {
  const std::string token = signedIn();
  // A code started beforehand must still be pending at the end, showing no bad body touched it.
  const std::string code = startCode();
  const auto before = store->counts();
  // Covers an empty or non-JSON body, non-object values, a missing, non-string or unknown op, a
  // poll without a string code, a trailing NUL byte, a trailing second value, nesting 100 levels
  // deep, and usage fields of the wrong type, size, sign or content.
  const std::string bodies[] = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"op":5})",
      R"({"op":"device_begin"})",
      R"({"op":"hello"})",
      R"({"op":"device_poll"})",
      R"({"op":"device_poll","code":5})",
      R"({"op":"device_poll","code":null})",
      std::string(R"({"op":"device_start"})") + std::string("\0x", 2),
      R"({"op":"device_start"} {})",
      R"({"op":"device_start","x":)" + std::string(100, '[') + std::string(100, ']') + "}",
      usage("42").dump(),
      usage(4.5).dump(),
      usage(-1).dump(),
      usage(100000000).dump(),
      usage(nullptr).dump(),
      usage(42, "admin").dump(),
      usage(42, 1).dump(),
      [] { Json u = usage(); u.erase("role"); return u.dump(); }(),
      [] { Json u = usage(); u["platform"] = 7; return u.dump(); }(),
      [] { Json u = usage(); u["platform"] = ""; return u.dump(); }(),
      [] { Json u = usage(); u["version"] = std::string(33, '1'); return u.dump(); }(),
      [] { Json u = usage(); u["version"] = "0.3\n6"; return u.dump(); }(),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 80));
    // A valid token is sent, so each refusal is about the body and not about authorization.
    ApiReply r = api(body, token);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body.is_object() && r.body["error"].is_string());
  }
  EXPECT_TRUE(sameCounts(store->counts(), before));
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", code}}).body, (Json{{"status", "pending"}}));
}

TEST_F(AccountServiceTest, ACodeIsConfirmedOnce) {
  const std::string code = startCode();
  ASSERT_EQ(confirm(code).status, 200);
  // A second confirmation under another identity gets 409 and creates no user.
  HttpReply again = confirm(code, "Başkası", "baska@example.org");
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body.find("zaten onaylanmış"), std::string::npos);
  EXPECT_EQ(store->counts().users, 1);
  // Nor after the app has collected its token.
  ApiReply polled = api(Json{{"op", "device_poll"}, {"code", code}});
  EXPECT_EQ(polled.body["user"]["name"], "Ayşe Yılmaz");
  // Still 409 after the token has been collected, and still one user.
  EXPECT_EQ(confirm(code, "Başkası", "baska@example.org").status, 409);
  EXPECT_EQ(store->counts().users, 1);
}

TEST_F(AccountServiceTest, CodesExpireAfterTenMinutes) {
  const std::string waiting = startCode();
  const std::string confirmedLate = startCode();
  // At 9:59 the waiting code is still pending.
  later(minutes(9) + seconds(59));
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", waiting}}).body, (Json{{"status", "pending"}}));
  // Confirmed one second before the ten minutes are up.
  ASSERT_EQ(confirm(confirmedLate).status, 200);
  // At exactly 10:00 both codes read as expired, so the late confirmation never turns into a
  // token.
  later(seconds(1));
  for (const std::string* code : {&waiting, &confirmedLate})
    EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", *code}}).body, (Json{{"status", "expired"}}));
  HttpReply tooLate = confirm(waiting);
  // Confirming an expired code gives 410 and a page saying so.
  EXPECT_EQ(tooLate.status, 410);
  EXPECT_NE(tooLate.body.find("süresi dolmuş"), std::string::npos);
  // No token was issued, but the user from the late confirmation stays.
  EXPECT_EQ(store->counts().tokens, 0);
  EXPECT_EQ(store->counts().users, 1);
  // Sweeping deletes the expired code rows.
  store->sweep();
  EXPECT_EQ(store->counts().codes, 0);
  // An unknown code reads as expired, so the app stops waiting.
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", std::string(32, '0')}}).body, (Json{{"status", "expired"}}));
}

TEST_F(AccountServiceTest, SignInFormRefusesBadFieldsAndForeignSites) {
  const std::string code = startCode();
  struct Case {
    const char* name;
    std::string body;
    std::string origin;
    int status;
    // A piece of text the returned page must contain.
    const char* shows;
  } cases[] = {
      {"no name", "kod=" + code + "&ad=&eposta=a%40b.org", kOrigin, 400, "Adını yaz"},
      {"name too long", "kod=" + code + "&ad=" + std::string(101, 'x') + "&eposta=a%40b.org", kOrigin, 400, "Adını yaz"},
      {"name with a control character", "kod=" + code + "&ad=A%0Ab&eposta=a%40b.org", kOrigin, 400, "Adını yaz"},
      {"name not UTF-8", "kod=" + code + "&ad=%FF&eposta=a%40b.org", kOrigin, 400, "Adını yaz"},
      {"no @", "kod=" + code + "&ad=A&eposta=ab.org", kOrigin, 400, "e-posta"},
      {"two @", "kod=" + code + "&ad=A&eposta=a%40b%40c.org", kOrigin, 400, "e-posta"},
      {"no domain dot", "kod=" + code + "&ad=A&eposta=a%40b", kOrigin, 400, "e-posta"},
      {"code malformed", "kod=xyz&ad=A&eposta=a%40b.org", kOrigin, 404, "kodu geçerli değil"},
      {"code unknown", "kod=" + std::string(32, 'a') + "&ad=A&eposta=a%40b.org", kOrigin, 404, "kodu geçerli değil"},
      {"no code", "ad=A&eposta=a%40b.org", kOrigin, 404, "kodu geçerli değil"},
      {"broken escape", "kod=" + code + "&ad=%G1&eposta=a%40b.org", kOrigin, 400, "Form okunamadı"},
      {"another site", "kod=" + code + "&ad=A&eposta=a%40b.org", "https://evil.example", 403, "sitenin kendi"},
      {"sandboxed frame", "kod=" + code + "&ad=A&eposta=a%40b.org", "null", 403, "sitenin kendi"},
  };
  // Every refusal is a page, and each is checked for its own status and message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply r = request("POST", "/giris", c.body, {}, {}, c.origin);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.page);
    EXPECT_NE(r.body.find(c.shows), std::string::npos);
  }
  // No case created a user or used up the code.
  EXPECT_EQ(store->counts().users, 0);
  EXPECT_EQ(api(Json{{"op", "device_poll"}, {"code", code}}).body, (Json{{"status", "pending"}}));
  // Typed with capitals, blanks and no Origin header at all: still the code.
  std::string typed = code;
  // Uppercases every hex digit of the code.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Splits the code after 16 digits with a +, which form decoding turns into a blank.
  EXPECT_EQ(confirm(typed.substr(0, 16) + "+" + typed.substr(16), "A", "a%40b.org", "").status, 200);
}

TEST_F(AccountServiceTest, PagesNeverEchoMarkup) {
  // The query decodes to <script>alert(1)</script>", which the form must show only as escaped
  // text.
  HttpReply form = request("GET", "/giris", "", "kod=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22");
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(form.body.find("<script>"), std::string::npos);
  EXPECT_NE(form.body.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;"), std::string::npos);

  const std::string code = startCode();
  // Both refused fields come back escaped, with ' as &#39; and " as &quot;.
  HttpReply refused = confirm(code, "%3Cb%3EA%27%3C%2Fb%3E", "%22%3E%3Cimg");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.find("<b>"), std::string::npos);
  EXPECT_NE(refused.body.find("value=\"&lt;b&gt;A&#39;&lt;/b&gt;\""), std::string::npos);
  EXPECT_NE(refused.body.find("value=\"&quot;&gt;&lt;img\""), std::string::npos);

  // Markup in an accepted name or e-mail is escaped on the success page as well.
  HttpReply done = confirm(code, "%3Ci%3EA", "a%40b.org%3Cu%3E");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body.find("<i>"), std::string::npos);
  EXPECT_EQ(done.body.find("<u>"), std::string::npos);
  EXPECT_NE(done.body.find("&lt;i&gt;A"), std::string::npos);
}

// Each method and path is checked for status, for page or plain reply, and for a piece of text.
TEST_F(AccountServiceTest, SiteServesEachPathItsWay) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    bool page;
    const char* shows;
  } cases[] = {
      {"GET", "/legal/gizlilik.html", 200, true, "Gizlilik ve kişisel veriler"},
      {"GET", "/kelo/legal/kullanim-kosullari.html", 200, true, "Kullanım Koşulları"},
      {"GET", "/legalgizlilik.html", 404, false, "not found"},
      {"GET", "/legal/other.html", 404, false, "not found"},
      {"POST", "/legal/gizlilik.html", 405, false, "GET only"},
      {"GET", "/signal.php", 405, false, "POST only"},
      {"GET", "/api.php", 405, false, "POST only"},
      {"PUT", "/giris", 405, false, "GET or POST"},
      {"GET", "/kelo/giris", 200, true, "Girişi onayla"},
      {"GET", "/index.html", 404, false, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    HttpReply r = request(c.method, c.path, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.page, c.page);
    EXPECT_NE(r.body.find(c.shows), std::string::npos);
  }
  // The sign-in page lies beside the endpoint, in whatever folder that is.
  HttpReply r = request("POST", "/kelo/api.php", R"({"op":"device_start"})", {}, {}, {}, "signal.example.org");
  // rfind at position 0 is a starts-with test: the link keeps the request's host and its /kelo
  // folder.
  EXPECT_EQ(Json::parse(r.body)["url"].get<std::string>().rfind("https://signal.example.org/kelo/giris?kod=", 0), 0u);
}

TEST_F(AccountServiceTest, SameLimitsAsTheSignallingEndpoint) {
  // Set before makeSite, because AddressLimits is built from limitSettings inside it.
  limitSettings.requestsPerSecond = 5;  // bursts of 10
  limitSettings.creationsPerMinute = 2;
  makeSite(/*newAccountsPerHour=*/1);
  // Sign-ins started count as new clients do; a bad Host is refused before that.
  for (const char* host : {"", "evil.example/x?", "a b", "[::1", "host:99999x"})
    EXPECT_EQ(request("POST", "/api.php", R"({"op":"device_start"})", {}, {}, {}, host).status, 400) << host;
  // Two device starts use up the two creations per minute, so a third gets 429.
  const std::string first = startCode(), second = startCode();
  EXPECT_EQ(api(Json{{"op", "device_start"}}).status, 429);
  // Confirmations per address: one an hour here.
  EXPECT_EQ(confirm(first).status, 200);
  EXPECT_EQ(confirm(second).status, 429);
  // Every request of every path is charged to the address, ten at once, five a second.
  later(seconds(2));
  int served = 0;
  // Of 12 requests in the same instant, 10 are served.
  for (int i = 0; i < 12; ++i) served += request("GET", "/legal/gizlilik.html", "").status == 200;
  EXPECT_EQ(served, 10);
  // The signalling endpoint spends the same address budget, so it is refused too.
  EXPECT_EQ(request("POST", "/signal.php", R"({"op":"hello"})").status, 429);
  // One second adds five requests, so the next one is served.
  later(seconds(1));
  EXPECT_EQ(request("GET", "/legal/gizlilik.html", "").status, 200);
  // The body limits are the signalling endpoint's too.
  EXPECT_EQ(api(std::string(R"({"op":"device_start","pad":")") + std::string(RequestBody::kMaxBytes, 'x') + "\"}").status,
            400);
}

TEST_F(AccountServiceTest, SignInFormEchoesOnlyShortCutFields) {
  const std::string code = startCode();
  // Counts escaped quotes in a page.
  auto quotes = [](const std::string& page) {
    std::size_t n = 0;
    for (auto at = page.find("&quot;"); at != std::string::npos; at = page.find("&quot;", at + 1)) ++n;
    return n;
  };
  // The baseline is the page's own &quot; count, taken from a refusal whose fields hold none.
  const std::size_t template_ = quotes(confirm(code, "", "a%40b.org").body);
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::size_t mostQuotes;  // echoed beyond the page's own
  } cases[] = {
      // Quotes escape to six bytes each: a long field of them once came back six times as large.
      {"name of 3,000 quotes", "kod=" + code + "&ad=" + std::string(3000, '"') + "&eposta=a%40b.org", 400,
       SignInPage::kMaxName + 1},
      {"e-mail of 3,000 quotes", "kod=" + code + "&ad=A&eposta=" + std::string(3000, '"'), 400,
       SignInPage::kMaxEmail + 1},
      {"both, with a bad code", "kod=x&ad=" + std::string(1500, '"') + "&eposta=" + std::string(1500, '"'), 404,
       SignInPage::kMaxName + 1 + SignInPage::kMaxEmail + 1},
      {"a form of 1 MiB", "kod=" + code + "&ad=" + std::string(1 << 20, '"') + "&eposta=a%40b.org", 413, 0},
  };
  // Each field is echoed cut to at most its limit plus one character, and the whole page stays
  // under 8 KiB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply r = request("POST", "/giris", c.body, {}, {}, kOrigin);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.page);
    EXPECT_LE(quotes(r.body), template_ + c.mostQuotes);
    EXPECT_LT(r.body.size(), 8u * 1024);
  }
  // A name of multi-byte characters is cut at a character's boundary.
  std::string wide;
  // 150 copies of the two-byte ş, 300 bytes in all.
  for (int i = 0; i < 150; ++i) wide += "\xc5\x9f";  // ş
  HttpReply r = request("POST", "/giris", "kod=" + code + "&ad=" + wide + "&eposta=a%40b.org", {}, {}, kOrigin);
  EXPECT_EQ(r.status, 400);
  std::string shown;
  // The expected echo is 101 whole ş, 202 bytes, so the cut falls between two-byte sequences and
  // never inside one.
  for (int i = 0; i < 101; ++i) shown += "\xc5\x9f";
  EXPECT_NE(r.body.find("value=\"" + shown + "\""), std::string::npos);
  EXPECT_EQ(store->counts().users, 0);
}

TEST_F(AccountServiceTest, ConfirmationAndUsageCountersArePruned) {
  const std::string token = signedIn();
  EXPECT_EQ(api(usage(), token).status, 200);
  // The confirmation counted one address and the usage report counted one user.
  EXPECT_EQ(signIn->addressesCounted(), 1u);
  EXPECT_EQ(account->usersCounted(), 1u);
  // While a budget is not full again the counter stays; once it is, it goes.
  signIn->prune();
  account->prune();
  EXPECT_EQ(signIn->addressesCounted(), 1u);
  EXPECT_EQ(account->usersCounted(), 1u);
  // After an hour both budgets are full again and pruning drops both counters.
  later(std::chrono::hours(1));
  signIn->prune();
  account->prune();
  EXPECT_EQ(signIn->addressesCounted(), 0u);
  EXPECT_EQ(account->usersCounted(), 0u);
}

}  // namespace
}  // namespace kelo::server::test
