/*
 * Dispatches each account request by its "op" field once the body has parsed into a JSON object.
 * device_start and device_poll run without credentials, while me, logout, delete_account and usage
 * first resolve a bearer token to a user through AccountStore. AddressLimits charges sign-in
 * starts to the caller's address, and a per-user token bucket limits usage reports. Any exception
 * thrown while serving an op is logged and answered with a 500, so it never leaves handle.
 */
#include "server/account_endpoint.h"

#include <cctype>
#include <exception>
#include <optional>
#include <string>

#include "server/account_store.h"
#include "server/address_limits.h"
#include "server/request_body.h"
#include "server/server_log.h"
#include "server/sign_in_page.h"

namespace kelo::server {

namespace {
// 31 × 24 × 3600 = 2,678,400 seconds, the longest session a usage report may claim; the bound is
// inclusive.
constexpr std::int64_t kMaxSessionSeconds = 31LL * 24 * 3600;
constexpr std::size_t kMaxLabel = 32;

HttpReply ok(Json reply) { return {200, reply.dump(), false}; }
HttpReply unauthorized() { return HttpReply::error(401, "unauthorized"); }

Json userJson(const AccountUser& user) { return Json{{"name", user.name}, {"email", user.email}}; }

// The token of "Authorization: Bearer <token>", or empty when the header holds none of the right shape.
std::string bearerToken(std::string_view header) {
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size()) return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return {};
  std::string token(header.substr(kScheme.size()));
  // Only 64 lowercase hex digits pass, the length of a 32-byte token in hex. Any other shape
  // yields empty, which handle treats as no credentials without touching the store.
  const bool ok = token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
  return ok ? token : std::string();
}

// Hosts as they may stand in the sign-in page's address: a name or IPv4
// address, or an IPv6 address in brackets, each with an optional port.
bool isHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  if (host.front() == '[') {
    const auto close = host.find(']');
    // close < 3 demands at least two characters between the brackets, so "[]" and "[:]" are
    // refused while "[::]" passes.
    if (close == std::string_view::npos || close < 3) return false;
    if (host.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return false;
    host = host.substr(close + 1);
    if (host.empty()) return true;
    // After the bracket only a port may follow: a colon and one to five digits. For example,
    // "[::1]:8443" leaves ":8443", of size 5.
    return host.front() == ':' && host.size() > 1 && host.size() <= 6 &&
           host.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
  }
  // Without brackets the first colon splits name from port, so a bare "::1" leaves an empty name
  // and is refused.
  const auto colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                          std::string_view::npos)
    return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// A short text parameter of "usage"; nullopt when missing, of another type or out of bounds.
std::optional<std::string> label(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  const std::string& value = it->get_ref<const std::string&>();
  if (value.empty() || value.size() > kMaxLabel) return std::nullopt;
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return value;
}
}  // namespace

// The bucket holds kUsagePerHour tokens and refills at kUsagePerHour / 3600 per second: a burst of
// 120 reports, then one every 30 seconds.
AccountEndpoint::AccountEndpoint(AccountStore& store, AddressLimits& limits, Clock clock)
    : store_(store), limits_(limits), clock_(std::move(clock)), usageByUser_(kUsagePerHour, kUsagePerHour / 3600.0) {}

void AccountEndpoint::prune() { usageByUser_.prune(now()); }

HttpReply AccountEndpoint::handle(const HttpRequest& request) {
  RequestBody parsed = RequestBody::parse(request.body);
  if (!parsed.object) return HttpReply::error(400, parsed.fault);
  const Json& body = *parsed.object;
  auto opIt = body.find("op");
  if (opIt == body.end() || !opIt->is_string()) return HttpReply::error(400, "unknown op");
  const std::string& op = opIt->get_ref<const std::string&>();

  // Every step that reaches the store runs inside this try, so an SQLite failure becomes a logged
  // 500.
  try {
    if (op == "device_start") {
      // The Host value becomes part of the returned address, so it is checked before any budget is
      // spent or any code is stored.
      if (!isHost(request.host)) return HttpReply::error(400, "no usable Host header");
      if (!limits_.creation(request.address)) return HttpReply::error(429, "rate_limited");
      const std::string code = store_.startSignIn();
      // The sign-in page lies beside this endpoint, on the site the app already trusts.
      const std::string_view dir = request.path.substr(0, request.path.rfind('/') + 1);
      // With path "/x/api.php", dir is "/x/", and the url joins https, the host, "/x/",
      // SignInPage::kName and the code. A path without a slash makes rfind return npos, npos + 1
      // wraps to 0, and dir is empty.
      return ok(Json{{"code", code},
                     {"url", "https://" + std::string(request.host) + std::string(dir) + std::string(SignInPage::kName) +
                                 "?kod=" + code}});
    }
    if (op == "device_poll") {
      auto code = body.find("code");
      if (code == body.end() || !code->is_string()) return HttpReply::error(400, "\"code\" is not a text");
      // An unknown, stale or already collected code reads as expired, and only a confirmed,
      // uncollected code yields a fresh token.
      const AccountStore::Poll poll = store_.poll(code->get_ref<const std::string&>());
      switch (poll.status) {
        case AccountStore::Poll::Status::pending:
          return ok(Json{{"status", "pending"}});
        case AccountStore::Poll::Status::expired:
          return ok(Json{{"status", "expired"}});
        case AccountStore::Poll::Status::ok:
          ServerLog::info("account " + std::to_string(poll.user.id) + " signed in");
          return ok(Json{{"status", "ok"}, {"token", poll.token}, {"user", userJson(poll.user)}});
      }
    }
    // The remaining ops all need a bearer token; any other name is refused before the header is
    // read.
    if (op != "me" && op != "logout" && op != "delete_account" && op != "usage")
      return HttpReply::error(400, "unknown op");

    const std::string token = bearerToken(request.authorization);
    const std::optional<AccountUser> user = token.empty() ? std::nullopt : store_.userOf(token);
    if (!user) return unauthorized();
    if (op == "me") return ok(Json{{"user", userJson(*user)}});
    if (op == "logout") {
      store_.revoke(token);
      return ok(Json{{"ok", true}});
    }
    if (op == "delete_account") {
      store_.deleteUser(user->id);
      ServerLog::info("account " + std::to_string(user->id) + " deleted");
      return ok(Json{{"ok", true}});
    }
    // usage
    auto seconds = body.find("seconds");
    if (seconds == body.end() || !seconds->is_number_integer() || seconds->get<std::int64_t>() < 0 ||
        seconds->get<std::int64_t>() > kMaxSessionSeconds)
      return HttpReply::error(400, "\"seconds\" is not a whole number of seconds");
    const auto platform = label(body, "platform");
    const auto version = label(body, "version");
    const auto role = label(body, "role");
    if (!platform || !version) return HttpReply::error(400, "\"platform\" and \"version\" must be short texts");
    if (!role || (*role != "viewer" && *role != "host")) return HttpReply::error(400, "\"role\" is viewer or host");
    // The budget is charged only after every parameter has passed, so a malformed report costs
    // nothing. The key is the user id in decimal, e.g. "42".
    if (!usageByUser_.take(std::to_string(user->id), now()))
      return HttpReply::error(429, "rate_limited");
    store_.addUsage(user->id, UsageReport{seconds->get<std::int64_t>(), *platform, *version, *role});
    return ok(Json{{"ok", true}});
  } catch (const std::exception& e) {
    ServerLog::warn(std::string("account request failed: ") + e.what());
    return HttpReply::error(500, "server error");
  }
}

}  // namespace kelo::server
