// Domain to ASCII for the URL host parser: ASCII domains are lowercased;
// others go through UTS #46 ToASCII with
// CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, Nontransitional processing,
// VerifyDnsLength=false and IgnoreInvalidPunycode=false, followed by the
// URL standard's own checks (empty result, forbidden domain code points).
//
// The Unicode data (mapping table, properties, NFC) is generated into
// idna_data.cpp. libidn2 is not used here: its TR46 mode applies IDNA2008
// rules that UTS #46 as the URL standard asks for does not (it rejects
// symbols such as U+2603, hyphens in the third and fourth positions, leading
// or trailing hyphens and labels over 63 octets) and lacks the Bidi rule
// across a whole domain, so its answers differ on whole classes of hosts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "url/idna_data.hpp"
#include "url/internal.hpp"
#include "base/unicode.hpp"

namespace kelvor::url_detail {

namespace {

namespace data = idna_data;

// The length is passed because the string starts with a NUL, which would otherwise end it. Unlike
// kForbiddenHost, the set also holds "%", DEL and every C0 control.
constexpr EncodeSet kForbiddenDomain =
    EncodeSet{}.with(std::string_view("\0\t\n\r #/:<>?@[\\]^|%\x7F", 19)).with_range(0x00, 0x1F);

bool is_ascii(std::string_view domain) {
  return std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- table look-ups -------------------------------------------------------

template <class Entry>
const Entry& find_range(const Entry* table, std::size_t size, char32_t cp) {
  // The last entry whose start is <= cp; tables start at U+0000.
  const Entry* it = std::upper_bound(table, table + size, cp,
                                     [](char32_t c, const Entry& e) { return c < e.start; });
  return *(it - 1);
}

const data::MapEntry& map_entry(char32_t cp) { return find_range(data::kMap, data::kMapSize, cp); }

// One byte per range: the low three bits are the Bidi class, the next three the joining type, and
// mark and virama are flags tested by mask.
std::uint8_t props(char32_t cp) { return find_range(data::kProps, data::kPropsSize, cp).value; }
std::uint8_t bidi_of(char32_t cp) { return props(cp) & 7; }
std::uint8_t joining_of(char32_t cp) { return (props(cp) >> 3) & 7; }
bool is_mark(char32_t cp) { return (props(cp) & data::kMarkBit) != 0; }
bool is_virama(char32_t cp) { return (props(cp) & data::kViramaBit) != 0; }

std::uint8_t combining_class(char32_t cp) {
  if (cp < 0x300) return 0;
  return find_range(data::kCombiningClass, data::kCombiningClassSize, cp).value;
}

// ---- UTF-8 ----------------------------------------------------------------

// False on any ill-formed sequence (which would decode to U+FFFD, a
// disallowed code point, and fail the same way).
bool utf8_decode(std::string_view in, std::u32string& out) {
  for (std::size_t pos = 0; pos < in.size();) {
    auto cp = unicode::decode_utf8(in, pos);
    if (!cp) return false;
    out.push_back(*cp);
  }
  return true;
}

// ---- NFC ------------------------------------------------------------------

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// Hangul syllables are computed, not looked up: 21 * 28 = 588 for each leading consonant, 19 * 588
// = 11172 in all.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

void decompose(char32_t cp, std::u32string& out) {
  if (cp >= kSBase && cp < kSBase + kSCount) {
    char32_t s = cp - kSBase;
    // U+AC01 gives s = 1, hence U+1100, U+1161 and the trailing U+11A8; a remainder of 0 means no
    // trailing consonant.
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
    return;
  }
  const auto* end = data::kDecompositions + data::kDecompositionsSize;
  const auto* it = std::lower_bound(data::kDecompositions, end, cp,
                                    [](const data::DecompositionEntry& e, char32_t c) { return e.code_point < c; });
  // The stored sequence is appended without another look-up, so table entries must already be
  // fully decomposed.
  if (it != end && it->code_point == cp) {
    out.append(data::kDecompositionPool + it->offset, it->length);
  } else {
    out.push_back(cp);
  }
}

// Gives the single code point for a canonical pair, or 0 when the pair does not compose. U+1100
// with U+1161 gives U+AC00, and that with U+11A8 gives U+AC01.
char32_t compose(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // The remainder test admits syllables that have no trailing consonant yet; kTBase itself stands
  // for none and is excluded.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  const auto* end = data::kCompositions + data::kCompositionsSize;
  const auto* it = std::lower_bound(data::kCompositions, end, std::pair{first, second},
                                    [](const data::CompositionEntry& e, std::pair<char32_t, char32_t> k) {
                                      return e.first < k.first || (e.first == k.first && e.second < k.second);
                                    });
  if (it != end && it->first == first && it->second == second) return it->composite;
  return 0;
}

// Decomposes everything, sorts the marks, then recomposes in place, so that canonically equivalent
// spellings end up identical.
std::u32string nfc(const std::u32string& in) {
  std::u32string s;
  s.reserve(in.size());
  for (char32_t cp : in) decompose(cp, s);
  // Canonical ordering: a stable sort of each run of non-starters by class.
  std::vector<std::uint8_t> ccc(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) ccc[i] = combining_class(s[i]);
  std::vector<std::pair<std::uint8_t, char32_t>> run;
  for (std::size_t i = 0; i < s.size();) {
    if (ccc[i] == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && ccc[j] != 0) ++j;
    if (j - i > 1) {
      run.clear();
      for (std::size_t k = i; k < j; ++k) run.emplace_back(ccc[k], s[k]);
      std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // The classes move with their code points because the composition pass below reads them.
      for (std::size_t k = i; k < j; ++k) std::tie(ccc[k], s[k]) = run[k - i];
    }
    i = j;
  }
  // Canonical composition.
  if (s.empty()) return s;
  std::size_t starter = 0;
  // 256 marks text that begins with a non-starter, so the second code point is not composed with
  // it.
  int last_class = ccc[0] == 0 ? 0 : 256;
  std::size_t out = 1;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char32_t cp = s[i];
    int cls = ccc[i];
    char32_t composite = last_class == 256 ? 0 : compose(s[starter], cp);
    // A mark reaches the starter when nothing kept stands between them or the last kept mark has a
    // lower class. "a", U+0323, U+0302 becomes U+1EA1, then U+1EAD. In "a", U+0305, U+0301 the
    // first mark stays and has class 230 as well, so it blocks the second.
    if (composite != 0 && (last_class < cls || last_class == 0)) {
      s[starter] = composite;
      continue;
    }
    if (cls == 0) starter = out;
    last_class = cls;
    s[out++] = cp;
  }
  s.resize(out);
  return s;
}

// ---- Punycode (RFC 3492) ----------------------------------------------------

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128, kMaxInt = 0x7FFFFFFF;

// Sets the bias from the delta just coded, so that the next one takes few digits; encoder and
// decoder must pass the same arguments or their thresholds drift apart. The first delta is divided
// by 700 instead of 2. For example, adapt(745, 6, true) reduces delta to 1 and returns 36 * 1 / 39
// = 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Appends to out, which already holds the earlier labels; on false a partial label stays in it and
// the caller drops the whole result.
bool punycode_encode(const std::u32string& input, std::string& out) {
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  std::uint32_t basic = 0;
  for (char32_t c : input) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  std::uint32_t handled = basic;
  // The delimiter is left out when the label has no ASCII characters.
  if (basic > 0) out.push_back('-');
  const auto length = static_cast<std::uint32_t>(input.size());
  while (handled < length) {
    // Each round takes the smallest code point not yet handled and encodes all its occurrences
    // from left to right.
    std::uint32_t m = kMaxInt;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Tested by division, before the product below could overflow.
    if (m - n > (kMaxInt - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta > kMaxInt) return false;
      if (c == n) {
        // Writes delta as a variable-length number whose thresholds t follow the bias. For
        // "bücher", delta is 124 * 6 + 1 = 745: with t = 1 it gives digit 10 ("k"), then 21 ("v"),
        // and with t = 26 the closing 0 ("a"), so the output is "bcher-kva".
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          out.push_back(encode_digit(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out.push_back(encode_digit(q));
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return true;
}

bool punycode_decode(std::string_view input, std::u32string& out) {
  // The last hyphen ends the ASCII part. With its last hyphen in first place basic is 0, so that
  // hyphen is read as a digit and fails.
  std::size_t basic = input.rfind('-');
  if (basic == std::string_view::npos) basic = 0;
  for (std::size_t j = 0; j < basic; ++j) {
    auto c = static_cast<unsigned char>(input[j]);
    if (c >= 0x80) return false;
    out.push_back(c);
  }
  std::uint32_t n = kInitialN, bias = kInitialBias, i = 0;
  for (std::size_t index = basic > 0 ? basic + 1 : 0; index < input.size();) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (index >= input.size()) return false;
      auto c = static_cast<unsigned char>(input[index++]);
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0' + 26;
      } else if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (c >= 'A' && c <= 'Z') {
        digit = c - 'A';
      } else {
        return false;
      }
      if (digit > (kMaxInt - i) / w) return false;
      i += digit * w;
      std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      // A digit below the threshold ends the number.
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size()) + 1;
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > kMaxInt - n) return false;
    // i combines the code point step and the position. For "bcher-kva", i is 745 and count 6: 745
    // / 6 = 124 gives 128 + 124 = 252, "ü", and 745 % 6 = 1 is its place after "b".
    n += i / count;
    i %= count;
    if (n > 0x10FFFF) return false;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

// ---- validity -------------------------------------------------------------

bool is_ascii(const std::u32string& s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

bool has_bidi_rtl(const std::u32string& s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) {
    auto b = bidi_of(c);
    return b == data::kBidiRAL || b == data::kBidiAN;
  });
}

// The ContextJ rules for U+200C and U+200D.
bool joiners_ok(const std::u32string& label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    // A virama directly before allows either joiner. U+200D has no other way to pass, while U+200C
    // may also stand between joining letters.
    if (i > 0 && is_virama(label[i - 1])) continue;
    if (c == 0x200D) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)* U+200C (Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t j = i;
    while (j > 0 && joining_of(label[j - 1]) == data::kJoinT) --j;
    if (j == 0) return false;
    auto before = joining_of(label[j - 1]);
    if (before != data::kJoinL && before != data::kJoinD) return false;
    std::size_t k = i + 1;
    while (k < label.size() && joining_of(label[k]) == data::kJoinT) ++k;
    if (k == label.size()) return false;
    auto after = joining_of(label[k]);
    if (after != data::kJoinR && after != data::kJoinD) return false;
  }
  return true;
}

// The six conditions of the Bidi rule.
bool bidi_ok(const std::u32string& label) {
  // Reads the first code point, so label must not be empty; label_valid returns before this call
  // for empty labels.
  auto first = bidi_of(label[0]);
  if (first != data::kBidiL && first != data::kBidiRAL) return false;
  const bool rtl = first == data::kBidiRAL;
  bool has_en = false, has_an = false;
  std::uint8_t last_non_nsm = data::kBidiOther;
  for (char32_t c : label) {
    auto b = bidi_of(c);
    if (rtl) {
      if (b == data::kBidiL || b == data::kBidiOther) return false;
    } else if (b == data::kBidiRAL || b == data::kBidiAN || b == data::kBidiOther) {
      return false;
    }
    has_en = has_en || b == data::kBidiEN;
    has_an = has_an || b == data::kBidiAN;
    // Trailing nonspacing marks are passed over, so the end test applies to the last character
    // before them.
    if (b != data::kBidiNSM) last_non_nsm = b;
  }
  if (rtl) {
    if (last_non_nsm != data::kBidiRAL && last_non_nsm != data::kBidiEN && last_non_nsm != data::kBidiAN) return false;
    // A right-to-left label may hold European or Arabic digits, not both.
    if (has_en && has_an) return false;
  } else if (last_non_nsm != data::kBidiL && last_non_nsm != data::kBidiEN) {
    return false;
  }
  return true;
}

bool label_valid(const std::u32string& label, bool check_nfc, bool bidi_domain) {
  // Empty labels pass, which allows a trailing dot as in "a."; domain_to_ascii rejects an entirely
  // empty result.
  if (label.empty()) return true;
  // Labels cut from the normalized text are in NFC already; those decoded from Punycode have not
  // been through it.
  if (check_nfc && nfc(label) != label) return false;
  // Catches Punycode that decodes to yet another label with the "xn--" prefix.
  if (label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-') return false;
  if (is_mark(label[0])) return false;
  for (char32_t c : label) {
    if (c == '.') return false;
    auto status = map_entry(c).status;
    // Decoded labels were not mapped, so a character that mapping would change, such as a capital
    // letter, fails here.
    if (status != data::kValid && status != data::kDeviation) return false;
  }
  if (!joiners_ok(label)) return false;
  if (bidi_domain && !bidi_ok(label)) return false;
  return true;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  std::u32string input;
  if (!utf8_decode(domain, input)) return std::nullopt;

  // 1. Map.
  std::u32string mapped;
  mapped.reserve(input.size());
  for (char32_t cp : input) {
    const auto& e = map_entry(cp);
    switch (e.status) {
      case data::kValid:
      // Deviation characters such as "ß" are kept under Nontransitional processing, so "faß"
      // becomes "xn--fa-hia" rather than "fass".
      case data::kDeviation:
        mapped.push_back(cp);
        break;
      case data::kMapped:
        mapped.append(data::kMappingPool + e.mapping_offset, e.mapping_length);
        break;
      case data::kIgnored:
        break;
      default:
        return std::nullopt;  // disallowed
    }
  }
  // 2. Normalize. 3. Break.
  std::u32string normalized = nfc(mapped);
  std::vector<std::u32string> labels;
  std::vector<bool> decoded;
  {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= normalized.size(); ++i) {
      if (i == normalized.size() || normalized[i] == '.') {
        labels.push_back(normalized.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // 4. Convert/Validate.
  decoded.assign(labels.size(), false);
  for (std::size_t n = 0; n < labels.size(); ++n) {
    auto& label = labels[n];
    if (label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-') {
      // The text after the prefix must be ASCII, which also makes the narrowing to char below
      // lossless.
      if (!is_ascii(label)) return std::nullopt;
      std::string ascii(label.begin() + 4, label.end());
      std::u32string unicode;
      if (!punycode_decode(ascii, unicode)) return std::nullopt;
      // An "xn--" label must stand for something ASCII cannot spell; "xn--abc-" decodes to "abc"
      // and fails.
      if (unicode.empty() || is_ascii(unicode)) return std::nullopt;
      label = std::move(unicode);
      decoded[n] = true;
    }
  }
  // Taken after all labels are decoded, because one right-to-left label, even one written in
  // Punycode, puts every label under the Bidi rule.
  const bool bidi_domain = std::any_of(labels.begin(), labels.end(), has_bidi_rtl);
  for (std::size_t n = 0; n < labels.size(); ++n) {
    if (!label_valid(labels[n], decoded[n], bidi_domain)) return std::nullopt;
  }
  // ToASCII: labels with non-ASCII code points become A-labels.
  std::string result;
  for (std::size_t n = 0; n < labels.size(); ++n) {
    if (n != 0) result.push_back('.');
    const auto& label = labels[n];
    if (is_ascii(label)) {
      for (char32_t c : label) result.push_back(static_cast<char>(c));
    } else {
      result += "xn--";
      if (!punycode_encode(label, result)) return std::nullopt;
    }
  }
  return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> result;
  // An ASCII domain is only lowercased, whatever ToASCII would make of it
  // (an "xn--" label that is not valid Punycode included): browsers do so.
  if (is_ascii(domain)) {
    result.emplace();
    result->reserve(domain.size());
    for (char c : domain) result->push_back(ascii_lower(c));
  } else {
    result = uts46_to_ascii(domain);
    if (!result) return std::nullopt;
  }
  // A non-ASCII domain can map to nothing, for example when it consists of soft hyphens.
  if (result->empty()) return std::nullopt;
  // Checked on the result, since mapping can produce forbidden characters: the fullwidth U+FF0F
  // becomes "/".
  for (char c : *result) {
    if (kForbiddenDomain.contains(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace kelvor::url_detail
