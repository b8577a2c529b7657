// The window's web view: made from the engine's environment with every
// setting, script, filter and event of the shell, in one place, so that a
// web view made again after the engine died is the same as the first.
#pragma once

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

// Registers handler for one event of source; the registration lasts as long as the source.
template <class Handler, class Source, class Add, class Fn>
void subscribe(Source* source, Add add, REFIID iid, Fn fn) {
  EventRegistrationToken token{};
  (source->*add)(make_handler<Handler>(iid, std::move(fn)).get(), &token);
}

class WebViewSetup {
 public:
  explicit WebViewSetup(ShellWindow& window) : window_(window) {}
  WebViewSetup(const WebViewSetup&) = delete;
  WebViewSetup& operator=(const WebViewSetup&) = delete;

  // Makes the window's web view from the app's environment and waits for it;
  // set up completely before it returns, before any navigation.
  Status make();
  // The environment the web view came from (not owned).
  ICoreWebView2Environment* environment() const { return engine_; }
  // Once a page not the shell's own loads: the engine's own default background.
  void use_engine_background();
  bool painted() const { return painted_; }
  // The engine's memory target as the window is minimized or shown again.
  void ask_memory(bool minimized);

 private:
  Status set_up(const ComPtr<ICoreWebView2Controller>& controller, const ComPtr<ICoreWebView2>& core);
  ShellWindow& window_;
  ICoreWebView2Environment* engine_ = nullptr;
  bool painted_ = false;  // the configured background is done with
};

}  // namespace kelvor::platform::win32
