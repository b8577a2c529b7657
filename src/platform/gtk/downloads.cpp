#include "platform/gtk/downloads.hpp"
#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <optional>

#include "platform/gtk/compat.hpp"
#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

namespace {
enum ResponseId { kOpen = 1, kShowInFolder = 2 };
// A name the shell found free but another program took before the file was
// made is looked for again, this many times at most.
constexpr int kCreateAttempts = 3;

std::string download_folder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : g_get_home_dir();  // no download folder configured: the home folder
}

DownloadFailure failure_of(const GError* error) {
  if (!error) return DownloadFailure::Other;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK)) return DownloadFailure::Network;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) return DownloadFailure::Destination;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return DownloadFailure::Cancelled;
  return DownloadFailure::Other;
}

void open_uri(const std::string& uri) {
  GErrorOut error;
  (void)g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out());
}

// The desktop's file manager selects the file; without one, the folder opens.
void show_in_folder(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  GCharPtr dir_uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus || !uri) {
    if (dir_uri) open_uri(dir_uri.get());
    return;
  }
  const char* items[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GCharPtr folder(static_cast<char*>(data));
        GErrorOut error;
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())) {
          g_variant_unref(reply);
        } else if (folder) {
          open_uri(folder.get());
        }
      },
      dir_uri.release());
}
}  // namespace

struct Downloads::Item {
  const WindowHooks* hooks = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::string name;
  std::string path;
  bool failed = false;
  bool done = false;
  DownloadFailure failure = DownloadFailure::Other;
  std::string failure_detail;
  GtkWidget* bar = nullptr;  // owned by the box
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  std::vector<SignalConnection> signals;

  // The notice as the download now stands.
  void update() {
    if (!bar) return;
    const DownloadStage stage = failed ? DownloadStage::Failed : done ? DownloadStage::Done : DownloadStage::Receiving;
    const std::string text =
        hooks->download_notice ? hooks->download_notice(DownloadStatus{stage, name, failure, failure_detail}) : name;
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    if (failed) {
      gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
      gtk_widget_hide(progress);
    } else if (done) {
      gtk_widget_hide(progress);
      gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), kOpen, TRUE);
      gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), kShowInFolder, TRUE);
      gtk_widget_show(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
    } else {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), webkit_download_get_estimated_progress(download.get()));
    }
  }
};


struct DownloadSignals {
  static void started(WebKitWebContext*, WebKitDownload* download, Downloads* self) { self->started(download); }

  static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                               Downloads*) {
    remove_new_window_entries(menu);
    return FALSE;
  }

  static gboolean decide_destination(WebKitDownload* download, const char* suggested, Downloads::Item* item) {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    // Any entry is taken, a dangling link too: the file is made where the
    // name stands, never through a link.
    const NameTaken taken = [&folder](const std::string& n) {
      GCharPtr p(g_build_filename(folder.c_str(), n.c_str(), nullptr));
      GStatBuf st;
      return g_lstat(p.get(), &st) == 0;
    };
    // The name is taken by creating the file, so two downloads never share one.
    const auto& name_for = item->hooks->download_file_name;
    for (int attempt = 0; name_for && attempt < kCreateAttempts; ++attempt) {
      const std::optional<std::string> name = name_for(suggested ? suggested : "", taken);
      if (!name) break;
      GCharPtr path(g_build_filename(folder.c_str(), name->c_str(), nullptr));
      const int fd = g_open(path.get(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) close(fd);
      item->name = *name;
      item->path = path.get();
      break;
    }
    if (item->path.empty()) {  // no free name: nothing is written
      item->failed = true;
      item->failure = DownloadFailure::NoFreeName;
      item->update();
      webkit_download_cancel(download);
      return TRUE;
    }
    item->update();
    GCharPtr uri(g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(download, TRUE);  // the file we made for it
    webkit_download_set_destination(download, uri ? uri.get() : item->path.c_str());
    return TRUE;
  }

  static void received(WebKitDownload*, guint64, Downloads::Item* item) { item->update(); }
  static void failed(WebKitDownload*, GError* error, Downloads::Item* item) {
    if (item->failed) return;  // cancelled for a reason of the shell's, already shown
    item->failed = true;
    item->failure = failure_of(error);
    // The system's words about the disk help; the engine's about the network do not.
    if (item->failure == DownloadFailure::Destination && error) item->failure_detail = error->message;
    if (!item->path.empty()) g_unlink(item->path.c_str());  // a partial file is no use to anyone
    item->update();
  }
  static void finished(WebKitDownload*, Downloads::Item* item) {
    item->done = true;
    item->update();
  }

  static void response(GtkInfoBar* bar, int id, Downloads::Item* item) {
    if (id == kOpen) {
      GCharPtr uri(g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
      if (uri) open_uri(uri.get());
    } else if (id == kShowInFolder) {
      show_in_folder(item->path);
    } else if (id == GTK_RESPONSE_CLOSE) {
      item->bar = nullptr;  // the download goes on without its notice
      gtk_widget_destroy(GTK_WIDGET(bar));
    }
  }
};

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* box, const WindowHooks& hooks)
    : view_(view), box_(box), hooks_(hooks) {
  signals_.push_back(connect_signal(context, "download-started", DownloadSignals::started, this));
  signals_.push_back(connect_signal(view, "context-menu", DownloadSignals::context_menu, this));
}

Downloads::~Downloads() = default;

bool Downloads::take_undisplayable(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!compat::is_main_frame_main_resource(response) || webkit_response_policy_decision_is_mime_type_supported(response)) {
    return false;
  }
  webkit_policy_decision_download(decision);
  return true;
}

void Downloads::started(WebKitDownload* download) {
  if (webkit_download_get_web_view(download) != view_) return;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (!hooks_.download_started || !hooks_.download_started(uri)) {
    webkit_download_cancel(download);
    return;
  }
  auto item = std::make_unique<Item>();
  Item* it = item.get();
  it->hooks = &hooks_;
  it->download = GObjectPtr<WebKitDownload>::retain(download);
  it->signals.push_back(connect_signal(download, "decide-destination", DownloadSignals::decide_destination, it));
  it->signals.push_back(connect_signal(download, "received-data", DownloadSignals::received, it));
  it->signals.push_back(connect_signal(download, "failed", DownloadSignals::failed, it));
  it->signals.push_back(connect_signal(download, "finished", DownloadSignals::finished, it));
  items_.push_back(std::move(item));
  show(*it);
}

void Downloads::show(Item& item) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Открыть", kOpen);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Показать в папке", kShowInFolder);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  item.label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(item.label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(item.label), TRUE);
  item.progress = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(column), item.label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), item.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), column, TRUE, TRUE, 0);
  item.signals.push_back(connect_signal(bar, "response", DownloadSignals::response, &item));
  // Below the menu bar, above the page; the newest on top.
  gtk_box_pack_start(box_, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(box_, bar, 1);
  gtk_widget_show_all(bar);
  gtk_widget_hide(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));  // until the file is there
  item.bar = bar;
  item.update();
}

void remove_new_window_entries(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        webkit_context_menu_remove(menu, entry);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
}

}  // namespace kelvor::platform::gtk
