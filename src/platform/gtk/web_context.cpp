// The one web context: persistent website data, its cache model, the
// web-process extension, the sandbox and the local schemes.

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <string>

#include "kelvor/config.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/local_scheme.hpp"
#include "platform/gtk/startup_trace.hpp"
#include "platform/posix/profile.hpp"

namespace kelvor::platform::gtk {
namespace {

const std::string kAppId(config::APP_IDENTIFIER);

// Where the web-process extension lies: next to the installed program
// (<prefix>/bin/../<libdir>/kelvor-desktop/web-extension) or, in a build
// tree, in the backend's build folder.
std::string web_extension_dir() {
  char buf[PATH_MAX];
  // readlink does not terminate what it writes, so one byte is held back for the terminator set
  // below.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return KELVOR_WEB_EXTENSION_INSTALL_DIR;
  buf[n] = '\0';
  GCharPtr exe_dir(g_path_get_dirname(buf));
  // The installed layout is tried before the build tree, and a folder counts only if the module
  // file is in it.
  for (const char* relative : {KELVOR_WEB_EXTENSION_RELATIVE_DIR, "../platform/gtk/web-extension"}) {
    GCharPtr dir(g_build_filename(exe_dir.get(), relative, nullptr));
    GCharPtr module(g_build_filename(dir.get(), KELVOR_WEB_EXTENSION_FILE, nullptr));
    if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return dir.get();
  }
  return KELVOR_WEB_EXTENSION_INSTALL_DIR;
}

}  // namespace

WebKitWebContext* ShellApp::web_context(const EngineMemory& memory) {
  if (context_) return context_.get();
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), kAppId.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), kAppId.c_str(), nullptr));
  posix::set_aside_damaged_profile(data_dir.get());
  context_ = GObjectPtr<WebKitWebContext>::adopt(compat::new_persistent_context(data_dir.get(), cache_dir.get()));
  WebKitWebContext* context = context_.get();
  if (memory.single_site_cache) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  const std::string extensions = web_extension_dir();
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  sandbox_.apply(context, extensions);

  register_local_schemes(context, *this);
  trace_startup("context");
  return context;
}

}  // namespace kelvor::platform::gtk
