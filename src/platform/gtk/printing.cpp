#include "platform/gtk/printing.hpp"

#include <sys/stat.h>

#include <string>

#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

namespace {
// A folder of the XDG user dirs that exists; empty when it is not set, is
// home itself (how the user dirs say "none") or is missing.
std::string user_folder(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir || g_strcmp0(dir, g_get_home_dir()) == 0 || !g_file_test(dir, G_FILE_TEST_IS_DIR)) return {};
  return dir;
}

bool taken(const std::string& folder, const std::string& name) {
  GCharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
  struct stat st {};
  return lstat(path.get(), &st) == 0;
}
}  // namespace

struct PrintSignals {
  // Runs before the engine's own handler, which shows the print dialog with these settings.
  static gboolean print(WebKitWebView* view, WebKitPrintOperation* operation, Printing* self) {
    if (!self->hooks_.print_file) return FALSE;
    const char* title = webkit_web_view_get_title(view);
    const PrintFile file = self->hooks_.print_file(
        PrintFolders{user_folder(G_USER_DIRECTORY_DOCUMENTS), user_folder(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()},
        title ? title : "", taken);
    GCharPtr path(g_build_filename(file.folder.c_str(), file.name.c_str(), nullptr));
    GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    if (!uri) return FALSE;
    GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
    auto settings = GObjectPtr<GtkPrintSettings>::adopt(current ? gtk_print_settings_copy(current) : gtk_print_settings_new());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    webkit_print_operation_set_print_settings(operation, settings.get());
    return FALSE;
  }
};

Printing::Printing(WebKitWebView* view, const WindowHooks& hooks) : hooks_(hooks) {
  signals_.push_back(connect_signal(view, "print", PrintSignals::print, this));
}

}  // namespace kelvor::platform::gtk
