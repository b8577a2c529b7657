// The URL standard's host parser: IPv6, opaque hosts, domains and IPv4, and
// the host serializer for each.
#include <algorithm>
#include <array>
#include <cstdint>

#include "url/internal.hpp"
#include "base/unicode.hpp"

namespace kelvor::url_detail {

namespace {

// Forbidden host code points (all ASCII): U+0000, TAB, LF, CR, SPACE, "#",
// "/", ":", "<", ">", "?", "@", "[", "\", "]", "^", "|".
constexpr EncodeSet kForbiddenHost = EncodeSet{}.with(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // Starts all zero: the IPv4 tail accumulates into its pieces, and the pieces that "::" skips
  // must read as zero.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // Index of the piece that follows "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reading past the end gives -1, so look-ahead needs no bounds checks and -1 doubles as the end
  // marker.
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : -1;
  };

  // A leading colon must open "::", which counts as one piece here, so "::1" starts writing at
  // piece 1.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    // A single separator was already consumed with the piece before it, so a colon here completes
    // "::". A second "::" would leave the gap lengths ambiguous and fails.
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were the first decimal number of an embedded IPv4 address, so step back and
      // read them again in base ten. That address fills two pieces, hence the limit of 6.
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        // -1 stands for no digit yet, which tells a lone "0" from a leading zero: "0" passes, "01"
        // fails.
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two numbers share a piece: for 192.168 it becomes 0xC0, then 0xC0 * 0x100 + 168 =
        // 0xC0A8.
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // "1:" ends in a single colon and fails; "1::" passes because its second colon is still
      // ahead.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after "::" to the end. For "1::2", piece_index is 3 and compress 2,
  // so one swap exchanges pieces 2 and 7, giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before has already written its colon, so one more completes "::"; at index 0
      // there is none and both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4 ----------------------------------------------------------------

// The IPv4 number parser. Values are clamped just above 2^32 so that very
// long inputs cannot overflow; anything that large fails later either way.
constexpr std::uint64_t kIpv4Clamp = (std::uint64_t{1} << 32) + 1;

// The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10. No value means the text is
// not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached for a bare "0x", which counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : input) {
    int c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (c < '0' || c >= static_cast<int>('0' + radix)) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
    }
    value = value * radix + digit;
    // Clamping after each digit keeps the next multiplication, by at most 16, far below the 64-bit
    // limit.
    if (value > kIpv4Clamp) value = kIpv4Clamp;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  // The last label, ignoring one trailing empty label.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  std::string_view parts[5];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    if (count == 4) return std::nullopt;  // more than four parts
    parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::uint64_t numbers[4];
  for (std::size_t i = 0; i < count; ++i) {
    auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all bytes the earlier ones leave: below 2^32 for one part, 2^24 for two,
  // 256 for four. In "192.168.257", 257 covers two bytes and the result is 192.168.1.1.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 255);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

}  // namespace

// A "%" without two hex digits after it is copied as is. Decoded bytes are not scanned again, so
// "%2541" becomes "%41", and the result may not be valid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

// No value means the input is already valid and can be used unchanged; it is not a failure.
std::optional<std::string> utf8_sanitize(std::string_view input) {
  if (unicode::is_valid_utf8(input)) return std::nullopt;
  std::string out;
  out.reserve(input.size() + 8);
  for (std::size_t pos = 0; pos < input.size();)
    unicode::append_utf8(out, unicode::next_utf8(input, pos, unicode::Surrogates::AsOne));
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    for (char c : input) {
      if (kForbiddenHost.contains(static_cast<unsigned char>(c))) {
        return std::nullopt;
      }
    }
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, kC0ControlSet);
    return out;
  }
  // Decoding comes first so that escaped characters meet the domain checks too: "%2F" becomes "/"
  // and is rejected.
  auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                         : domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  // Tested on the converted text, since mapping can turn other digits into ASCII ones. A failed
  // IPv4 parse rejects the host; there is no fallback to a domain.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace kelvor::url_detail
