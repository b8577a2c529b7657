// Ctrl+F: a find bar above the page (next, previous, count; Escape closes).
// Ctrl+P: the page through the system's print dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class FindBar {
 public:
  // The bar goes into `box` below the menu bar.
  FindBar(GtkWindow* window, GtkBox* box, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

 private:
  friend struct FindSignals;
  void open();
  void close();
  void search();

  GtkWindow* window_;
  WebKitWebView* view_;
  GtkWidget* bar_ = nullptr;    // owned by the box
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  GObjectPtr<GtkAccelGroup> keys_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
