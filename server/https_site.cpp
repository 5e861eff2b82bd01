/*
 * Routes each request by the end of its path to the signalling, account, sign-in or legal-page
 * handler, after charging the request to its address's budget. It also tells the reader how large
 * a body each path may carry, using the same suffix test as the routing.
 */
#include "server/https_site.h"

#include <string>

#include "server/account_endpoint.h"
#include "server/address_limits.h"
#include "server/legal_pages.h"
#include "server/request_body.h"
#include "server/sign_in_page.h"
#include "server/signal_endpoint.h"

namespace kelo::server {

namespace {
// The size check comes first so the subtraction cannot wrap. For example, "x/api.php" against
// "api.php" compares substr(2), which is "api.php".
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

// Both endpoints get RequestBody::kMaxBytes. Every other path, including the legal pages and
// unknown ones, gets the sign-in form's limit.
std::size_t HttpsSite::bodyLimit(std::string_view path) {
  if (endsWith(path, "signal.php") || endsWith(path, "api.php")) return RequestBody::kMaxBytes;
  return SignInPage::kMaxFormBytes;
}

HttpReply HttpsSite::handle(const HttpRequest& request) {
  // The budget is charged before the method or path is looked at, so even a 404 or 405 uses it up.
  if (!limits_.request(request.address)) return HttpReply::error(429, "rate_limited");
  const bool post = request.method == "POST";
  if (endsWith(request.path, "signal.php"))
    return post ? signal_.handle(request.body, request.address, request.standing) : HttpReply::error(405, "POST only");
  if (endsWith(request.path, "api.php")) return post ? account_.handle(request) : HttpReply::error(405, "POST only");
  // Unlike the two endpoints, the sign-in page needs a "/" right before its name.
  if (endsWith(request.path, "/" + std::string(SignInPage::kName))) return signIn_.handle(request);
  // The page is built before the method is checked, so a POST to a legal path gets 405 rather than
  // 404.
  if (auto page = LegalPages::forPath(request.path))
    return request.method == "GET" ? HttpReply{200, std::move(*page), true} : HttpReply::error(405, "GET only");
  return HttpReply::error(404, "not found");
}

}  // namespace kelo::server
