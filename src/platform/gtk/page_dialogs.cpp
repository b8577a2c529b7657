/*
 * Answers a page's alert, confirm and prompt dialogs and its file inputs with dialogs whose
 * wording comes from the window's hooks. The constructor connects two signals of the web view, and
 * each handler returns TRUE to take a request over or FALSE to pass it on, as when the matching
 * hook is unset. The answer comes later, in a callback, so a handler takes a reference to the
 * engine's object before it returns, and that reference is released once the answer is given.
 */
#include "platform/gtk/page_dialogs.hpp"

#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
// Empty for a type not handled here: script_dialog then returns FALSE and the signal goes on to
// its other handlers.
std::optional<PageDialogKind> kind_of(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return PageDialogKind::Alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return PageDialogKind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return PageDialogKind::Prompt;
    default: return std::nullopt;  // leaving the page: page_leave.cpp asks
  }
}
}  // namespace

struct PageDialogSignals {
  // The page waits for the answer as long as the dialog is up.
  static gboolean script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, PageDialogs* self) {
    const auto kind = kind_of(dialog);
    if (!kind || !self->hooks_.page_dialog) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    const char* message = webkit_script_dialog_get_message(dialog);
    // WebKit accepts this call for a prompt only, so the other kinds get an empty text without
    // asking.
    const char* proposed = *kind == PageDialogKind::Prompt ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
    page_message(self->window_,
                 self->hooks_.page_dialog(*kind, uri ? uri : "", message ? message : "", proposed ? proposed : ""),
                 [asked = webkit_script_dialog_ref(dialog), kind = *kind](std::optional<std::string> value) {
                   // A value means the user accepted, even when it is empty: a prompt accepted
                   // with no text gives the page "", a dismissed one gives null.
                   if (kind == PageDialogKind::Confirm) webkit_script_dialog_confirm_set_confirmed(asked, value.has_value());
                   // Not set, a prompt answers the page's null.
                   if (kind == PageDialogKind::Prompt && value) webkit_script_dialog_prompt_set_text(asked, value->c_str());
                   // Closing lets the page's script run on, so the answer has to be set before it.
                   webkit_script_dialog_close(asked);
                   webkit_script_dialog_unref(asked);
                 });
    return TRUE;
  }

  // The page's file input: the shell's own chooser, with the engine's filter
  // and choice of one file or several, titled in Russian.
  static gboolean run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, PageDialogs* self) {
    if (!self->hooks_.file_chooser_title) return FALSE;
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(self->hooks_.file_chooser_title(multiple).c_str(), self->window_,
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "Открыть", "Отмена");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
      gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Both live until the answer; closing the chooser without one cancels.
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
          auto* asked = static_cast<WebKitFileChooserRequest*>(data);
          std::vector<std::string> names;
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* f = files; f; f = f->next) names.emplace_back(static_cast<char*>(f->data));
            g_slist_free_full(files, g_free);
          }
          // A dismissed chooser and an accepted one without a local file name both end here, since
          // the request needs an answer either way.
          if (names.empty()) {
            webkit_file_chooser_request_cancel(asked);
          } else {
            // These pointers borrow from names, which must stay unchanged until the call below;
            // WebKit finds the end of the list by the null.
            std::vector<const char*> list;
            for (const std::string& name : names) list.push_back(name.c_str());
            list.push_back(nullptr);
            webkit_file_chooser_request_select_files(asked, list.data());
          }
          // Drops the reference from gtk_file_chooser_native_new; the closure goes with the
          // chooser and releases the request.
          g_object_unref(dialog);
        }),
        g_object_ref(request), [](gpointer data, GClosure*) { g_object_unref(data); }, G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;
  }
};

PageDialogs::PageDialogs(GtkWindow* window, WebKitWebView* view, const WindowHooks& hooks)
    : window_(window), hooks_(hooks) {
  signals_.push_back(connect_signal(view, "script-dialog", PageDialogSignals::script_dialog, this));
  signals_.push_back(connect_signal(view, "run-file-chooser", PageDialogSignals::run_file_chooser, this));
}

}  // namespace kelvor::platform::gtk
