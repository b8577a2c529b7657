// A yes-or-no question over a window, modal to it and not blocking the
// loop: the camera's and the one before leaving a page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace kelvor::platform::gtk {

struct Question {
  std::string title;
  std::string text;
  std::string detail;  // a second line, or none
  std::string no;
  std::string yes;
  bool yes_by_default = false;
};

// `answer` gets true for `yes` only; Escape, `no` and closing the question
// (the window going away included) answer false.
void ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answer);

}  // namespace kelvor::platform::gtk
