// Text at the Windows API boundary, where wchar_t holds UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "base/unicode.hpp"

namespace kelvor::platform::windows {

// The same UTF-16 code units in the other character type.
inline std::u16string to_u16(std::wstring_view text) { return {text.begin(), text.end()}; }
inline std::wstring to_wide(std::u16string_view text) { return {text.begin(), text.end()}; }

// UTF-8 to UTF-16 for the wide API; invalid UTF-8 becomes U+FFFD.
inline std::wstring widen(std::string_view utf8) { return to_wide(unicode::utf8_to_utf16(utf8)); }

}  // namespace kelvor::platform::windows
