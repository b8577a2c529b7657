// The single-instance facility on Windows: one running instance at a time.
//
// The first instance holds a named mutex (identifier + "-sim") and an
// invisible receiver window (class identifier + "-sic", title identifier +
// "-siw"). A later instance finds that window, sends it its working directory
// and command line in one WM_COPYDATA message (see core/handover.hpp) and
// ends with status 0. Everything runs on the thread that starts the facility,
// the UI thread; the handler runs there, from that thread's message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/config.hpp"

namespace kelvor::platform::windows {

// Called in the first instance for every handover: the later instance's
// arguments (program path first) and working directory, as UTF-8.
using HandoverHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

struct SingleInstanceNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view app_identifier);

enum class HandshakeOutcome {
  First,        // this process holds the mutex and (normally) the receiver window
  HandedOver,   // a running instance got this process's handover: end with status 0
  Independent,  // the mutex exists but no receiver yet (or any more): carry on alone
};

class SingleInstance {
 public:
  // Runs the handshake for app_identifier. The handler is kept only when this
  // is the first instance; the receiver window belongs to the calling thread.
  static std::unique_ptr<SingleInstance> handshake(std::string_view app_identifier,
                                                   HandoverHandler handler);
  // Destroys the receiver window, releases and closes the mutex.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  HandshakeOutcome outcome() const { return outcome_; }
  HWND receiver() const { return receiver_; }  // nullptr unless First

 private:
  SingleInstance() = default;
  static LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool create_receiver(const SingleInstanceNames& names);
  LRESULT on_copy_data(const COPYDATASTRUCT& data);

  HandshakeOutcome outcome_ = HandshakeOutcome::Independent;
  HANDLE mutex_ = nullptr;
  bool owns_mutex_ = false;
  HWND receiver_ = nullptr;
  ATOM window_class_ = 0;
  HandoverHandler handler_;
};

// The facility's start as the application builder runs it: the handshake (with
// the configured identifier unless told otherwise); a later instance that
// handed over ends here, at once, with exit status 0. Keep the result for the
// life of the application.
std::unique_ptr<SingleInstance> start_single_instance(
    HandoverHandler handler, std::string_view app_identifier = config::APP_IDENTIFIER);

}  // namespace kelvor::platform::windows
