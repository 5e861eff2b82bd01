#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::server {

// The two legal pages of the site root, "legal/gizlilik.html" (privacy) and
// "legal/kullanim-kosullari.html" (terms of use): short Turkish texts on what
// this self-hosted server keeps and for how long.
class LegalPages {
 public:
  LegalPages() = delete;
  static constexpr std::string_view kPrivacy = "legal/gizlilik.html";
  static constexpr std::string_view kTerms = "legal/kullanim-kosullari.html";

  // The page whose path ends in "/" followed by one of the two names, or nullopt.
  static std::optional<std::string> forPath(std::string_view path);
};

}  // namespace kelo::server
