#pragma once

#include <string>
#include <string_view>

namespace kelo::server {

// A whole Turkish HTML page in the plain look of this server's pages (no
// scripts, no outside resources). title is escaped here; body is markup that
// the caller built with every outside text escaped.
std::string htmlPage(std::string_view title, std::string_view body);

}  // namespace kelo::server
