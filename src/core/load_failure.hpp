// What a page that did not load becomes: a local notice that says why, as
// far as the learner can act on it, with "Повторить".
#pragma once

#include <optional>
#include <string>

#include "core/notice_page.hpp"
#include "platform/platform.hpp"

namespace kelvor {

using platform::LoadErrorKind;
using platform::LoadOutcome;

enum class LoadFailure {
  // Stopped by the shell or the page itself, turned into a download, or
  // answered by the server with a page of its own: no notice.
  NotOurs,
  Refused,
  Unreachable,
  NameNotFound,
  TimedOut,
  Certificate,  // never bypassable
  Other,
};
LoadFailure classify_load_failure(const LoadOutcome& outcome);

// The notice for a failed load of `uri` on `host` (empty when it has none).
Notice load_failure_notice(LoadFailure failure, const std::string& host, const std::string& uri);

// The window's hook: the page to show in place of `uri`, or none.
std::optional<std::string> handle_load_failure(const std::string& uri, const LoadOutcome& outcome);

}  // namespace kelvor
