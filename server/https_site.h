#pragma once

#include <cstddef>
#include <string_view>

#include "server/http_exchange.h"

namespace kelo::server {

class AccountEndpoint;
class AddressLimits;
class SignInPage;
class SignalEndpoint;

// Everything kelo-signal serves, found by the end of the path so that the site
// may live in any folder of its host:
//   …signal.php                       POST  the signalling endpoint
//   …api.php                          POST  the account service
//   …/giris                           GET, POST  the sign-in page
//   …/legal/gizlilik.html, …/legal/kullanim-kosullari.html  GET  the legal pages
// Every request, whatever its path, is first charged to its address's request
// budget; past it the answer is 429 {"error":"rate_limited"}.
class HttpsSite {
 public:
  HttpsSite(AddressLimits& limits, SignalEndpoint& signal, AccountEndpoint& account, SignInPage& signIn)
      : limits_(limits), signal_(signal), account_(account), signIn_(signIn) {}

  HttpReply handle(const HttpRequest& request);
  // The largest body a request to path may carry: the endpoints' JSON, the
  // sign-in form, or a little for anything else (which has no use for one).
  static std::size_t bodyLimit(std::string_view path);

 private:
  AddressLimits& limits_;
  SignalEndpoint& signal_;
  AccountEndpoint& account_;
  SignInPage& signIn_;
};

}  // namespace kelo::server
