// The handover decoder never crashes and hands back UTF-8 only; texts sent
// through the encoder come back as they were, or with U+FFFD where they
// could not be represented.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handover.hpp"
#include "base/unicode.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The input split into texts at 0x01 bytes: the working directory first.
kelvor::platform::Handover texts_of(std::string_view bytes) {
  kelvor::platform::Handover h;
  bool first = true;
  for (;;) {
    const std::size_t at = bytes.find('\x01');
    std::string piece(bytes.substr(0, at));
    if (first)
      h.cwd = std::move(piece);
    else
      h.args.push_back(std::move(piece));
    first = false;
    if (at == std::string_view::npos) return h;
    bytes.remove_prefix(at + 1);
  }
}

// What a text becomes on the way: invalid UTF-8 and NUL replaced.
std::string representable(std::string_view text) {
  std::string out = kelvor::unicode::sanitize_utf8(text);
  for (std::size_t at; (at = out.find('\0')) != std::string::npos;) out.replace(at, 1, "\xEF\xBF\xBD");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t types[] = {kelvor::platform::kHandoverType, kelvor::platform::kHandoverLegacyType, 0, 1541,
                                 1544, 0xFFFFFFFF};
  const std::uint32_t type = types[data[0] % 6];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Any payload.
  if (auto h = kelvor::platform::decode_handover(type, bytes)) {
    require(type == kelvor::platform::kHandoverType || type == kelvor::platform::kHandoverLegacyType);
    require(kelvor::unicode::is_valid_utf8(h->cwd));
    for (const auto& a : h->args) {
      require(kelvor::unicode::is_valid_utf8(a));
      require(a.find('\0') == std::string::npos);
      if (type == kelvor::platform::kHandoverLegacyType) require(a.find('|') == std::string::npos);
    }
  } else {
    require(type != kelvor::platform::kHandoverType);
  }

  // Texts through the 8-bit encoder.
  const kelvor::platform::Handover sent = texts_of(bytes);
  kelvor::platform::Handover expected{representable(sent.cwd), {}};
  for (const auto& a : sent.args) expected.args.push_back(representable(a));
  const std::string payload = kelvor::platform::encode_handover(sent.cwd, sent.args);
  require(kelvor::platform::decode_handover(kelvor::platform::kHandoverType, payload) == expected);
  bool clean = kelvor::unicode::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos;
  if (clean) require(expected == sent);

  // The legacy form of the same texts, when they carry no "|".
  if (clean && bytes.find('|') == std::string_view::npos) {
    std::string legacy = sent.cwd;
    for (const auto& a : sent.args) legacy += "|" + a;
    legacy += '\0';
    require(kelvor::platform::decode_handover(kelvor::platform::kHandoverLegacyType, legacy) == sent);
  }

  // The same bytes read as UTF-16 code units through the wide encoder.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  std::vector<std::u16string> wide_args;
  std::u16string_view rest = units;
  const std::size_t split = rest.find(u'\x0001');
  const std::u16string_view wide_cwd = rest.substr(0, split);
  if (split != std::u16string_view::npos) wide_args.emplace_back(rest.substr(split + 1));
  const std::string wide_payload = kelvor::platform::encode_handover(wide_cwd, wide_args);
  std::vector<std::string> narrow_args;
  for (const auto& a : wide_args) narrow_args.push_back(kelvor::unicode::utf16_to_utf8(a));
  require(wide_payload ==
          kelvor::platform::encode_handover(kelvor::unicode::utf16_to_utf8(wide_cwd), narrow_args));
  require(kelvor::platform::decode_handover(kelvor::platform::kHandoverType, wide_payload).has_value());
  return 0;
}
