// A page's own alert, confirm and prompt, and the file chooser of its file
// input, in the shell's Russian, the same on every engine (the engines' own
// are English and titled by the full address).
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace kelvor {

// Headed by the host of the page that asks (its whole address when it has
// none), "ОК" and, but for an alert, "Отмена".
platform::PageDialog page_dialog(platform::PageDialogKind kind, const std::string& page_uri,
                                 const std::string& message, const std::string& default_value);

// "Выбор файла", or "Выбор файлов" when the page takes several.
std::string file_chooser_title(bool multiple);

}  // namespace kelvor
