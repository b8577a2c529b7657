#include "platform/gtk/page_dialogs.hpp"

#include <optional>
#include <string>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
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
    const char* proposed = *kind == PageDialogKind::Prompt ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
    page_message(self->window_,
                 self->hooks_.page_dialog(*kind, uri ? uri : "", message ? message : "", proposed ? proposed : ""),
                 [asked = webkit_script_dialog_ref(dialog), kind = *kind](std::optional<std::string> value) {
                   if (kind == PageDialogKind::Confirm) webkit_script_dialog_confirm_set_confirmed(asked, value.has_value());
                   // Not set, a prompt answers the page's null.
                   if (kind == PageDialogKind::Prompt && value) webkit_script_dialog_prompt_set_text(asked, value->c_str());
                   webkit_script_dialog_close(asked);
                   webkit_script_dialog_unref(asked);
                 });
    return TRUE;
  }
};

PageDialogs::PageDialogs(GtkWindow* window, WebKitWebView* view, const WindowHooks& hooks)
    : window_(window), hooks_(hooks) {
  signals_.push_back(connect_signal(view, "script-dialog", PageDialogSignals::script_dialog, this));
}

}  // namespace kelvor::platform::gtk
