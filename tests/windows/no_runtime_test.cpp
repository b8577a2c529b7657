// kelvor-desktop.exe with the real WebView2 loader on a machine without the
// WebView2 Runtime (as Wine is): a message box says in Russian what is
// missing and where to get it; once it is dismissed the program ends with 101.
//
// usage: windows_no_runtime <path of kelvor-desktop.exe>
#include <windows.h>

#include "check.hpp"
#include "program.hpp"

namespace {

std::wstring program_path;

TEST_CASE(message_then_status_101) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  kelvor::test::Program program(program_path, std::wstring(temp) + L"kelvor-no-runtime.err");
  REQUIRE(program.started());

  // The message box (dialog class "#32770") of the program, titled "Kelvor".
  HWND box = program.wait_for_window(L"#32770", L"Kelvor", 120'000);
  REQUIRE(box != nullptr);
  const std::string text = kelvor::test::control_text(box, 0xFFFF);  // the message's static text
  CHECK(text.find("Microsoft Edge WebView2 Runtime") != std::string::npos);
  CHECK(text.find("не установлен") != std::string::npos);
  CHECK(text.find("https://developer.microsoft.com/microsoft-edge/webview2/") != std::string::npos);
  CHECK(!program.exited(0));  // it waits for the user

  PostMessageW(box, WM_COMMAND, IDOK, 0);
  REQUIRE(program.exited(60'000));
  CHECK_EQ(program.exit_status(), 101L);
  const std::string err = program.standard_error();
  CHECK(err.rfind("Unable to run Kelvor: ", 0) == 0);
  CHECK(err.find("WebView2 environment failed") != std::string::npos);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_with_program_argument(argc, argv, program_path); }
