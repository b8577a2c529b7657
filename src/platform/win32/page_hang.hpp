// A page whose render process stops answering: the engine's word goes to the
// shell's rule, and its question, its reload and its checks are carried out.
#pragma once

#include <windows.h>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class PageHang {
 public:
  explicit PageHang(ShellWindow& window) : window_(window) {}
  PageHang(const PageHang&) = delete;
  PageHang& operator=(const PageHang&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  // The time a step asked for came.
  void check() { tell(HangEvent::Check); }
  // The main frame's process ended: true when the learner's reload ended it,
  // and the page then loads anew (it is no crash).
  bool process_ended();
  // The engine died: its page with it.
  void engine_gone();

 private:
  friend struct HangEvents;
  void tell(HangEvent event);
  void apply(const HangStep& step);
  // Asks the page to run a script: its completion says the page answers again.
  void probe();
  void end_render_process();
  ShellWindow& window_;
  bool probing_ = false;
  bool ending_ = false;     // the hung process is being ended for a reload
  HWND question_ = nullptr;  // the question while it is up
  unsigned asked_ = 0;       // the question whose answer counts
};

}  // namespace kelvor::platform::win32
