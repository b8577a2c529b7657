// The single-instance facility within one process: names, the receiver
// window, what it does with each kind of message, and the mutex's lifetime.
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "platform/handover.hpp"
#include "platform/win32/single_instance.hpp"
#include "support.hpp"

namespace {

using namespace kelvor::platform::windows;
using kelvor::test::narrow;
using kelvor::test::send_copy_data;
using kelvor::test::unique_identifier;

// What a handler was given: calls counts every handover, while args and cwd keep just the latest
// one, so a test that sends several must check them between sends.
struct Seen {
  int calls = 0;
  std::vector<std::string> args;
  std::string cwd;
};

// The returned handler keeps a reference to seen, so seen must outlive the instance holding the
// handler. The tests declare it first, and it is therefore destroyed last.
HandoverHandler recorder(Seen& seen) {
  return [&seen](const std::vector<std::string>& args, const std::string& cwd) {
    ++seen.calls;
    seen.args = args;
    seen.cwd = cwd;
  };
}

std::wstring window_class_name(HWND window) {
  wchar_t buffer[256] = {};
  int n = GetClassNameW(window, buffer, 256);
  // GetClassNameW returns 0 on failure, which becomes an empty string here.
  return {buffer, static_cast<std::size_t>(n > 0 ? n : 0)};
}

std::wstring window_title(HWND window) {
  wchar_t buffer[256] = {};
  int n = GetWindowTextW(window, buffer, 256);
  return {buffer, static_cast<std::size_t>(n > 0 ? n : 0)};
}

// Whether another thread could take the mutex right now.
bool mutex_free_for_another_thread(const std::wstring& name) {
  bool free = false;
  // A Win32 mutex is owned by a thread, and its owner can take it again without blocking. Waiting
  // on the test's own thread would therefore succeed even while the mutex is held, so a fresh
  // thread asks.
  std::thread([&] {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    // A mutex that doesn't exist also gives false, so the tests pair this with mutex_exists where
    // the difference matters.
    if (mutex == nullptr) return;
    DWORD waited = WaitForSingleObject(mutex, 0);
    // An abandoned mutex is acquired too, so it counts as free and has to be released like a
    // normal one.
    free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (free) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }).join();
  return free;
}

// A named mutex lives as long as some handle to it is open. The handle opened here is closed at
// once so that the check doesn't prolong that life.
bool mutex_exists(const std::wstring& name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

TEST_CASE(names_carry_the_suffixes) {
  SingleInstanceNames names = single_instance_names("ru.kelvor.desktop");
  CHECK_EQ(names.mutex, std::wstring(L"ru.kelvor.desktop-sim"));
  CHECK_EQ(names.window_class, std::wstring(L"ru.kelvor.desktop-sic"));
  CHECK_EQ(names.window_title, std::wstring(L"ru.kelvor.desktop-siw"));
  // UTF-8 to UTF-16.
  CHECK_EQ(single_instance_names("\xD0\xBA.x").mutex, std::wstring(L"\x043A.x-sim"));
}

TEST_CASE(first_instance_holds_mutex_and_receiver) {
  const std::string id = unique_identifier("first");
  const SingleInstanceNames names = single_instance_names(id);
  // Declared outside the block so that the handle value can still be tested after the instance is
  // gone.
  HWND receiver = nullptr;
  {
    Seen seen;
    auto instance = SingleInstance::handshake(id, recorder(seen));
    REQUIRE(instance->outcome() == HandshakeOutcome::First);
    receiver = instance->receiver();
    REQUIRE(receiver != nullptr);
    // FindWindowW searches top-level windows and skips message-only ones, so this also proves that
    // a lookup by class and title can reach the receiver.
    CHECK(FindWindowW(names.window_class.c_str(), names.window_title.c_str()) == receiver);
    CHECK_EQ(window_class_name(receiver), names.window_class);
    CHECK_EQ(window_title(receiver), names.window_title);

    // A zero-size pop-up tool window that never activates, layered and
    // transparent to the mouse, and not shown.
    auto style = static_cast<DWORD>(GetWindowLongPtrW(receiver, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(receiver, GWL_EXSTYLE));
    CHECK((style & WS_POPUP) != 0);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME; comparing with 0 rules out either
    // one alone.
    CHECK((style & (WS_VISIBLE | WS_CAPTION | WS_THICKFRAME | WS_CHILD)) == 0);
    DWORD wanted = WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE;
    // Masked first, so extra extended styles don't fail the check.
    CHECK_EQ(ex_style & wanted, wanted);
    RECT rect{};
    GetWindowRect(receiver, &rect);
    CHECK_EQ(rect.right - rect.left, LONG{0});
    CHECK_EQ(rect.bottom - rect.top, LONG{0});
    CHECK(GetParent(receiver) == nullptr);

    // The mutex exists and this instance owns it.
    CHECK(mutex_exists(names.mutex));
    CHECK(!mutex_free_for_another_thread(names.mutex));
    CHECK_EQ(seen.calls, 0);
  }
  // Ended: window gone, mutex released and closed.
  CHECK(!IsWindow(receiver));
  CHECK(FindWindowW(names.window_class.c_str(), names.window_title.c_str()) == nullptr);
  // Fails if even one handle to the mutex were left open, not just if it were still owned.
  CHECK(!mutex_exists(names.mutex));
}

TEST_CASE(receiver_acts_on_both_handover_types_only) {
  const std::string id = unique_identifier("types");
  Seen seen;
  auto instance = SingleInstance::handshake(id, recorder(seen));
  REQUIRE(instance->outcome() == HandshakeOutcome::First);
  HWND receiver = instance->receiver();
  REQUIRE(receiver != nullptr);

  // The empty middle argument and the two-byte UTF-8 letter must both come through the encoding
  // unchanged.
  std::string payload = kelvor::platform::encode_handover("C:\\Users\\\xD0\xAF", {"C:\\k.exe", "", "a b"});
  CHECK_EQ(send_copy_data(receiver, 1543, payload), LRESULT{1});
  CHECK_EQ(seen.calls, 1);
  CHECK_EQ(seen.cwd, std::string("C:\\Users\\\xD0\xAF"));
  CHECK_EQ(seen.args, (std::vector<std::string>{"C:\\k.exe", "", "a b"}));

  // The explicit length 13 keeps the closing NUL: 4 bytes of directory, a bar, 5 of x.exe, a bar,
  // y and the NUL. The first field becomes the directory, the rest the arguments.
  CHECK_EQ(send_copy_data(receiver, 1542, std::string("D:\\w|x.exe|y\0", 13)), LRESULT{1});
  CHECK_EQ(seen.calls, 2);
  CHECK_EQ(seen.cwd, std::string("D:\\w"));
  CHECK_EQ(seen.args, (std::vector<std::string>{"x.exe", "y"}));

  // Other types, and a legacy payload without its NUL, change nothing.
  for (ULONG_PTR type : {ULONG_PTR{0}, ULONG_PTR{1}, ULONG_PTR{1541}, ULONG_PTR{1544},
                         (ULONG_PTR{1} << 32) | 1543}) {
    // The payload is valid for 1543, so only the type can cause the refusal. The last type has
    // 1543 in its low 32 bits and would pass if the value were cut to a DWORD.
    CHECK_EQ(send_copy_data(receiver, type, payload), LRESULT{0});
  }
  CHECK_EQ(send_copy_data(receiver, 1542, "D:\\w|x.exe"), LRESULT{0});
  CHECK_EQ(seen.calls, 2);

  // An empty payload is a handover with an empty working directory.
  CHECK_EQ(send_copy_data(receiver, 1543, ""), LRESULT{1});
  CHECK_EQ(seen.calls, 3);
  // The directory was D:\w after the previous accepted message, so an empty one shows that it was
  // overwritten.
  CHECK_EQ(seen.cwd, std::string());
}

TEST_CASE(handler_failure_is_dropped) {
  const std::string id = unique_identifier("throws");
  int calls = 0;
  auto instance = SingleInstance::handshake(
      id, [&](const std::vector<std::string>&, const std::string&) {
        ++calls;
        throw std::runtime_error("dropped");
      });
  REQUIRE(instance->receiver() != nullptr);
  // The answer is 1 although the handler throws, and the second send shows that the receiver still
  // works afterwards.
  CHECK_EQ(send_copy_data(instance->receiver(), 1543, kelvor::platform::encode_handover("C:\\", {"k"})),
           LRESULT{1});
  CHECK_EQ(send_copy_data(instance->receiver(), 1543, kelvor::platform::encode_handover("C:\\", {"k"})),
           LRESULT{1});
  CHECK_EQ(calls, 2);
}

TEST_CASE(later_start_hands_over_its_directory_and_command_line) {
  // A second handshake in this process finds the first one's receiver (on
  // this thread, so the message is delivered at once) and hands over.
  const std::string id = unique_identifier("later");
  Seen seen;
  auto first = SingleInstance::handshake(id, recorder(seen));
  REQUIRE(first->outcome() == HandshakeOutcome::First);
  Seen unused;
  auto later = SingleInstance::handshake(id, recorder(unused));
  CHECK(later->outcome() == HandshakeOutcome::HandedOver);
  CHECK(later->receiver() == nullptr);
  // The later start's own handler must stay silent; the handover reaches the first instance's
  // handler.
  CHECK_EQ(unused.calls, 0);
  REQUIRE(seen.calls == 1);

  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  CHECK_EQ(seen.cwd, narrow(cwd));
  int argc = 0;
  // Both starts share this process, so its own command line gives the expected arguments. The
  // array and its strings are one block, freed by a single LocalFree after the copies are made.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  REQUIRE(argv != nullptr);
  std::vector<std::string> expected;
  for (int i = 0; i < argc; ++i) expected.push_back(narrow(argv[i]));
  LocalFree(argv);
  CHECK_EQ(seen.args, expected);

  // The later instance's end leaves the first one's mutex alone.
  later.reset();
  CHECK(mutex_exists(single_instance_names(id).mutex));
  CHECK(!mutex_free_for_another_thread(single_instance_names(id).mutex));
}

TEST_CASE(mutex_without_receiver_gives_independent_instance) {
  const std::string id = unique_identifier("independent");
  const SingleInstanceNames names = single_instance_names(id);
  HANDLE created = nullptr;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Another thread holds the mutex, as a first instance still starting would.
  std::thread holder([&] {
    // Created and released on the same thread, because only the owning thread can release a mutex.
    created = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    SetEvent(ready);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(created);
    CloseHandle(created);
  });
  // Without this wait the handshake could run before the holder has the mutex and come out as
  // First.
  WaitForSingleObject(ready, INFINITE);
  {
    Seen seen;
    auto instance = SingleInstance::handshake(id, recorder(seen));
    CHECK(instance->outcome() == HandshakeOutcome::Independent);
    CHECK(instance->receiver() == nullptr);
    CHECK(FindWindowW(names.window_class.c_str(), names.window_title.c_str()) == nullptr);
  }
  CHECK(!mutex_free_for_another_thread(names.mutex));  // still the holder's
  // Must come before the join, since the holder waits without a timeout; the events are closed
  // only once it has finished with them.
  SetEvent(release);
  holder.join();
  CloseHandle(release);
  CloseHandle(ready);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_all(argc, argv); }
