// What happens when a page's web process ends without being asked to: the
// page loads again, unless it crashed a moment ago too.
#pragma once

#include <cstdint>
#include <string>

#include "core/notice_page.hpp"
#include "platform/platform.hpp"

namespace kelvor {

using platform::CrashAnswer;
using platform::CrashResponse;

// A crash at `now_us` (monotonic microseconds) reloads the page unless the
// previous one (`last_us`, 0 for none) was less than kCrashLoopWindowUs ago.
inline constexpr std::int64_t kCrashLoopWindowUs = 60'000'000;
CrashResponse crash_response(std::int64_t now_us, std::int64_t last_us);

// The notice after the web process crashed twice in a short time.
Notice crash_notice(const std::string& uri);

// One window's crashes: remembers the last one.
class CrashRecovery {
 public:
  CrashAnswer web_process_ended(const std::string& page_uri, std::int64_t now_us);

 private:
  std::int64_t last_crash_us_ = 0;
};

}  // namespace kelvor
