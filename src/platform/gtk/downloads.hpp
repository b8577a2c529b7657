// Downloads of one window: kept or dropped and named by the shell's hooks,
// saved in the user's download folder, shown in non-modal notices inside
// the window (a few at a time).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class Downloads {
 public:
  // The notices go into `box` above the web view.
  Downloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* box, const WindowHooks& hooks);
  ~Downloads();

  // A page document the engine cannot show becomes a download (which the
  // policy then judges) instead of being dropped. True when it took it.
  bool take_undisplayable(WebKitPolicyDecision* decision);
  // Notes whether a click made a navigation, for a download it becomes.
  void note_decision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  friend struct DownloadSignals;
  struct Item;
  struct Held;
  void started(WebKitDownload* download);
  // Who started the download, as far as the engine has told.
  DownloadStart start_of(WebKitDownload* download);
  void keep(GObjectPtr<WebKitDownload> download, const char* suggested, bool destination_asked);
  void answered(bool yes);
  // Notices for the newest few open items, one summary line for the rest.
  void lay_out_notices();
  void add_notice(Item& item);
  bool holds_focus(GtkWidget* notice) const;
  void give_focus_to_page();

  WebKitWebView* view_;
  GtkBox* box_;
  GtkWidget* notices_ = nullptr;  // owned by box_, made with the first notice
  GtkWidget* summary_ = nullptr;  // owned by notices_
  GtkWidget* summary_label_ = nullptr;
  const WindowHooks& hooks_;
  std::vector<std::unique_ptr<Item>> items_;
  // Downloads waiting for the learner's answer to the download question.
  std::vector<std::unique_ptr<Held>> held_;
  // The window's document: each main-frame load is a new one.
  std::uint64_t page_ = 1;
  // The engine's latest navigation decisions, by URL: whether a click made
  // them. A download of that URL is judged by them.
  struct Navigation {
    std::string uri;
    bool user_gesture = false;
  };
  std::vector<Navigation> navigations_;
  // The link of the latest context menu, which may download it.
  std::string menu_link_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<SignalConnection> signals_;
};

// The context menu offers nothing that would open a second window.
void remove_new_window_entries(WebKitContextMenu* menu);

}  // namespace kelvor::platform::gtk
