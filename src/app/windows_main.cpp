// kelvor-desktop.exe: the shell over Win32 and WebView2. Takes no options; any
// arguments only travel to an instance that is already running.
#include "core/shell.hpp"
#include "platform/win32/win32_shell.hpp"

int main() {
  auto builder = kelvor::platform::win32::make_builder();
  return kelvor::run(*builder);
}
