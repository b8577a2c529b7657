#include "core/user_agent.hpp"

#include "url/unicode.hpp"

namespace kelvor {

std::string append_desktop_token(std::string_view agent) {
  std::string out;
  out.reserve(agent.size() + DESKTOP_UA_TOKEN.size());
  unicode::append_sanitized_utf8(out, agent);
  out += DESKTOP_UA_TOKEN;
  return out;
}

std::u16string append_desktop_token(std::u16string_view agent) {
  std::string utf8;
  utf8.reserve(agent.size() + DESKTOP_UA_TOKEN.size());
  unicode::append_utf16_as_utf8(utf8, agent);
  utf8 += DESKTOP_UA_TOKEN;
  return unicode::utf8_to_utf16(utf8);
}

}  // namespace kelvor
