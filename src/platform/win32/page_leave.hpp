// Closing the window asks the page first, as leaving it would: the page's
// beforeunload, with the shell's question in place of the engine's.
#pragma once

#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class PageLeave {
 public:
  explicit PageLeave(ShellWindow& window) : window_(window) {}
  PageLeave(const PageLeave&) = delete;
  PageLeave& operator=(const PageLeave&) = delete;

  // On a request to close: true when the page is asked first (or is being
  // asked); the window closes by itself once the page lets the user go.
  bool ask_page_before_closing();
  // A navigation starts: true when it was the leave's, and it was taken.
  bool take_navigation(const wchar_t* uri, ICoreWebView2NavigationStartingEventArgs* args);
  // The page's beforeunload asks: the question is up, the user answers it.
  void page_asks();
  // The user's answer to the leave question, as the page gets it.
  void answered(bool leave);
  // The leave timer ran out, or the page cannot answer any more.
  void timed_out();
  bool leaving() const { return leaving_; }
  bool let_go_done() const { return let_go_; }
  // The page let the user go (or cannot answer): the window closes.
  void let_go();

 private:
  ShellWindow& window_;
  bool leaving_ = false;  // the leave navigation asked the page
  bool let_go_ = false;   // the page let the window close
};

}  // namespace kelvor::platform::win32
