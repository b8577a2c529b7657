// Domain to ASCII (UTS #46 ToASCII, non-strict) for the URL host parser.
#include <idn2.h>

#include <cstdlib>

#include "core/url_internal.hpp"

namespace kelvor::url_detail {

namespace {

// The length 19 is spelled out because the literal starts with a NUL, where a view without a
// length would end. It must change with the list.
constexpr EncodeSet kForbiddenDomain =
    EncodeSet{}.with(std::string_view("\0\t\n\r #/:<>?@[\\]^|%\x7F", 19)).with_range(0x00, 0x1F);

bool needs_idna(std::string_view domain) {
  std::size_t label_start = 0;
  // Runs one step past the end so that the last label is tested too; the size test comes first, so
  // that position is not read.
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
          label[2] == '-' && label[3] == '-') {
        return true;
      }
      label_start = i + 1;
    } else if (static_cast<unsigned char>(domain[i]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_idna(domain)) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(ascii_lower(c));
  } else {
    std::string input(domain);
    char* out = nullptr;
    // The library allocates out, so it is copied into result and then released with idn2_free.
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                            reinterpret_cast<std::uint8_t**>(&out), IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return std::nullopt;
    result = out;
    idn2_free(out);
  }
  if (result.empty()) return std::nullopt;
  // Checks the converted name rather than the input, so characters produced by the conversion are
  // covered too.
  for (char c : result) {
    if (kForbiddenDomain.contains(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace kelvor::url_detail
