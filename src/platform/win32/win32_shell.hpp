// The Win32 + WebView2 window shell behind the platform seam.
#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace kelvor::platform::win32 {

std::unique_ptr<Builder> make_builder();

}  // namespace kelvor::platform::win32
