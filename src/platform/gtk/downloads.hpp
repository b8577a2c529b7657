// Downloads of one window: judged by the navigation policy as a navigation
// to them would be, saved under a name of their own in the user's download
// folder, shown in a non-modal notice inside the window (a few at a time).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class Downloads {
 public:
  struct Policy {
    // The navigation policy with its effects (the system opener among them):
    // true keeps the URL in the window.
    std::function<bool(const std::string& uri)> decide;
    // The same verdict without effects.
    std::function<bool(const std::string& uri)> keeps;
  };
  // The notice goes into `box` above the web view.
  Downloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* box, Policy policy);
  ~Downloads();

  // A page document the engine cannot show becomes a download (which the
  // policy then judges) instead of being dropped. True when it took it.
  bool take_undisplayable(WebKitPolicyDecision* decision);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  friend struct DownloadSignals;
  struct Item;
  void started(WebKitDownload* download);
  // Notices for the newest few open items, one summary line for the rest.
  void lay_out_notices();
  void add_notice(Item& item);

  WebKitWebView* view_;
  GtkBox* box_;
  GtkWidget* notices_ = nullptr;  // owned by box_, made with the first notice
  GtkWidget* summary_ = nullptr;  // owned by notices_
  GtkWidget* summary_label_ = nullptr;
  Policy policy_;
  std::vector<std::unique_ptr<Item>> items_;
  std::vector<SignalConnection> signals_;
};

// The context menu offers nothing that would open a second window.
void remove_new_window_entries(WebKitContextMenu* menu);

}  // namespace kelvor::platform::gtk
