// A page's alert, confirm and prompt in the shell's words: titled by the
// asking site, with Russian buttons.

#include "core/page_dialogs.hpp"

#include "url/url.hpp"

namespace kelvor {

platform::PageDialog page_dialog(platform::PageDialogKind kind, const std::string& page_uri,
                                 const std::string& message, const std::string& default_value) {
  using platform::PageDialogKind;
  platform::PageDialog dialog;
  const auto url = Url::parse(page_uri);
  const std::string host = url ? std::string(url->host().value_or("")) : std::string();
  dialog.title = host.empty() ? page_uri : host;
  dialog.text = message;
  dialog.ok = "ОК";
  if (kind != PageDialogKind::Alert) dialog.cancel = "Отмена";
  if (kind == PageDialogKind::Prompt) {
    dialog.field = true;
    dialog.value = default_value;
  }
  return dialog;
}

std::string file_chooser_title(bool multiple) { return multiple ? "Выбор файлов" : "Выбор файла"; }

}  // namespace kelvor
