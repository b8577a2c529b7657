// A main-frame load that failed: the engine's status in the seam's words,
// and the page the shell answers with shown in its place. The shell's own
// pages shown so are documents of their own, not pages the policy judges.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class LoadFailures {
 public:
  explicit LoadFailures(ShellWindow& window) : window_(window) {}
  LoadFailures(const LoadFailures&) = delete;
  LoadFailures& operator=(const LoadFailures&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  // A kept page did not load whole (`http`: the server's answer, 0 for none):
  // the shell's notice in its place, if it has one. An aborted load without
  // an answer waits a moment: the engine tells of the download it became
  // only after it completed it.
  void failed(const Url& url, COREWEBVIEW2_WEB_ERROR_STATUS status, int http);
  // A kept navigation starts; a download starts.
  void navigation_started();
  void download_started();
  // The moment for a download is over.
  void settle();
  // Shows one of the shell's own documents in the web view.
  void show_page(const std::string& html);
  // A navigation starts: true when it is the shell's document's.
  bool take_notice_navigation();
  // The engine died: the document asked of it never comes.
  void engine_gone() {
    notice_pending_ = false;
    aborted_.reset();
  }

 private:
  void judge(const std::string& uri, const LoadOutcome& outcome);
  ShellWindow& window_;
  bool download_ = false;  // a download started since the last kept navigation did
  struct Aborted {
    std::string uri;
    LoadOutcome outcome;
  };
  std::optional<Aborted> aborted_;
  bool notice_pending_ = false;  // the next navigation is the shell's notice document
};

}  // namespace kelvor::platform::win32
