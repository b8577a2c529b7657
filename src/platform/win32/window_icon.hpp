// The window icon: the executable's application icon group, at the system's
// standard icon size.
#pragma once

#include <windows.h>

namespace kelvor::platform::windows {

// Resource identifier of the application icon group (kelvor.rc.in).
inline constexpr WORD kApplicationIconId = 32512;

// A standard icon extent from the system metric: 32 unless it is positive.
constexpr int icon_extent(int metric) { return metric > 0 ? metric : 32; }

// The icon group of module at SM_CXICON x SM_CYICON; nullptr if it cannot be
// loaded. The caller destroys it (DestroyIcon) after the window is gone.
HICON load_window_icon(HINSTANCE module);

}  // namespace kelvor::platform::windows
