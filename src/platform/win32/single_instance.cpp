// The single-instance facility on Windows: the named mutex, the receiver
// window and the handover a later start sends it.

#include "platform/win32/single_instance.hpp"

#include <shellapi.h>

#include <string_view>
#include <utility>

#include "platform/handover.hpp"
#include "platform/win32/text.hpp"

namespace kelvor::platform::windows {
namespace {

// A plain top-level window, since FindWindowW does not find message-only ones. It is created
// without WS_VISIBLE, and these styles keep it off the taskbar and from taking activation.
constexpr DWORD kReceiverExStyle =
    WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE;
constexpr DWORD kReceiverStyle = WS_POPUP;

// Empty on failure. The first call counts the terminating null, the second does not: for C:\dir
// they give 7 and 6. A second result of 7 or more means the directory changed to a longer one in
// between, and the buffer was not filled.
std::u16string current_directory() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  DWORD written = GetCurrentDirectoryW(needed, buffer.data());
  if (written == 0 || written >= needed) return {};
  buffer.resize(written);
  return to_u16(buffer);
}

// The first element is the program's own name. The whole array is one allocation, so a single
// LocalFree releases it after the strings are converted.
std::vector<std::u16string> command_line_arguments() {
  std::vector<std::u16string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_u16(argv[i]));
  LocalFree(argv);
  return args;
}

// Sends this process's handover to the receiver and waits for it, at most
// kHandoverTimeoutMs; what the receiver answers does not matter.
void send_handover(HWND receiver) {
  DWORD owner = 0;
  GetWindowThreadProcessId(receiver, &owner);
  // Lets the first instance bring its window forward. This comes before the send because the
  // receiver's handler already runs during it.
  if (owner != 0) AllowSetForegroundWindow(owner);

  std::string payload = encode_handover(current_directory(), command_line_arguments());
  COPYDATASTRUCT data{};
  data.dwData = kHandoverType;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  // The system carries the payload across processes only for the length of this call, so the
  // string has to outlive it.
  SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                      kHandoverTimeoutMs, &answer);
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view app_identifier) {
  std::wstring base = widen(app_identifier);
  return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

std::unique_ptr<SingleInstance> SingleInstance::handshake(std::string_view app_identifier,
                                                          HandoverHandler handler) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  SingleInstanceNames names = single_instance_names(app_identifier);

  // Cleared so that an older error code is not taken for the mutex's own.
  SetLastError(ERROR_SUCCESS);
  // Initial ownership is granted only to the call that creates the mutex, hence owns_mutex_ is set
  // on that path alone.
  self->mutex_ = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  DWORD error = GetLastError();
  // A mutex of that name that this process may not open exists all the same.
  bool existed = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
  if (self->mutex_ != nullptr && !existed) {
    self->owns_mutex_ = true;
    self->outcome_ = HandshakeOutcome::First;
    self->handler_ = std::move(handler);
    // The result is not needed: without a receiver this is still the first instance, and later
    // starts find no window and run independently.
    self->create_receiver(names);
    return self;
  }
  // A later start drops its handle at once. Kept open, it would hold the name alive after the
  // first instance ended, and new starts would find a mutex with no receiver.
  if (self->mutex_ != nullptr) {
    CloseHandle(self->mutex_);
    self->mutex_ = nullptr;
  }
  if (!existed) return self;  // no mutex at all: an independent instance

  HWND receiver = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  if (receiver == nullptr) return self;  // still starting or already ending
  send_handover(receiver);
  self->outcome_ = HandshakeOutcome::HandedOver;
  return self;
}

// On failure, whatever was already made stays in the members for the destructor to release.
bool SingleInstance::create_receiver(const SingleInstanceNames& names) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &SingleInstance::receiver_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = names.window_class.c_str();
  window_class_ = RegisterClassExW(&window_class);
  if (window_class_ == 0) return false;
  receiver_ = CreateWindowExW(kReceiverExStyle, names.window_class.c_str(),
                              names.window_title.c_str(), kReceiverStyle, 0, 0, 0, 0, nullptr,
                              nullptr, module, this);
  return receiver_ != nullptr;
}

LRESULT CALLBACK SingleInstance::receiver_proc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  // Sent while CreateWindowExW still runs, this stores the object for later messages. It then goes
  // on to DefWindowProcW, whose TRUE lets the creation continue.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && lparam != 0) {
      return self->on_copy_data(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    }
    return FALSE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT SingleInstance::on_copy_data(const COPYDATASTRUCT& data) {
  // dwData is 64 bits wide in a 64-bit build; without this check 0x100000001 would be cut to type
  // 1 below.
  if (data.dwData > 0xFFFFFFFFu) return FALSE;
  std::string_view payload;
  if (data.cbData != 0 && data.lpData != nullptr) {
    payload = {static_cast<const char*>(data.lpData), data.cbData};
  }
  // Nothing for any other type, nor for a payload the codec refuses.
  auto handover = decode_handover(static_cast<std::uint32_t>(data.dwData), payload);
  if (!handover) return FALSE;
  // The sender is blocked meanwhile, so a slow handler delays the later start up to its timeout.
  if (handler_) {
    try {
      handler_(handover->args, handover->cwd);
    } catch (...) {
      // The handler's failures are dropped: nothing may leave a window procedure.
    }
  }
  return TRUE;
}

SingleInstance::~SingleInstance() {
  // The window goes before its class, which cannot be unregistered while a window uses it. Both
  // DestroyWindow and ReleaseMutex work only on the thread that ran the handshake.
  if (receiver_ != nullptr) DestroyWindow(receiver_);
  if (window_class_ != 0) {
    UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class_)),
                     GetModuleHandleW(nullptr));
  }
  if (mutex_ != nullptr) {
    if (owns_mutex_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

std::unique_ptr<SingleInstance> start_single_instance(HandoverHandler handler,
                                                      std::string_view app_identifier) {
  auto instance = SingleInstance::handshake(app_identifier, std::move(handler));
  // A start that handed over ends here and never returns to the caller. Otherwise the caller must
  // keep the returned object, as its destruction gives up the mutex and the receiver.
  if (instance->outcome() == HandshakeOutcome::HandedOver) ExitProcess(0);
  return instance;
}

}  // namespace kelvor::platform::windows
