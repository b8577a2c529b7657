// libFuzzer target for kelvor::Url. Beyond crashes it checks:
//   - the serialization is printable ASCII and a fixed point: parsing href()
//     gives a URL with the same href() and the same components;
//   - the accessor pieces reassemble to href();
//   - classify_url never keeps (Stay) a URL with credentials or with a scheme
//     outside the window schemes, whatever the payment flag.
// The first input byte picks a base URL (or none); the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/navigation.hpp"
#include "kelvor/config.hpp"
#include "url/url.hpp"

namespace {

void check(bool ok, const char* what, const std::string& href) {
  if (!ok) {
    std::fprintf(stderr, "invariant violated: %s\nhref: %s\n", what, href.c_str());
    std::abort();
  }
}

const char* const kBases[] = {
    "https://kelvor.ru/dashboard?tab=1#top",
    "http://user:pass@host:8080/a/b/c?q#f",
    "file:///C:/dir/file",
    "file://host/share/file",
    "sc://host/a/b",
    "sc:/a/b",
    "sc:opaque?q#f",
    "kelvor://localhost/index.html",
};
constexpr std::size_t kBaseCount = sizeof kBases / sizeof kBases[0];

std::string reassemble(const kelvor::Url& url) {
  std::string out(url.scheme());
  out += ':';
  const auto host = url.host();
  const std::string_view path = url.path();
  if (host) {
    out += "//";
    if (!url.username().empty() || !url.password().empty()) {
      out += url.username();
      if (!url.password().empty()) {
        out += ':';
        out += url.password();
      }
      out += "@";
    }
    out += *host;
    if (url.port()) out += ":" + std::to_string(*url.port());
  } else if (!url.has_opaque_path() && path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (auto q = url.query()) {
    out += '?';
    out += *q;
  }
  if (auto f = url.fragment()) {
    out += '#';
    out += *f;
  }
  return out;
}

bool same_components(const kelvor::Url& a, const kelvor::Url& b) {
  return a.scheme() == b.scheme() && a.username() == b.username() && a.password() == b.password() &&
         a.host() == b.host() && a.port() == b.port() && a.path() == b.path() && a.query() == b.query() &&
         a.fragment() == b.fragment() && a.has_opaque_path() == b.has_opaque_path() && a.origin() == b.origin();
}

bool is_window_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == kelvor::config::LOCAL_ASSET_SCHEME;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pick = data[0] % (kBaseCount + 1);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<kelvor::Url> base;
  if (pick < kBaseCount) {
    base = kelvor::Url::parse(kBases[pick]);
    check(base.has_value(), "a fixed base parses", kBases[pick]);
  }
  auto url = kelvor::Url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  const std::string& href = url->href();

  for (unsigned char c : href) check(c >= 0x20 && c < 0x7F, "href is printable ASCII", href);

  auto again = kelvor::Url::parse(href);
  check(again.has_value(), "href parses", href);
  check(again->href() == href, "href is a fixed point", href);
  check(same_components(*url, *again), "re-parsed components match", href);
  check(reassemble(*url) == href, "components reassemble to href", href);

  for (bool flag : {false, true}) {
    bool payment_in_progress = flag;
    if (kelvor::classify_url(*url, payment_in_progress) == kelvor::NavigationVerdict::Stay) {
      check(is_window_scheme(url->scheme()), "Stay only for window schemes", href);
      check(url->username().empty() && url->password().empty(), "Stay never with credentials", href);
    }
  }
  return 0;
}
