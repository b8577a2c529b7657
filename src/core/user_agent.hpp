// The desktop identifier appended to the web engine's user agent.
// Standard library only, so it builds for every target.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// Fixed text with its own leading blank; not derived from the product version.
inline constexpr std::string_view DESKTOP_UA_TOKEN = " KelvorDesktop/0.1.0";

// The agent followed directly by DESKTOP_UA_TOKEN; nothing of the agent is
// removed, and an agent that already carries the token gets it again.
// Invalid UTF-8 in the agent becomes U+FFFD.
std::string append_desktop_token(std::string_view agent);

}  // namespace kelvor
