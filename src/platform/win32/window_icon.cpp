// The window icon from the executable's application icon group.

#include "platform/win32/window_icon.hpp"

namespace kelvor::platform::windows {

HICON load_window_icon(HINSTANCE module) {
  int width = icon_extent(GetSystemMetrics(SM_CXICON));
  int height = icon_extent(GetSystemMetrics(SM_CYICON));
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON,
                                       width, height, LR_DEFAULTCOLOR));
}

}  // namespace kelvor::platform::windows
