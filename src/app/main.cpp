// kelvor-desktop: the shell over GTK 3 and WebKitGTK. Takes no options; any
// arguments only travel to an instance that is already running.
#include "core/shell.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  auto builder = kelvor::platform::gtk::make_builder(std::vector<std::string>(argv, argv + argc));
  return kelvor::run(*builder);
}
