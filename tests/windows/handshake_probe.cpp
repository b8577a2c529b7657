// A Kelvor-like process for the handshake tests (a windowed program, like the
// shell). Exit status 0 means it did what its mode asks.
//
//   probe first ID RECORD COUNT  the first instance: runs its message loop
//                                until COUNT handovers have been written to
//                                RECORD (0: ends at once)
//   probe second ID [ARG...]     a later instance: ends with 0 inside the
//                                facility after handing over
//
// Other statuses: 2 bad command line, 3 started as an independent instance,
// 4 became the first instance when it should not have (or the reverse),
// 5 timed out, 6 could not write the record.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "handover_record.hpp"
#include "platform/win32/single_instance.hpp"
#include "support.hpp"

namespace {

using namespace kelvor::platform::windows;
using kelvor::test::narrow;

constexpr UINT kWaitMs = 60'000;

int run_first(const std::string& id, const std::wstring& record, int count) {
  int seen = 0;
  bool wrote = true;
  auto instance = start_single_instance(
      [&](const std::vector<std::string>& args, const std::string& cwd) {
        std::string text = kelvor::test::handover_record(args, cwd);
        HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        wrote = wrote && file != INVALID_HANDLE_VALUE &&
                WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                          nullptr) &&
                written == text.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (++seen == count) PostQuitMessage(0);
      },
      id);
  if (instance->outcome() != HandshakeOutcome::First || instance->receiver() == nullptr) {
    return 4;
  }
  if (count == 0) return 0;
  SetTimer(nullptr, 0, kWaitMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) return 5;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return wrote ? 0 : 6;
}

int run_second(const std::string& id) {
  auto instance = start_single_instance(
      [](const std::vector<std::string>&, const std::string&) {}, id);
  return instance->outcome() == HandshakeOutcome::Independent ? 3 : 4;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) return 2;
  std::wstring mode = argv[1];
  std::string id = narrow(argv[2]);
  if (mode == L"first" && argc == 5) return run_first(id, argv[3], _wtoi(argv[4]));
  if (mode == L"second") return run_second(id);
  return 2;
}
