// A yes-or-no question over a window, modal to it and not blocking the
// loop: the shell's questions (a device for a page, leaving a page).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

using platform::Question;

// `answer` gets true for `yes` only; Escape, `no` and closing the question
// (the window going away included) answer false. Gives the question's
// dialog, which lives until it is answered; destroying it answers false.
GtkWidget* ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answer);

}  // namespace kelvor::platform::gtk
