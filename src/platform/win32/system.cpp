// The seam's operating-system services on Windows: the application-data
// folders, whole-file reads, atomic replacement and a thread of a given stack.

#include "platform/win32/system.hpp"

#include <windows.h>
// After windows.h: the known-folder ids are defined here, not only declared.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>
#include <system_error>

#include "kelvor/config.hpp"
#include "platform/replacement_files.hpp"

namespace kelvor::platform::windows {
namespace {

Error os_error(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return fail(std::string(what) + " " + path.string() + ": " +
              std::system_category().message(static_cast<int>(code)));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  // Both values are needed: CreateFileW reports failure with INVALID_HANDLE_VALUE, CreateThread
  // with null.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    // The member is cleared before the result is known, so a later close or the destructor does
    // not close the same handle twice.
    return CloseHandle(std::exchange(h_, nullptr)) != FALSE;
  }

 private:
  HANDLE h_;
};

// The known folder; empty when the system cannot tell it.
std::filesystem::path known_folder(REFKNOWNFOLDERID known) {
  PWSTR folder = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(known, KF_FLAG_DEFAULT, nullptr, &folder)) && folder != nullptr) {
    base = folder;
  }
  CoTaskMemFree(folder);
  return base;
}

// The known folder joined with the application identifier; empty when the
// system cannot tell the folder.
std::filesystem::path application_folder(REFKNOWNFOLDERID known) {
  const std::filesystem::path base = known_folder(known);
  if (base.empty()) return {};
  return base / std::filesystem::path(std::u8string(config::APP_IDENTIFIER.begin(),
                                                    config::APP_IDENTIFIER.end()));
}

// Whether a process of this number runs, other than this one.
bool another_process_runs(std::uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFu || pid == GetCurrentProcessId()) return false;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // A process the user may not look into runs all the same.
  if (!process.valid()) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

}  // namespace

std::filesystem::path WindowsSystem::config_directory() {
  return application_folder(FOLDERID_RoamingAppData);
}

std::filesystem::path local_data_directory() { return application_folder(FOLDERID_LocalAppData); }

std::filesystem::path downloads_directory() { return known_folder(FOLDERID_Downloads); }

std::optional<std::string> WindowsSystem::read_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // A folder does not open without backup semantics; a pipe or a device
  // opens but is no disk file.
  Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandle(handle.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle.get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, got);
    if (text.size() > max_bytes) return std::nullopt;  // it grew since
  }
}

Status WindowsSystem::replace_file(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path dir = file.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());

  // What saves cut short left; this process's own number counts as ended,
  // since a later process may be given the number of one that died.
  for (const auto& path : leftover_replacements(file, another_process_runs)) DeleteFileW(path.c_str());
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  // A name of this process's own, so that two writers never share a file.
  for (int attempt = 0; raw == INVALID_HANDLE_VALUE; ++attempt) {
    temp = file;
    temp += replacement_suffix(GetCurrentProcessId(), counter++);
    raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    const DWORD error = GetLastError();
    if (raw == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || attempt == 100)) {
      return os_error("cannot create", temp, error);
    }
  }
  Handle handle(raw);
  DWORD error = 0;
  while (!text.empty() && error == 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(handle.get(), text.data(), chunk, &written, nullptr)) {
      error = GetLastError();
    } else if (written == 0) {
      error = ERROR_WRITE_FAULT;
    } else {
      text.remove_prefix(written);
    }
  }
  if (error == 0 && !FlushFileBuffers(handle.get())) error = GetLastError();
  if (!handle.close() && error == 0) error = GetLastError();
  if (error == 0 && !MoveFileExW(temp.c_str(), file.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(temp.c_str());
    return os_error("cannot write", file, error);
  }
  return {};
}

Status WindowsSystem::run_on_thread(std::size_t stack_bytes, std::function<void()> job) {
  const auto body = [](LPVOID arg) -> DWORD {
    (*static_cast<std::function<void()>*>(arg))();
    return 0;
  };
  // The flag makes stack_bytes the reserved size; without it the value would be the amount
  // committed at the start.
  Handle thread(CreateThread(nullptr, stack_bytes, body, &job, STACK_SIZE_PARAM_IS_A_RESERVATION,
                             nullptr));
  if (!thread.valid()) return fail("cannot create a thread");
  // The wait keeps job, which the thread uses by address, alive until it ends. No window messages
  // are handled meanwhile, so the job must not depend on the calling thread.
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace kelvor::platform::windows
