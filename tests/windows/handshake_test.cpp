// The single-instance handshake between real processes: a first instance
// (the probe, a windowed program) and later instances started the way a user
// starts the shell again.
#include <windows.h>

#include <string>
#include <vector>

#include "check.hpp"
#include "platform/handover.hpp"
#include "handover_record.hpp"
#include "platform/win32/single_instance.hpp"
#include "support.hpp"

namespace {

using namespace kelvor::platform::windows;
using kelvor::test::handover_record;
using kelvor::test::narrow;
using kelvor::test::send_copy_data;
using kelvor::test::unique_identifier;

constexpr DWORD kWaitMs = 60'000;

std::wstring folder_of_this_executable() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring full_path(const std::wstring& path) {
  std::wstring out(32768, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
  out.resize(n);
  return out;
}

// One argument of a command line, as CommandLineToArgvW and the C runtime read it.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

struct Process {
  HANDLE handle = nullptr;
  ~Process() {
    if (handle == nullptr) return;
    if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) TerminateProcess(handle, 99);
    CloseHandle(handle);
  }
  // The exit status, or -1 when the process has not ended in time.
  long wait() const {
    if (WaitForSingleObject(handle, kWaitMs) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(handle, &status);
    return static_cast<long>(status);
  }
  bool running() const { return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
};

struct Spawned {
  std::wstring program;
  std::vector<std::wstring> args;  // program path first, as written on the command line
};

bool spawn(Process& process, const Spawned& what, const std::wstring& directory) {
  std::wstring line;
  for (const std::wstring& arg : what.args) line += (line.empty() ? L"" : L" ") + quote(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(what.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.c_str(), &startup, &info)) {
    std::printf("    CreateProcessW failed: %lu\n", GetLastError());
    return false;
  }
  CloseHandle(info.hThread);
  process.handle = info.hProcess;
  return true;
}

std::string read_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<no record>";
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

HWND wait_for_receiver(const SingleInstanceNames& names, const Process& first) {
  for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
    HWND found = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (found != nullptr || !first.running()) return found;
    Sleep(20);
  }
  return nullptr;
}

TEST_CASE(later_instance_hands_over_and_ends) {
  const std::string id = unique_identifier("handover");
  const SingleInstanceNames names = single_instance_names(id);
  const std::wstring here = folder_of_this_executable();
  const std::wstring probe = here + L"\\windows_handshake_probe.exe";
  const std::wstring record = here + L"\\handshake-record-" + std::to_wstring(GetCurrentProcessId()) +
                              L".txt";
  DeleteFileW(record.c_str());
  // A working directory with spaces and non-ASCII letters.
  const std::wstring work = here + L"\\handshake dir \x0451\x0436 \x6771\x4EAC";
  CreateDirectoryW(work.c_str(), nullptr);

  Process first;
  REQUIRE(spawn(first, {probe, {probe, L"first", widen(id), record, L"2"}}, here));
  HWND receiver = wait_for_receiver(names, first);
  REQUIRE(receiver != nullptr);

  // Messages of other types are answered without acting on them.
  const std::string foreign = kelvor::platform::encode_handover("C:\\foreign", {"foreign.exe"});
  CHECK_EQ(send_copy_data(receiver, 7, foreign), LRESULT{0});
  CHECK_EQ(send_copy_data(receiver, 1541, foreign), LRESULT{0});
  CHECK_EQ(send_copy_data(receiver, 1544, foreign), LRESULT{0});
  CHECK_EQ(send_copy_data(receiver, (ULONG_PTR{1} << 32) | 1543, foreign), LRESULT{0});
  // The "|"-separated form, terminated by NUL.
  CHECK_EQ(send_copy_data(receiver, 1542, std::string("C:\\legacy dir|one|two words\0", 28)),
           LRESULT{1});

  const std::vector<std::wstring> extra = {
      L"",                                  // empty
      L"\x0451\x043B\x043A\x0430 \x00FC \x6771\x4EAC \U0001F600",  // non-ASCII, outside the BMP
      L"say \"hi\"",                        // quotes
      L"a\\\"b",                            // backslash before a quote
      L"back\\slash\\",                     // trailing backslash
      L"two  spaces",
  };
  std::vector<std::wstring> second_args = {probe, L"second", widen(id)};
  second_args.insert(second_args.end(), extra.begin(), extra.end());
  Process second;
  REQUIRE(spawn(second, {probe, second_args}, work));
  CHECK_EQ(second.wait(), 0L);
  CHECK_EQ(first.wait(), 0L);

  std::vector<std::string> expected_args;
  for (const std::wstring& arg : second_args) expected_args.push_back(narrow(arg));
  std::string expected = handover_record({"one", "two words"}, "C:\\legacy dir") +
                         handover_record(expected_args, narrow(full_path(work)));
  CHECK_EQ(read_file(record), expected);

  // The first instance released its mutex when it ended: the next start is a first one.
  Process next;
  REQUIRE(spawn(next, {probe, {probe, L"first", widen(id), record, L"0"}}, here));
  CHECK_EQ(next.wait(), 0L);
  DeleteFileW(record.c_str());
}

TEST_CASE(mutex_without_receiver_gives_independent_instance) {
  // The moment a first instance has created its mutex but not yet its window.
  const std::string id = unique_identifier("race");
  const SingleInstanceNames names = single_instance_names(id);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  REQUIRE(mutex != nullptr);
  const std::wstring here = folder_of_this_executable();
  const std::wstring probe = here + L"\\windows_handshake_probe.exe";
  Process later;
  if (spawn(later, {probe, {probe, L"second", widen(id), L"x"}}, here)) {
    CHECK_EQ(later.wait(), 3L);  // 3: carried on as an independent instance
  } else {
    CHECK(false);
  }
  CHECK(FindWindowW(names.window_class.c_str(), names.window_title.c_str()) == nullptr);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_all(argc, argv); }
