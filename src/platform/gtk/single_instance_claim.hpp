// The half of the single-instance facility that needs no toolkit: a later
// start finds the running instance and hands its message over before the
// program loads GTK and WebKitGTK (which alone takes far longer than the
// hand-over); a first start takes the lock and opens the listening socket
// that SingleInstance then serves on the main loop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handover.hpp"

#include "platform/posix/unique_fd.hpp"
#include "base/result.hpp"

namespace kelvor::platform::gtk {

using posix::UniqueFd;

struct InstanceClaim {
  enum class Role { First, HandedOver, Independent };
  Role role = Role::Independent;
  UniqueFd lock;      // held while this instance runs (First, Independent)
  UniqueFd listener;  // the receiver's socket (First only)
  std::string socket_path;
};

// The lock file belongs to the profile, so that every start on one profile
// meets it whatever its runtime folder; the first instance writes its socket's
// path into it. A later start sends `message`, waits until the first instance
// has processed it (10 s at most) and answers HandedOver. A lock held by an
// instance that does not answer within `wait_ms` is an error.
Result<InstanceClaim> claim_instance(const std::string& lock_path, const std::string& socket_path,
                                     const std::string& message, std::uint32_t wait_ms = kHandoverTimeoutMs);

}  // namespace kelvor::platform::gtk
