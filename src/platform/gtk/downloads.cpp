// Downloads of one window on WebKitGTK: named by the shell's hooks, saved in
// the download folder, shown in notices inside the window.

#include "platform/gtk/downloads.hpp"
#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/compat.hpp"
#include "platform/gtk/connect.hpp"
#include "platform/gtk/keyboard_focus.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
enum ResponseId { kOpen = 1, kShowInFolder = 2 };

// A name the shell found free but another program took before the file was
// made is looked for again, this many times at most.
constexpr int kCreateAttempts = 3;

// The engine writes the file under its name and this until it is whole.
constexpr const char* kPartialSuffix = ".wkdownload";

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

// Whether the system would run the file rather than show it, as its own type
// library judges the name and the first bytes. A file that cannot be read
// counts as one: there is nothing safe to open.
bool would_run(const std::string& path, const std::string& name) {
  const posix::UniqueFd fd(g_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd) return true;
  char head[16384];
  const ssize_t n = read(fd.get(), head, sizeof head);
  if (n < 0) return true;
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head), static_cast<gsize>(n),
                                     &uncertain));
  if (!type) return true;
  // The library calls every text runnable, since scripts are text. Its own
  // type tree names the scripts (shell, Python, Perl… derive from the
  // executables); other text runs only by its "#!" line or as a launcher.
  if (g_content_type_is_a(type.get(), "text/plain") && !g_content_type_is_a(type.get(), "application/x-executable")) {
    return (n >= 2 && head[0] == '#' && head[1] == '!') || g_content_type_is_a(type.get(), "application/x-desktop");
  }
  // Windows programs have a runner of their own on many desktops.
  return g_content_type_can_be_executable(type.get()) ||
         g_content_type_is_a(type.get(), "application/x-ms-dos-executable") ||
         g_content_type_is_a(type.get(), "application/x-msi");
}
}  // namespace

struct Downloads::Item {
  const WindowHooks* hooks = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::string name;
  std::string path;
  bool failed = false;
  bool done = false;
  bool executable = true;  // until the saved file says otherwise
  bool closed = false;     // the learner closed its notice; the download goes on
  DownloadFailure failure = DownloadFailure::Other;
  std::string failure_detail;
  GtkWidget* bar = nullptr;  // owned by the notices' box while shown
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* open_button = nullptr;
  GtkWidget* folder_button = nullptr;
  std::vector<SignalConnection> bar_signals;
  std::vector<SignalConnection> signals;

  DownloadNotice notice() const {
    const DownloadStage stage = failed ? DownloadStage::Failed : done ? DownloadStage::Done : DownloadStage::Receiving;
    const DownloadStatus status{stage, name, failure, failure_detail, executable};
    return hooks->download_notice ? hooks->download_notice(status) : DownloadNotice{name};
  }

  // The notice as the download now stands.
  void update() {
    if (!bar) return;
    if (failed) {
      gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
      gtk_widget_hide(progress);
    } else if (done) {
      gtk_widget_hide(progress);
    } else {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), webkit_download_get_estimated_progress(download.get()));
    }
    const DownloadNotice now = notice();
    gtk_label_set_text(GTK_LABEL(label), now.text.c_str());
    gtk_widget_set_tooltip_text(label, now.text.c_str());  // the whole of a shortened name
    set_accessible_name(bar, now.text.c_str());
    gtk_widget_set_visible(open_button, now.open);
    gtk_widget_set_visible(folder_button, now.show_in_folder);
  }

  void drop_notice() {
    bar_signals.clear();
    if (GtkWidget* b = std::exchange(bar, nullptr)) gtk_widget_destroy(b);
    label = progress = open_button = folder_button = nullptr;
  }
};


// A download held for the learner's answer; its destination waits too.
struct Downloads::Held {
  GObjectPtr<WebKitDownload> download;
  std::string suggested;
  bool destination_asked = false;
  std::vector<SignalConnection> signals;
};

struct DownloadSignals {
  static void started(WebKitWebContext*, WebKitDownload* download, Downloads* self) { self->started(download); }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                Downloads* self) {
    self->note_decision(decision, type);
    return FALSE;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, Downloads* self) {
    if (event == WEBKIT_LOAD_COMMITTED) ++self->page_;
  }

  // The learner's own input reaching the page; the engine gets it all the same.
  static gboolean page_input(GtkWidget*, GdkEvent* event, Downloads* self) {
    const bool later_touch = event->type == GDK_TOUCH_UPDATE || event->type == GDK_TOUCH_END ||
                             event->type == GDK_TOUCH_CANCEL;  // a touch counts once, as it begins
    if (!later_touch && self->hooks_.page_input) {
      self->hooks_.page_input(self->page_);
    }
    return FALSE;
  }

  // The engine waits for the destination until the answer.
  static gboolean hold_destination(WebKitDownload*, const char* suggested, Downloads::Held* held) {
    held->suggested = suggested ? suggested : "";
    held->destination_asked = true;
    return TRUE;
  }

  static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                               Downloads* self) {
    remove_new_window_entries(menu);
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    self->menu_link_ = link ? link : "";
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
      const std::optional<std::string> name = name_for(suggested ? suggested : "", kPartialSuffix, taken);
      if (!name) break;
      GCharPtr path(g_build_filename(folder.c_str(), name->c_str(), nullptr));
      const posix::UniqueFd fd(g_open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!fd && errno == EEXIST) continue;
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
    item->executable = would_run(item->path, item->name);
    item->update();
  }

  struct Response {
    Downloads* self;
    Downloads::Item* item;
  };
  static void response(GtkInfoBar*, int id, Response* r) {
    Downloads::Item* item = r->item;
    if (id == kOpen && item->notice().open) {
      GCharPtr uri(g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
      if (uri) open_uri(uri.get());
    } else if (id == kShowInFolder && item->notice().show_in_folder) {
      show_in_folder(item->path);
    } else if (id == GTK_RESPONSE_CLOSE || id == GTK_RESPONSE_CANCEL) {  // Escape answers CANCEL
      Downloads* self = r->self;
      const bool had_focus = self->holds_focus(item->bar);
      item->closed = true;
      item->drop_notice();  // r goes with the bar, once this signal has returned
      self->lay_out_notices();
      if (had_focus) self->give_focus_to_page();
    }
  }

  // The summary line closes every notice it stands for.
  static void summary_response(GtkInfoBar*, int id, Downloads* self) {
    if (id != GTK_RESPONSE_CLOSE && id != GTK_RESPONSE_CANCEL) return;
    const bool had_focus = self->holds_focus(self->summary_);
    for (auto& item : self->items_) {
      if (!item->closed && !item->bar) item->closed = true;
    }
    self->lay_out_notices();
    if (had_focus) self->give_focus_to_page();
  }
};

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* box, const WindowHooks& hooks)
    : view_(view), box_(box), hooks_(hooks) {
  signals_.push_back(connect_signal(context, "download-started", DownloadSignals::started, this));
  signals_.push_back(connect_signal(view, "context-menu", DownloadSignals::context_menu, this));
  signals_.push_back(connect_signal(view, "decide-policy", DownloadSignals::decide_policy, this));
  signals_.push_back(connect_signal(view, "load-changed", DownloadSignals::load_changed, this));
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
    signals_.push_back(connect_signal(view, input, DownloadSignals::page_input, this));
  }
}

// A held download waits for a destination that no one is left to give.
Downloads::~Downloads() {
  for (auto& held : held_) webkit_download_cancel(held->download.get());
}

bool Downloads::take_undisplayable(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!compat::is_main_frame_main_resource(response) || webkit_response_policy_decision_is_mime_type_supported(response)) {
    return false;
  }
  webkit_policy_decision_download(decision);
  return true;
}

namespace {
constexpr std::size_t kNotedNavigations = 16;

std::string header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}
}  // namespace

void Downloads::note_decision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  navigations_.push_back({uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (navigations_.size() > kNotedNavigations) navigations_.erase(navigations_.begin());
}

DownloadStart Downloads::start_of(WebKitDownload* download) {
  DownloadStart start;
  WebKitURIRequest* request = webkit_download_get_request(download);
  start.uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const char* page = webkit_web_view_get_uri(view_);
  start.page_uri = page ? page : "";
  start.page = page_;
  // The engine names the document that started a download only in the
  // request's Referer; the click, in the navigation decision that led to it.
  start.initiator = header(request, "Referer");
  // "Download Linked File" of the shell's menu: the engine sends it without
  // a Referer, on the learner's choice for the page.
  if (start.initiator.empty() && !menu_link_.empty() && start.uri == menu_link_) {
    menu_link_.clear();
    start.initiator = start.page_uri;
    start.user_gesture = true;
    return start;
  }
  for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
    if (it->uri != start.uri) continue;
    start.user_gesture = it->user_gesture;
    break;
  }
  return start;
}

void Downloads::started(WebKitDownload* download) {
  if (webkit_download_get_web_view(download) != view_) return;
  const DownloadAnswer answer =
      hooks_.download_started ? hooks_.download_started(start_of(download)) : DownloadAnswer{};
  switch (answer.action) {
    case DownloadAction::Save:
      keep(GObjectPtr<WebKitDownload>::retain(download), nullptr, false);
      return;
    case DownloadAction::Cancel:
      webkit_download_cancel(download);
      return;
    case DownloadAction::Ask:
    case DownloadAction::Hold:
      break;
  }
  auto held = std::make_unique<Held>();
  held->download = GObjectPtr<WebKitDownload>::retain(download);
  held->signals.push_back(connect_signal(download, "decide-destination", DownloadSignals::hold_destination, held.get()));
  held_.push_back(std::move(held));
  if (answer.action != DownloadAction::Ask) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(box_));
  ask(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, answer.question,
      [this, alive = std::weak_ptr<bool>(alive_)](bool yes) {
        if (alive.lock()) answered(yes);
      });
}

void Downloads::answered(bool yes) {
  if (hooks_.automatic_downloads_answered) hooks_.automatic_downloads_answered(yes);
  std::vector<std::unique_ptr<Held>> held = std::move(held_);
  held_.clear();
  for (auto& h : held) {
    h->signals.clear();
    if (!yes) {
      webkit_download_cancel(h->download.get());
      continue;
    }
    keep(std::move(h->download), h->destination_asked ? h->suggested.c_str() : nullptr, h->destination_asked);
  }
}

void Downloads::keep(GObjectPtr<WebKitDownload> download, const char* suggested, bool destination_asked) {
  auto item = std::make_unique<Item>();
  Item* it = item.get();
  it->hooks = &hooks_;
  it->download = std::move(download);
  WebKitDownload* d = it->download.get();
  it->signals.push_back(connect_signal(d, "decide-destination", DownloadSignals::decide_destination, it));
  it->signals.push_back(connect_signal(d, "received-data", DownloadSignals::received, it));
  it->signals.push_back(connect_signal(d, "failed", DownloadSignals::failed, it));
  it->signals.push_back(connect_signal(d, "finished", DownloadSignals::finished, it));
  items_.push_back(std::move(item));
  if (destination_asked) DownloadSignals::decide_destination(d, suggested, it);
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
    name_icon_buttons(summary_, "Закрыть");
    summary_label_ = notice_label();
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(summary_))), summary_label_, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(notices_), summary_, FALSE, FALSE, 0);
    signals_.push_back(connect_signal(summary_, "response", DownloadSignals::summary_response, this));
  }
  // The newest open ones are shown, newest on top; the summary line sums up the rest.
  const std::size_t open =
      static_cast<std::size_t>(std::count_if(items_.begin(), items_.end(), [](const auto& i) { return !i->closed; }));
  const DownloadSummary summary = hooks_.download_summary ? hooks_.download_summary(open) : DownloadSummary{open, {}};
  std::size_t shown = 0;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    Item& item = **it;
    if (item.closed) continue;
    if (shown < summary.shown) {
      if (!item.bar) add_notice(item);
      gtk_box_reorder_child(GTK_BOX(notices_), item.bar, static_cast<int>(shown));
      ++shown;
    } else {
      item.drop_notice();
    }
  }
  gtk_label_set_text(GTK_LABEL(summary_label_), summary.rest.c_str());
  set_accessible_name(summary_, summary.rest.c_str());
  if (summary.rest.empty()) {
    gtk_widget_hide(summary_);
  } else {
    gtk_widget_show_all(summary_);
  }
}

void Downloads::add_notice(Item& item) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  name_icon_buttons(bar, "Закрыть");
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

bool Downloads::holds_focus(GtkWidget* notice) const {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(box_));
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return notice && focus && (focus == notice || gtk_widget_is_ancestor(focus, notice));
}

// The keyboard was on the notice that went: it goes back to the page.
void Downloads::give_focus_to_page() { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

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
