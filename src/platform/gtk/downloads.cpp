#include "platform/gtk/downloads.hpp"
#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "core/download_actions.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/connect.hpp"
#include "platform/gtk/engine_policy.hpp"

namespace kelvor::platform::gtk {

namespace {
enum ResponseId { kOpen = 1, kShowInFolder = 2 };

std::string download_folder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : g_get_home_dir();  // no download folder configured: the home folder
}

DownloadFailure failure_of(const GError* error) {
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
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus || !uri) {
    if (bus) g_object_unref(bus);
    if (dir_uri) open_uri(dir_uri.get());
    return;
  }
  const char* items[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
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
  g_object_unref(bus);
}

// Whether the system would run the file rather than show it, as its own type
// library judges the name and the first bytes. A file that cannot be read
// counts as one: there is nothing safe to open.
bool would_run(const std::string& path, const std::string& name) {
  const int fd = g_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return true;
  char head[16384];
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < 0) return true;
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head), static_cast<gsize>(n),
                                     &uncertain));
  return !type || g_content_type_can_be_executable(type.get());
}
}  // namespace

struct Downloads::Item {
  GObjectPtr<WebKitDownload> download;
  std::string name;
  std::string path;
  bool failed = false;
  bool done = false;
  bool executable = true;  // until the saved file says otherwise
  bool closed = false;     // the learner closed its notice; the download goes on
  std::string failure;
  GtkWidget* bar = nullptr;  // owned by the notices' box while shown
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* open_button = nullptr;
  GtkWidget* folder_button = nullptr;
  std::vector<SignalConnection> bar_signals;
  std::vector<SignalConnection> signals;

  DownloadOffer offer() const {
    return download_offer(failed ? DownloadStage::Failed : done ? DownloadStage::Saved : DownloadStage::Arriving,
                          executable);
  }

  // The notice as the download now stands.
  void update() {
    if (!bar) return;
    const std::string shown = name.empty() ? std::string("файл") : "«" + name + "»";
    std::string text;
    if (failed) {
      gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
      text = "Не удалось загрузить " + shown + ": " + failure;
      gtk_widget_hide(progress);
    } else if (done) {
      text = "Загружен файл " + shown;
      gtk_widget_hide(progress);
    } else {
      text = "Загрузка " + shown + "…";
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), webkit_download_get_estimated_progress(download.get()));
    }
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_set_tooltip_text(label, text.c_str());  // the whole of a shortened name
    const DownloadOffer can = offer();
    gtk_widget_set_visible(open_button, can.open);
    gtk_widget_set_visible(folder_button, can.show_in_folder);
  }

  void drop_notice() {
    bar_signals.clear();
    if (GtkWidget* b = std::exchange(bar, nullptr)) gtk_widget_destroy(b);
    label = progress = open_button = folder_button = nullptr;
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
    // The name is taken by creating the file, so two downloads never share one.
    for (;;) {
      const std::string name = download_file_name(suggested ? suggested : "", [&](const std::string& n) {
        GCharPtr p(g_build_filename(folder.c_str(), n.c_str(), nullptr));
        return g_file_test(p.get(), G_FILE_TEST_EXISTS);
      });
      GCharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
      const int fd = g_open(path.get(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) close(fd);
      item->name = name;
      item->path = path.get();
      break;
    }
    item->update();
    GCharPtr uri(g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(download, TRUE);  // the file we made for it
    webkit_download_set_destination(download, uri ? uri.get() : item->path.c_str());
    return TRUE;
  }

  static void received(WebKitDownload*, guint64, Downloads::Item* item) { item->update(); }
  static void failed(WebKitDownload*, GError* error, Downloads::Item* item) {
    item->failed = true;
    const DownloadFailure failure = failure_of(error);
    // The system's words about the disk help; the engine's about the network do not.
    item->failure = download_failure_text(
        failure, failure == DownloadFailure::Destination && error ? error->message : "");
    if (!item->path.empty()) g_unlink(item->path.c_str());  // a partial file is no use to anyone
    item->update();
  }
  static void finished(WebKitDownload*, Downloads::Item* item) {
    item->done = true;
    item->executable = would_run(item->path, item->name);
    item->update();
  }

  struct Response {
    Downloads* self;
    Downloads::Item* item;
  };
  static void response(GtkInfoBar*, int id, Response* r) {
    Downloads::Item* item = r->item;
    if (id == kOpen && item->offer().open) {
      GCharPtr uri(g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
      if (uri) open_uri(uri.get());
    } else if (id == kShowInFolder && item->offer().show_in_folder) {
      show_in_folder(item->path);
    } else if (id == GTK_RESPONSE_CLOSE) {
      Downloads* self = r->self;
      item->closed = true;
      item->drop_notice();  // r goes with the bar, once this signal has returned
      self->lay_out_notices();
    }
  }

  // The summary line closes every notice it stands for.
  static void summary_response(GtkInfoBar*, int id, Downloads* self) {
    if (id != GTK_RESPONSE_CLOSE) return;
    for (auto& item : self->items_) {
      if (!item->closed && !item->bar) item->closed = true;
    }
    self->lay_out_notices();
  }
};

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* box, Policy policy)
    : view_(view), box_(box), policy_(std::move(policy)) {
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
  const std::string judged = download_policy_uri(uri);
  // A blob: holds data of the page that made it and can go nowhere else.
  const bool keep = judged != uri ? policy_.keeps && policy_.keeps(judged) : policy_.decide && policy_.decide(uri);
  if (!keep) {
    webkit_download_cancel(download);
    return;
  }
  auto item = std::make_unique<Item>();
  Item* it = item.get();
  it->download = GObjectPtr<WebKitDownload>::retain(download);
  it->signals.push_back(connect_signal(download, "decide-destination", DownloadSignals::decide_destination, it));
  it->signals.push_back(connect_signal(download, "received-data", DownloadSignals::received, it));
  it->signals.push_back(connect_signal(download, "failed", DownloadSignals::failed, it));
  it->signals.push_back(connect_signal(download, "finished", DownloadSignals::finished, it));
  items_.push_back(std::move(item));
  lay_out_notices();
}

namespace {
// A label that never asks for more width than the window has: long names
// wrap anywhere and, past two lines, lose their middle.
GtkWidget* notice_label() {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_lines(GTK_LABEL(label), 2);
  gtk_label_set_width_chars(GTK_LABEL(label), 10);
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}
}  // namespace

void Downloads::lay_out_notices() {
  if (!notices_) {
    // Below the menu bar, above the page.
    notices_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(box_, notices_, FALSE, FALSE, 0);
    gtk_box_reorder_child(box_, notices_, 1);
    gtk_widget_show(notices_);
    summary_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(summary_), GTK_MESSAGE_INFO);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(summary_), TRUE);
    summary_label_ = notice_label();
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(summary_))), summary_label_, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(notices_), summary_, FALSE, FALSE, 0);
    signals_.push_back(connect_signal(summary_, "response", DownloadSignals::summary_response, this));
  }
  // The newest open ones are shown, newest on top; the summary line sums up the rest.
  std::size_t shown = 0, hidden = 0;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    Item& item = **it;
    if (item.closed) continue;
    if (shown < kShownDownloadNotices) {
      if (!item.bar) add_notice(item);
      gtk_box_reorder_child(GTK_BOX(notices_), item.bar, static_cast<int>(shown));
      ++shown;
    } else {
      item.drop_notice();
      ++hidden;
    }
  }
  const std::string summary = hidden_downloads_text(hidden);
  gtk_label_set_text(GTK_LABEL(summary_label_), summary.c_str());
  if (summary.empty()) {
    gtk_widget_hide(summary_);
  } else {
    gtk_widget_show_all(summary_);
  }
}

void Downloads::add_notice(Item& item) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  item.open_button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Открыть", kOpen);
  item.folder_button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Показать в папке", kShowInFolder);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  item.label = notice_label();
  item.progress = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(column), item.label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), item.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), column, TRUE, TRUE, 0);
  auto response = std::make_unique<DownloadSignals::Response>(DownloadSignals::Response{this, &item});
  item.bar_signals.push_back(connect_signal(bar, "response", DownloadSignals::response, response.get()));
  g_object_set_data_full(G_OBJECT(bar), "kelvor-response", response.release(),
                         [](gpointer p) { delete static_cast<DownloadSignals::Response*>(p); });
  gtk_box_pack_start(GTK_BOX(notices_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  item.bar = bar;
  item.update();  // hides what the download does not offer yet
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
