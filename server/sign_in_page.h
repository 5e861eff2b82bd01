#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "server/http_exchange.h"
#include "server/token_buckets.h"

namespace kelo::server {

class AccountStore;

// The page where a person finishes the sign-in that the app started: the app
// opens it with the sign-in's one-time code in the address ("giris?kod=…"); the
// form asks for a display name and an e-mail address and posts them with the
// code. The code is the form's only credential: 128 random bits that only the
// app and this browser know, so a form posted from another site cannot confirm
// anybody's sign-in; an Origin header, when the browser sends one, must be this
// site's own. Everything the page shows from a request is escaped, and cut to
// the longest a valid field may be.
class SignInPage {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  static constexpr std::string_view kName = "giris";
  static constexpr std::size_t kMaxName = 100;   // code points
  static constexpr std::size_t kMaxEmail = 254;  // bytes
  static constexpr std::size_t kMaxCode = 64;    // bytes of a code as typed (blanks and dashes allowed)
  // The three fields at their longest, every byte %-escaped, with their names:
  // a form beyond this is refused unread.
  static constexpr std::size_t kMaxFormBytes = 4096;

  // newAccountsPerHour: confirmations allowed per hour from one address. An
  // empty clock means the steady clock.
  SignInPage(AccountStore& store, int newAccountsPerHour, Clock clock = {});

  // GET shows the form, POST confirms.
  HttpReply handle(const HttpRequest& request);
  // Forgets addresses whose budget of confirmations is full again; run it now and then.
  void prune();
  std::size_t addressesCounted() const { return confirmations_.keyCount(); }

 private:
  HttpReply confirm(const HttpRequest& request);
  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

  AccountStore& store_;
  Clock clock_;
  TokenBuckets confirmations_;
};

}  // namespace kelo::server
