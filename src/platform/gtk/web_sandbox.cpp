// The engine's sandbox for the web processes: probing that bubblewrap can
// make its namespaces, and applying it to the web context.

#include "platform/gtk/web_sandbox.hpp"

#include <cstdio>

namespace kelvor::platform::gtk {
namespace {
// Where Debian's engine runs them from (fixed when it was built).
constexpr char kBubblewrap[] = "/usr/bin/bwrap";
constexpr char kDBusProxy[] = "/usr/bin/xdg-dbus-proxy";
// The engine's own switch: it then leaves the sandbox off whatever we ask.
constexpr char kEngineOff[] = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

std::string first_line(const char* text) {
  std::string line = text ? text : "";
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}
}  // namespace

void WebSandbox::probe() {
  if (const char* off = g_getenv(kEngineOff); off && *off) {
    refused_ = std::string(kEngineOff) + " is set";
    return;
  }
  if (!g_file_test(kDBusProxy, G_FILE_TEST_IS_EXECUTABLE)) {
    refused_ = std::string(kDBusProxy) + " is missing";
    return;
  }
  // The namespaces and the /proc and /dev the engine asks for its web
  // processes (a container may refuse a /proc of their own); of the files,
  // only what a program needs to start.
  const char* argv[] = {kBubblewrap,     "--die-with-parent", "--unshare-pid", "--unshare-uts", "--unshare-net",
                        "--unshare-ipc", "--ro-bind",         "/usr",          "/usr",          "--ro-bind-try",
                        "/lib",          "/lib",              "--ro-bind-try", "/lib64",        "/lib64",
                        "--proc",        "/proc",             "--dev",         "/dev",          "/usr/bin/true",
                        nullptr};
  GErrorOut error;
  probe_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      error.out()));
  if (!probe_) refused_ = error.message();
}

void WebSandbox::apply(WebKitWebContext* context, const std::string& extension_dir) {
  if (probe_) {
    char* said_raw = nullptr;
    GErrorOut error;
    const bool waited = g_subprocess_communicate_utf8(probe_.get(), nullptr, nullptr, nullptr, &said_raw, error.out());
    GCharPtr err(said_raw);
    if (!waited) {
      refused_ = error.message();
    } else if (!g_subprocess_get_successful(probe_.get())) {
      const std::string said = first_line(err.get());
      refused_ = said.empty() ? std::string(kBubblewrap) + " failed" : said;
    }
    probe_.reset();
  }
  if (!refused_.empty()) {
    // The learner still gets the service; whoever looks at the log learns
    // that its pages are not confined.
    std::fprintf(stderr, "Kelvor: web pages run outside the engine's sandbox: %s\n", refused_.c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_add_path_to_sandbox(context, extension_dir.c_str(), TRUE);
  // The start-up trace's file, which the page extension appends to.
  if (const char* trace = g_getenv("KELVOR_STARTUP_TRACE"); trace && g_path_is_absolute(trace) &&
                                                            g_file_test(trace, G_FILE_TEST_IS_REGULAR)) {
    webkit_web_context_add_path_to_sandbox(context, trace, FALSE);
  }
}

}  // namespace kelvor::platform::gtk
