// A yes-or-no question over a window, modal to it and not blocking the
// loop: the shell's questions (a device for a page, leaving a page), and a
// page's own alert, confirm and prompt as the shell words them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

using platform::Question;

// `answer` gets true for `yes` only; Escape, `no` and closing the question
// (the window going away included) answer false. Gives the question's
// dialog, which lives until it is answered; destroying it answers false.
GtkWidget* ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answer);

// A page's dialog: `answer` gets what the field holds (empty without one)
// for `ok`, nothing for `cancel`; Escape and closing the dialog (the
// window going away included) are the cancel, or an alert's ok.
void page_message(GtkWindow* parent, const PageDialog& dialog, std::function<void(std::optional<std::string>)> answer);

}  // namespace kelvor::platform::gtk
