/*
 * Serves the page that finishes a sign-in. A GET renders the form and pre-fills the code from the
 * query string. A POST trims and checks the code, name and e-mail, spends one confirmation from
 * the peer address's token bucket, and hands the values to the account store. A failed POST either
 * shows the form again, with an error and the person's own input, or shows a notice page with no
 * form. The bucket's capacity is newAccountsPerHour, and its second argument is that count divided
 * by the 3600 seconds of an hour.
 */
#include "server/sign_in_page.h"

#include <algorithm>
#include <cctype>

#include "server/account_store.h"
#include "server/html_page.h"
#include "server/web_text.h"

namespace kelo::server {

namespace {
constexpr std::string_view kTitle = "KeloRemote hesabına giriş";

// Holds the values echoed back into the form's inputs, plus an optional error line.
struct FormState {
  std::string code, name, email;
  std::string error;  // shown above the form; empty for none
};

// Every value taken from a request passes through htmlEscape, both inside attribute values and in
// the error paragraph, before it is joined into the markup.
std::string formPage(const FormState& s) {
  std::string body = "<h1>" + htmlEscape(kTitle) +
                     "</h1>\n<p>KeloRemote uygulamasında başlattığın girişi burada tamamla. Hesap yalnızca bu "
                     "sunucuda tutulur; e-posta adresin doğrulanmaz ve ona hiçbir şey gönderilmez.</p>\n";
  if (!s.error.empty()) body += "<p class=\"hata\" role=\"alert\">" + htmlEscape(s.error) + "</p>\n";
  body += "<form method=\"post\" action=\"giris\">\n"
          "<label for=\"kod\">Giriş kodu</label>\n"
          "<input id=\"kod\" name=\"kod\" class=\"kod\" required autocomplete=\"off\" spellcheck=\"false\" value=\"" +
          htmlEscape(s.code) +
          "\">\n"
          "<p class=\"not\">Kodu uygulama bu sayfayı açarken verdi. Başka birinin gönderdiği bir bağlantıdaki kodu "
          "onaylama: o kişi senin adınla giriş yapmış olur.</p>\n"
          "<label for=\"ad\">Adın</label>\n"
          "<input id=\"ad\" name=\"ad\" required maxlength=\"100\" autocomplete=\"name\" value=\"" +
          htmlEscape(s.name) +
          "\">\n"
          "<label for=\"eposta\">E-posta adresin</label>\n"
          "<input id=\"eposta\" name=\"eposta\" type=\"email\" required maxlength=\"254\" autocomplete=\"email\" "
          "value=\"" +
          htmlEscape(s.email) +
          "\">\n"
          "<button type=\"submit\">Girişi onayla</button>\n</form>\n"
          "<footer><a href=\"legal/kullanim-kosullari.html\">Kullanım Koşulları</a> · "
          "<a href=\"legal/gizlilik.html\">Gizlilik ve KVKK</a></footer>";
  return htmlPage(kTitle, body);
}

// The caller picks the status, so a refused POST can answer 4xx and still show a usable form.
HttpReply form(int status, const FormState& s) { return {status, formPage(s), true}; }

// A page with one message and no form, for ends that another try on this page cannot mend.
HttpReply notice(int status, std::string_view heading, std::string_view text) {
  // The paragraph gets the error class for every status except 200.
  return {status,
          htmlPage(kTitle, "<h1>" + htmlEscape(heading) + "</h1>\n<p" + (status == 200 ? "" : " class=\"hata\"") +
                               ">" + htmlEscape(text) + "</p>"),
          true};
}

// An empty or all-blank input gives npos and so an empty string. For example, "  ab \n" has
// first=2 and last=3, which keeps 2 characters: "ab".
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

bool hasControl(std::string_view s) {
  // The cast to unsigned char keeps UTF-8 bytes of 0x80 and above from reading as negative, so
  // only C0 controls and DEL count.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A code as typed: blanks dropped, letters lower-cased; 32 hex digits or nothing.
std::string normalCode(std::string_view typed) {
  std::string code;
  // Only spaces and dashes are dropped. For example, eight groups of four hex digits joined by
  // dashes (39 characters) become 32 characters.
  for (char c : typed)
    if (c != ' ' && c != '-') code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const bool ok = code.size() == 32 && code.find_first_not_of("0123456789abcdef") == std::string::npos;
  return ok ? code : std::string();
}

// At most max code points of text, cut at a character's boundary (text is UTF-8).
std::string cut(const std::string& text, std::size_t maxPoints, std::size_t maxBytes) {
  std::size_t points = 0, i = 0;
  while (i < text.size() && i < maxBytes) {
    // The count is taken from lead bytes only, and the post-increment compares the count before
    // this character. So the loop stops at the start of character maxPoints+1. For example, with
    // maxPoints=2, "aé b" stops at the space (i=3) and yields "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && points++ == maxPoints) break;
    ++i;
  }
  while (i < text.size() && i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return text.substr(0, i);
}

bool validName(const std::string& name) {
  return !name.empty() && isUtf8(name) && codePoints(name) <= SignInPage::kMaxName && !hasControl(name);
}

bool validEmail(const std::string& email) {
  if (email.size() < 3 || email.size() > SignInPage::kMaxEmail || !isUtf8(email) || hasControl(email)) return false;
  if (email.find_first_of(" \t") != std::string::npos) return false;
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  // The dot test comes first, so back() is never called on an empty domain such as the one in
  // "ab@".
  return dot != std::string::npos && dot != 0 && domain.back() != '.';
}
}  // namespace

SignInPage::SignInPage(AccountStore& store, int newAccountsPerHour, Clock clock)
    : store_(store), clock_(std::move(clock)), confirmations_(newAccountsPerHour, newAccountsPerHour / 3600.0) {}

void SignInPage::prune() { confirmations_.prune(now()); }

HttpReply SignInPage::handle(const HttpRequest& request) {
  if (request.method == "POST") return confirm(request);
  // Every method other than GET or POST gets a 405.
  if (request.method != "GET") return HttpReply::error(405, "GET or POST only");
  FormState s;
  // A query that formFields cannot read simply leaves the form empty.
  if (auto query = formFields(request.query)) {
    auto code = query->find("kod");
    // Shown as it came, escaped; a code is short, anything longer is not one.
    if (code != query->end() && code->second.size() <= kMaxCode && isUtf8(code->second)) s.code = code->second;
  }
  return form(200, s);
}

// The checks run from cheapest to costliest, and the rate budget is spent only after the fields
// pass. Typing mistakes therefore never use up an address's confirmations.
HttpReply SignInPage::confirm(const HttpRequest& request) {
  if (!request.origin.empty() && request.origin != "https://" + std::string(request.host))
    return notice(403, "Onaylanmadı", "Bu form yalnızca bu sitenin kendi sayfasından gönderilebilir.");
  // The length is checked before parsing, so an oversized body is never decoded.
  if (request.body.size() > kMaxFormBytes)
    return form(413, FormState{{}, {}, {}, "Form çok uzun. Sayfayı yeniden yükleyip tekrar dene."});
  auto fields = formFields(request.body);
  if (!fields) return form(400, FormState{{}, {}, {}, "Form okunamadı. Sayfayı yeniden yükleyip tekrar dene."});
  auto field = [&](const char* name) {
    auto it = fields->find(name);
    return it == fields->end() ? std::string() : trimmed(it->second);
  };
  // A missing field becomes an empty string and later fails validation like a blank one.
  FormState s{field("kod"), field("ad"), field("eposta"), {}};
  // Text that is not UTF-8 is emptied, so it is never echoed back and it fails validation.
  for (std::string* text : {&s.code, &s.name, &s.email})
    if (!isUtf8(*text)) text->clear();
  // What goes back into the form is never longer than a valid field: one
  // character past the limit, so that the person sees it was too long.
  const std::string shownName = cut(s.name, kMaxName + 1, 4 * (kMaxName + 1));
  // kMaxEmail counts bytes, so both caps are the same. A 300-byte address is shown as its first
  // 255 bytes, cut back to a character boundary.
  const std::string shownEmail = cut(s.email, kMaxEmail + 1, kMaxEmail + 1);
  const std::string code = normalCode(s.code);
  if (code.empty()) {
    s.code.clear();
    s.name = shownName;
    s.email = shownEmail;
    s.error = "Giriş kodu geçerli değil. Uygulamada girişi yeniden başlat.";
    return form(404, s);
  }
  s.code = code;  // as the store knows it: 32 hex digits, whatever was typed around them
  // When both the name and the e-mail are invalid, the name's error is the one shown.
  if (!validName(s.name) || !validEmail(s.email)) {
    s.error = !validName(s.name) ? "Adını yaz (en çok 100 karakter)." : "Geçerli bir e-posta adresi yaz.";
    s.name = shownName;
    s.email = shownEmail;
    return form(400, s);
  }
  if (!confirmations_.take(request.address, now()))
    return notice(429, "Çok fazla deneme", "Bu adresten çok fazla giriş onaylandı. Bir süre sonra yeniden dene.");
  switch (store_.confirm(code, s.name, s.email)) {
    case AccountStore::Confirmation::confirmed:
      return {200,
              htmlPage(kTitle, "<h1>Giriş onaylandı</h1>\n<p>Hesap: <strong>" + htmlEscape(s.name) + "</strong> (" +
                                   htmlEscape(s.email) +
                                   ")</p>\n<p>KeloRemote uygulamasına dönebilirsin; hesabın birkaç saniye içinde "
                                   "görünecek. Bu sayfayı kapatabilirsin.</p>"),
              true};
    // Only the code is blanked, so the name and e-mail stay in the form for another try.
    case AccountStore::Confirmation::unknown:
      s.code.clear();
      s.error = "Giriş kodu geçerli değil. Uygulamada girişi yeniden başlat.";
      return form(404, s);
    case AccountStore::Confirmation::expired:
      return notice(410, "Kodun süresi doldu",
                    "Bu giriş kodunun süresi dolmuş. Uygulamada girişi yeniden başlat.");
    case AccountStore::Confirmation::alreadyConfirmed:
      return notice(409, "Kod zaten kullanıldı", "Bu giriş kodu zaten onaylanmış.");
  }
  // Reached only if the store returns a value outside the four handled cases.
  return notice(500, "Hata", "Beklenmeyen bir hata oldu.");
}

}  // namespace kelo::server
