// The desktop token appended to the engine's user agent.

#include "core/user_agent.hpp"

#include "base/unicode.hpp"

namespace kelvor {

std::string append_desktop_token(std::string_view agent) {
  std::string out;
  out.reserve(agent.size() + DESKTOP_UA_TOKEN.size());
  unicode::append_sanitized_utf8(out, agent);
  out += DESKTOP_UA_TOKEN;
  return out;
}

}  // namespace kelvor
