/*
 * Builds a complete HTML document by concatenation: a fixed head with an inline stylesheet, the
 * escaped title with the site name appended, then the caller's body unchanged.
 */
#include "server/html_page.h"

#include "server/web_text.h"

namespace kelo::server {

std::string htmlPage(std::string_view title, std::string_view body) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"tr\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  // Only the title passes through htmlEscape; the body is appended verbatim below, so any outside
  // text in it must already be escaped.
  page += htmlEscape(title);
  // The styles are inline because the pages load nothing from elsewhere.
  page +=
      " · KeloRemote</title>\n<style>\n"
      "body{font-family:system-ui,sans-serif;max-width:40rem;margin:2rem auto;padding:0 1rem;line-height:1.5;"
      "color:#1f1b13;background:#fff8f2}\n"
      "h1{font-size:1.5rem}h2{font-size:1.15rem;margin-top:1.5rem}\n"
      "label{display:block;margin-top:1rem;font-weight:600}\n"
      "input{box-sizing:border-box;width:100%;padding:.6rem;font-size:1rem;border:1px solid #7f7667;"
      "border-radius:.5rem;background:#fff}\n"
      "button{margin-top:1.25rem;padding:.7rem 1.5rem;font-size:1rem;border:0;border-radius:1.5rem;"
      "background:#795900;color:#fff;cursor:pointer}\n"
      ".hata{color:#ba1a1a;font-weight:600}.kod{font-family:monospace}.not{font-size:.9rem;color:#4d4639}\n"
      "footer{margin-top:2rem;font-size:.9rem}a{color:#795900}\n"
      "</style>\n</head>\n<body>\n<main>\n";
  page += body;
  page += "\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace kelo::server
