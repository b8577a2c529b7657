// Reads cases from standard input, one a line: the input and the base (or
// "-"), each as hex of its UTF-8 bytes, separated by a space. Writes one line
// per case: "fail", or "ok" followed by the hex of href, scheme, username,
// password, host ("-" when null), port ("-" when null), path, query,
// fragment ("-" when null) and origin.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

std::string hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2 + 1);
  out.push_back('x');  // keeps an empty field visible
  for (unsigned char c : s) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string unhex(const std::string& s) {
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); i += 2) {
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out.push_back(static_cast<char>(v(s[i]) * 16 + v(s[i + 1])));
  }
  return out;
}

std::string opt(const std::optional<std::string_view>& s) { return s ? hex(*s) : "-"; }

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto space = line.find(' ');
    std::string input = unhex(line.substr(0, space));
    std::string base_text = space == std::string::npos ? "-" : line.substr(space + 1);
    std::optional<kelvor::Url> base;
    if (base_text != "-") {
      base = kelvor::Url::parse(unhex(base_text));
      if (!base) {
        std::cout << "fail\n";
        continue;
      }
    }
    auto url = kelvor::Url::parse(input, base ? &*base : nullptr);
    if (!url) {
      std::cout << "fail\n";
      continue;
    }
    std::cout << "ok " << hex(url->href()) << ' ' << hex(url->scheme()) << ' '
              << hex(url->username()) << ' ' << hex(url->password()) << ' ' << opt(url->host())
              << ' ' << (url->port() ? hex(std::to_string(*url->port())) : "-") << ' '
              << hex(url->path()) << ' ' << opt(url->query()) << ' ' << opt(url->fragment())
              << ' ' << hex(url->origin()) << '\n';
  }
  return 0;
}
