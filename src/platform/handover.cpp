// The single-instance message: encoding a later start's working directory and
// arguments, and decoding them in the running instance.

#include "platform/handover.hpp"

#include "base/unicode.hpp"

namespace kelvor::platform {
namespace {

// The framing cannot carry a NUL inside a text.
void replace_nul(std::string& text, std::size_t from) {
  // Starting at `from` leaves separators written earlier alone; each NUL grows into three bytes,
  // and the search resumes after them.
  static constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
  for (std::size_t at = text.find('\0', from); at != std::string::npos;
       at = text.find('\0', at + kReplacementUtf8.size()))
    text.replace(at, 1, kReplacementUtf8);
}

// Both text encodings share this framing; `append` does the conversion to UTF-8. With cwd "/a" and
// args "x", "y" the result is the six bytes /a, NUL, x, NUL, y; with no args it is the cwd alone.
template <class Text, class Append>
std::string encode(const Text& cwd, const std::vector<Text>& args, Append append) {
  std::string out;
  append(out, cwd);
  replace_nul(out, 0);
  for (const auto& arg : args) {
    out += '\0';
    // Taken after the separator, so that replace_nul cleans this argument without overwriting the
    // framing.
    const std::size_t start = out.size();
    append(out, arg);
    replace_nul(out, start);
  }
  return out;
}

// n separators give n + 1 pieces, empty ones kept: "a||b" split at '|' gives "a", "", "b". Empty
// text gives one empty piece, so the result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(unicode::sanitize_utf8(text.substr(0, at)));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  return encode(cwd, views, unicode::append_sanitized_utf8);
}

std::string encode_handover(std::u16string_view cwd, const std::vector<std::u16string>& args) {
  std::vector<std::u16string_view> views(args.begin(), args.end());
  return encode(cwd, views, unicode::append_utf16_as_utf8);
}

std::string encode_handover(std::string_view activation_token, std::string_view cwd,
                            const std::vector<std::string>& args) {
  std::string out;
  unicode::append_sanitized_utf8(out, activation_token);
  // The decoder ends the token at the first NUL, so none may remain inside it.
  replace_nul(out, 0);
  out += '\0';
  return out + encode_handover(cwd, args);
}

std::optional<Handover> decode_handover(std::uint32_t type, std::string_view payload) {
  if (payload.size() > kHandoverMaxPayload) return std::nullopt;
  std::string token;
  if (type == kHandoverTokenType) {
    const std::size_t end = payload.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    token = unicode::sanitize_utf8(payload.substr(0, end));
    payload.remove_prefix(end + 1);
    // With the token cut off, the rest is decoded as an ordinary handover.
    type = kHandoverType;
  }
  char separator;
  if (type == kHandoverType) {
    separator = '\0';
  } else if (type == kHandoverLegacyType) {
    // Bytes after the first NUL are ignored here.
    const std::size_t end = payload.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    payload = payload.substr(0, end);
    separator = '|';
  } else {
    return std::nullopt;
  }
  std::vector<std::string> pieces = split(payload, separator);
  Handover handover;
  // split returns at least one piece, so front() is valid even for an empty payload.
  handover.cwd = std::move(pieces.front());
  handover.args.assign(std::make_move_iterator(pieces.begin() + 1),
                       std::make_move_iterator(pieces.end()));
  handover.activation_token = std::move(token);
  return handover;
}

}  // namespace kelvor::platform
