// Internal pieces of kelvor::Url shared by its translation units: the
// special schemes, the percent-encode sets, percent-encoding and -decoding,
// and the host parser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::url_detail {

// The special schemes and their default ports ("file" has none).
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

constexpr const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// A percent-encode set over bytes. Every byte >= 0x80 is in every set, so
// encoding the UTF-8 bytes of a code point one by one is the same as
// UTF-8 percent-encoding the code point.
class EncodeSet {
 public:
  constexpr EncodeSet() = default;
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet s = *this;
    for (char c : chars) s.set(static_cast<unsigned char>(c));
    return s;
  }
  constexpr EncodeSet with_range(unsigned char lo, unsigned char hi) const {
    EncodeSet s = *this;
    for (unsigned c = lo; c <= hi; ++c) s.set(static_cast<unsigned char>(c));
    return s;
  }
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1u; }

 private:
  constexpr void set(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  std::array<std::uint64_t, 4> bits_{};

  friend constexpr EncodeSet make_c0_control_set();
};

constexpr EncodeSet make_c0_control_set() {
  EncodeSet s;
  for (unsigned c = 0; c < 0x20; ++c) s.set(static_cast<unsigned char>(c));
  for (unsigned c = 0x7F; c < 0x100; ++c) s.set(static_cast<unsigned char>(c));
  return s;
}

// C0 control percent-encode set: C0 controls and everything above "~".
inline constexpr EncodeSet kC0ControlSet = make_c0_control_set();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@|").with_range('[', '^');

inline void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

inline void append_encoded(std::string& out, unsigned char c, const EncodeSet& set) {
  if (set.contains(c)) {
    percent_encode_byte(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Appends s, percent-encoding the bytes in set; runs of other bytes are
// copied whole.
inline void append_encoded(std::string& out, std::string_view s, const EncodeSet& set) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && !set.contains(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s.data() + i, j - i);
    if (j == n) break;
    percent_encode_byte(out, static_cast<unsigned char>(s[j]));
    i = j + 1;
  }
}

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Percent-decodes bytes: "%" followed by two hex digits becomes that byte.
std::string percent_decode(std::string_view input);

// Replaces every ill-formed UTF-8 sequence with U+FFFD (a surrogate's
// three-byte form counts as one), or returns nothing when the input is
// already well formed.
std::optional<std::string> utf8_sanitize(std::string_view input);

// The host parser. Returns the serialized host, or nothing on failure.
// is_opaque is "not special" for the URL being parsed.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with beStrict false: an ASCII domain lowercased, any other
// through UTS #46 ToASCII, then the checks the URL standard adds. Input is
// UTF-8. Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace kelvor::url_detail
