// Start-up milestones for bench/startup. When KELVOR_STARTUP_TRACE names a
// file, each milestone appends "<name> <CLOCK_MONOTONIC nanoseconds>" to it;
// otherwise nothing happens. The web process inherits the variable, so its
// milestones land in the same file.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/unique_fd.hpp"

namespace kelvor::platform::gtk {

inline void trace_startup(const char* step) {
  static const char* const path = std::getenv("KELVOR_STARTUP_TRACE");
  if (!path || !*path) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", step,
                              static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
  const posix::UniqueFd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  if (n > 0) (void)!write(fd.get(), line, static_cast<std::size_t>(n));
}

}  // namespace kelvor::platform::gtk
