// Decisions the GTK backend makes about what the engine does on its own
// (spelling, crashes, failed loads): plain functions, tested by tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::platform::gtk {

// Spelling dictionaries for the system's language names (most preferred
// first, as g_get_language_names gives them): "ll_TT" forms, encodings and
// modifiers dropped, each once; Russian and English when none is usable.
std::vector<std::string> spelling_languages(const std::vector<std::string>& system_names);

// What to do when the web process ended without being asked to.
enum class CrashAction { Reload, ShowNotice };
// A crash at `now_us` (monotonic microseconds) reloads the page unless the
// previous one (`last_us`, 0 for none) was less than kCrashLoopWindowUs ago.
inline constexpr std::int64_t kCrashLoopWindowUs = 60'000'000;
CrashAction crash_action(std::int64_t now_us, std::int64_t last_us);

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

// A local page that stands in for one the window could not show: a heading,
// a plain-Russian explanation and one button that loads `retry_uri` again.
struct Notice {
  std::string title;
  std::string text;
  std::string button;
  std::string retry_uri;
};
std::string notice_page(const Notice& notice);

// The notice after the web process crashed twice in a short time.
Notice crash_notice(const std::string& uri);

// Why a page did not load, as far as the learner can act on it.
enum class LoadFailure {
  NotOurs,      // stopped by the shell or the page itself: no notice
  Refused,
  Unreachable,
  NameNotFound,
  TimedOut,
  Certificate,  // never bypassable
  Other,
};
// Where the engine's error comes from: GIO, the resolver, TLS, or the
// engine's own network errors; anything else (policy, plug-ins, downloads)
// is the shell's or the page's doing.
enum class ErrorDomain { Io, Resolver, Tls, EngineNetwork, Other };
LoadFailure classify_load_failure(ErrorDomain domain, int code);
// The local page for a failed load of `uri` on `host`; "Повторить" loads it again.
Notice load_failure_notice(LoadFailure failure, const std::string& host, const std::string& uri);

}  // namespace kelvor::platform::gtk

#include <functional>

namespace kelvor::platform::gtk {

// A file name of its own for a download in a folder: the suggested name made
// safe (no folders, no hidden or empty names), then "name (1).ext",
// "name (2).ext"… while `taken` says the name is in use.
std::string download_file_name(const std::string& suggested, const std::function<bool(const std::string&)>& taken);

// The URL a download is judged by, as a navigation to it would be: a blob:
// URL by the origin that made it, anything else by itself.
std::string download_policy_uri(const std::string& uri);

// Why a download failed, in words the learner can act on.
enum class DownloadFailure { Network, Destination, Cancelled, Other };
std::string download_failure_text(DownloadFailure failure, const std::string& detail);

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

// What a page may use beyond the page itself.
enum class PermissionKind { Notifications, Camera, Microphone, CameraAndMicrophone, Other };
enum class PermissionVerdict { Allow, Ask, Deny };
// `service_origin`: the asking page is the service itself (https on its own
// hosts), not the payment provider nor anyone else. Nothing is remembered.
PermissionVerdict permission_verdict(PermissionKind kind, bool service_origin);

// The question for camera and microphone, naming the site.
std::string permission_question(PermissionKind kind, const std::string& host);

}  // namespace kelvor::platform::gtk
