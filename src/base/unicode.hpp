// Lossy conversions between UTF-8, UTF-16 and raw bytes: whatever cannot be
// represented becomes U+FFFD. Invalid UTF-8 is replaced one maximal subpart
// at a time, as web engines do. The one UTF-8 decoder of the program: the URL
// parser, IDNA, the handover message and the user agent all read through it.
// Header-only and standard library only, so every target (the Windows one
// included) can use it without a build change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// How the three-byte form of a surrogate (what a string with a lone
// surrogate becomes when written out naively) reads: as ill-formed bytes,
// one maximal subpart at a time (the Encoding Standard), or as one
// ill-formed sequence, as a web engine reads the string it came from.
enum class Surrogates { ByteWise, AsOne };

// The code point at pos, advancing pos past it; nothing for an ill-formed
// sequence, advancing past its maximal subpart (at least one byte).
inline std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos,
                                           Surrogates surrogates = Surrogates::ByteWise) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos++);
  if (lead < 0x80) return lead;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED && surrogates == Surrogates::ByteWise) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  for (; need > 0; --need) {
    if (pos >= s.size() || byte(pos) < lower || byte(pos) > upper) return std::nullopt;
    cp = (cp << 6) | (byte(pos++) & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
  return cp;
}

// The code point at pos, advancing pos past it; U+FFFD for an ill-formed
// sequence.
inline char32_t next_utf8(std::string_view s, std::size_t& pos,
                          Surrogates surrogates = Surrogates::ByteWise) {
  return decode_utf8(s, pos, surrogates).value_or(kReplacement);
}

inline bool is_valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else if (!decode_utf8(s, pos)) {
      return false;
    }
  }
  return true;
}

// Appends s as valid UTF-8.
inline void append_sanitized_utf8(std::string& out, std::string_view s) {
  if (is_valid_utf8(s)) {
    out += s;
    return;
  }
  for (std::size_t pos = 0; pos < s.size();) append_utf8(out, next_utf8(s, pos));
}

inline std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_sanitized_utf8(out, s);
  return out;
}

// The code point at pos, advancing pos past it; U+FFFD for an unpaired surrogate.
inline char32_t next_utf16(std::u16string_view s, std::size_t& pos) {
  const char16_t unit = s[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF) {
    const char16_t low = s[pos++];
    return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
  }
  return kReplacement;
}

inline void append_utf16_as_utf8(std::string& out, std::u16string_view s) {
  for (std::size_t pos = 0; pos < s.size();) append_utf8(out, next_utf16(s, pos));
}

inline std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  append_utf16_as_utf8(out, s);
  return out;
}

inline std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = next_utf8(s, pos);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace kelvor::unicode
