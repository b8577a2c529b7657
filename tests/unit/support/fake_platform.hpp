// In-memory fake of the whole platform seam (src/platform/platform.hpp).
//
// Every fake records the calls it receives, in order, as text ("set_size 800 600")
// in its own `calls`, and also in a shared `journal` when it is attached to one
// (a FakeApplication attaches its windows, their web views and its menu facility,
// so one test can see the order across all of them). Any operation can be made
// to fail: `fail("op")` fails every call of it, `fail_nth("op", n)` only its
// n-th call (1-based), `fail_from("op", n)` its n-th call and every later one.
// A failed call is still recorded, and a failed request changes no state.
//
//   kelvor::fake::FakeWindow w("main");
//   w.state.monitors = {{{0, 0}, {1920, 1080}}};
//   w.fail("set_size");
//   ... store.window_created(w) ...
//   EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations true",
//                                                 "set_position 10 20", "set_size 800 600"}));
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell_state.hpp"
#include "platform/platform.hpp"

namespace kelvor::fake {

// Formats a double so that it reads back to the same value ("1.2000000000000002").
inline std::string exact(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  // Prefer the shortest text that reads back exactly.
  for (int digits = 1; digits <= 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return buffer;
}

// Records calls and decides which of them fail.
class Recorder {
 public:
  std::vector<std::string> calls;
  std::vector<std::string>* journal = nullptr;  // shared log across fakes, may be null
  std::string journal_prefix;                   // e.g. "main." for a window

  void fail(const std::string& op) { from_[op] = 1; }
  void fail_nth(const std::string& op, int n) { nth_[op].insert(n); }
  void fail_from(const std::string& op, int n) { from_[op] = n; }
  void clear_failures() {
    nth_.clear();
    from_.clear();
  }
  // Number of recorded calls of op (failed ones included).
  int count(const std::string& op) const {
    auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
  }

 protected:
  // Records "op args" and answers whether this call fails.
  bool record(const std::string& op, const std::string& args = {}) {
    std::string text = args.empty() ? op : op + " " + args;
    calls.push_back(text);
    if (journal) journal->push_back(journal_prefix + text);
    int n = ++counts_[op];
    auto nth = nth_.find(op);
    if (nth != nth_.end() && nth->second.count(n)) return true;
    auto from = from_.find(op);
    return from != from_.end() && n >= from->second;
  }
  static Error failure(const std::string& op) { return Error{"fake: " + op + " failed"}; }

 private:
  std::map<std::string, int> counts_;
  std::map<std::string, std::set<int>> nth_;
  std::map<std::string, int> from_;
};

// ---- web view -----------------------------------------------------------------

// Ops: navigate <href>, reload, evaluate_script <script>, set_zoom <factor>,
// user_agent, set_user_agent <agent>.
class FakeWebView : public platform::WebView, public Recorder {
 public:
  std::string engine = "FakeEngine";
  std::string agent = "Mozilla/5.0 (Fake)";  // current user agent
  std::vector<std::string> navigations;      // hrefs of navigations that went ahead
  // Consulted by navigate() as an engine consults the window's navigation
  // hook; a false answer cancels the navigation (the request itself succeeds).
  // Windows made by FakeApplication::create_window get their spec's hook.
  std::function<bool(const Url&)> navigation_hook;
  std::vector<std::string> scripts;          // successful evaluate_script calls
  std::vector<double> zooms;                 // successful set_zoom calls
  int reloads = 0;

  std::string_view engine_name() const override { return engine; }
  Status navigate(const Url& url) override {
    if (record("navigate", url.href())) return failure("navigate");
    if (navigation_hook && !navigation_hook(url)) return {};
    navigations.push_back(url.href());
    return {};
  }
  Status reload() override {
    if (record("reload")) return failure("reload");
    ++reloads;
    return {};
  }
  Status evaluate_script(std::string_view script) override {
    if (record("evaluate_script", std::string(script))) return failure("evaluate_script");
    scripts.emplace_back(script);
    return {};
  }
  Status set_zoom(double factor) override {
    if (record("set_zoom", exact(factor))) return failure("set_zoom");
    zooms.push_back(factor);
    return {};
  }
  Result<std::string> user_agent() override {
    if (record("user_agent")) return failure("user_agent");
    return agent;
  }
  Status set_user_agent(std::string_view new_agent) override {
    if (record("set_user_agent", std::string(new_agent))) return failure("set_user_agent");
    agent = std::string(new_agent);
    return {};
  }
};

// ---- window -------------------------------------------------------------------

// What the fake window is; requests change it, queries read it.
struct WindowState {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  platform::Size inner{};
  platform::Position outer{};
  std::vector<platform::Monitor> monitors;
};

// Requests: set_title <t>, show, set_focus, unminimize, set_fullscreen true|false,
// set_decorations true|false, set_position <x> <y>, set_size <w> <h>, maximize.
// Queries: is_fullscreen, is_maximized, is_minimized, is_visible, is_decorated,
// inner_size, outer_position, monitors.
class FakeWindow : public platform::Window, public Recorder {
  std::string label_;

 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  explicit FakeWindow(platform::WindowEntry window_entry)
      : label_(window_entry.label), entry(std::move(window_entry)) {
    state.title = entry.title;
    state.visible = entry.visible;
  }

  WindowState state;
  FakeWebView view;
  // Told at once of each position and size the window takes on request, as
  // a window manager that honours requests at once reports them.
  platform::WindowObserver* reports_to = nullptr;
  platform::WindowEntry entry;  // as given to create_window (hooks included)

  const std::string& label() const override { return label_; }
  platform::WebView& webview() override { return view; }

  Status set_title(std::string_view title) override {
    if (record("set_title", std::string(title))) return failure("set_title");
    state.title = std::string(title);
    return {};
  }
  Status show() override {
    if (record("show")) return failure("show");
    state.visible = true;
    return {};
  }
  Status set_focus() override {
    if (record("set_focus")) return failure("set_focus");
    state.focused = true;
    return {};
  }
  Status unminimize() override {
    if (record("unminimize")) return failure("unminimize");
    state.minimized = false;
    return {};
  }
  Status set_fullscreen(bool on) override {
    if (record("set_fullscreen", on ? "true" : "false")) return failure("set_fullscreen");
    state.fullscreen = on;
    return {};
  }
  Status set_decorations(bool on) override {
    if (record("set_decorations", on ? "true" : "false")) return failure("set_decorations");
    state.decorated = on;
    return {};
  }
  Status set_position(platform::Position outer) override {
    if (record("set_position", std::to_string(outer.x) + " " + std::to_string(outer.y)))
      return failure("set_position");
    state.outer = outer;
    if (reports_to) reports_to->window_moved(*this, outer, platform::GeometryMark::Native);
    return {};
  }
  Status set_size(platform::Size inner) override {
    if (record("set_size", std::to_string(inner.width) + " " + std::to_string(inner.height)))
      return failure("set_size");
    state.inner = inner;
    if (reports_to) reports_to->window_resized(*this, inner, platform::GeometryMark::Native);
    return {};
  }
  Status maximize() override {
    if (record("maximize")) return failure("maximize");
    state.maximized = true;
    return {};
  }

  Result<bool> is_fullscreen() override { return query("is_fullscreen", state.fullscreen); }
  Result<bool> is_maximized() override { return query("is_maximized", state.maximized); }
  Result<bool> is_minimized() override { return query("is_minimized", state.minimized); }
  Result<bool> is_visible() override { return query("is_visible", state.visible); }
  Result<bool> is_decorated() override { return query("is_decorated", state.decorated); }
  Result<platform::Size> inner_size() override { return query("inner_size", state.inner); }
  Result<platform::Position> outer_position() override {
    return query("outer_position", state.outer);
  }
  Result<std::vector<platform::Monitor>> monitors() override {
    return query("monitors", state.monitors);
  }

  // ---- what the engine does by itself, carried as a backend carries it ----
  // Each raises the event through the window's hook (entry.hooks) and applies
  // the answer: pages shown in place of another go to `shown_pages`,
  // questions to `questions`, saved downloads into `download_folder`.
  std::vector<std::string> shown_pages;
  std::vector<platform::Question> questions;
  std::set<std::string> download_folder;  // the names in use there
  std::int64_t clock_us = 1'000'000;     // the monotonic clock a crash is told
  std::uint64_t page_number = 1;          // the window's document, as a backend counts them
  std::string page_uri;                   // its address; empty: the last one navigated to

  // A page's request: "allow" or "deny", after the question if one is asked
  // (`yes` is the learner's answer). No hook denies, as a backend does.
  std::string permission_request(const std::string& page_uri, platform::PermissionKind kind, bool yes = false,
                                 const std::vector<platform::AskingFrame>& frames = {}) {
    const platform::PermissionAnswer answer = entry.hooks.permission_request
                                                  ? entry.hooks.permission_request(page_uri, frames, kind)
                                                  : platform::PermissionAnswer{};
    bool allow = answer.verdict == platform::PermissionVerdict::Allow;
    if (answer.verdict == platform::PermissionVerdict::Ask) {
      questions.push_back(answer.question);
      allow = yes;
    }
    (void)record("permission", allow ? "allow" : "deny");
    return allow ? "allow" : "deny";
  }

  // The learner's click or key press on the page.
  void page_input() {
    if (entry.hooks.page_input) entry.hooks.page_input(page_number);
  }

  // A download of `uri` that the page suggests naming `suggested`: the
  // notice's last words, or "cancelled" when it was not kept. By default the
  // learner's click in the page itself started it; `by_page` false: a frame
  // of another site did. A question it asks goes to `questions`, answered `yes`.
  std::string download(const std::string& uri, const std::string& suggested, bool by_page = true,
                       bool user_gesture = true, bool yes = false) {
    platform::DownloadStart start;
    start.uri = uri;
    start.page_uri = !page_uri.empty() || view.navigations.empty() ? page_uri : view.navigations.back();
    start.page = page_number;
    start.initiator = by_page ? start.page_uri : "https://frame.example/";
    start.user_gesture = user_gesture;
    platform::DownloadAnswer answer =
        entry.hooks.download_started ? entry.hooks.download_started(start) : platform::DownloadAnswer{};
    if (answer.action == platform::DownloadAction::Ask) {
      questions.push_back(answer.question);
      if (entry.hooks.automatic_downloads_answered) entry.hooks.automatic_downloads_answered(yes);
      answer.action = yes ? platform::DownloadAction::Save : platform::DownloadAction::Cancel;
    }
    if (answer.action != platform::DownloadAction::Save) {
      (void)record("download", "cancelled");
      return "cancelled";
    }
    std::optional<std::string> name;
    if (entry.hooks.download_file_name) {
      name = entry.hooks.download_file_name(
          suggested, ".part", [this](const std::string& n) { return download_folder.count(n) > 0; });
    }
    platform::DownloadStatus status;
    if (name) {
      download_folder.insert(*name);
      status.stage = platform::DownloadStage::Done;
      status.name = *name;
    } else {
      status.stage = platform::DownloadStage::Failed;
      status.failure = platform::DownloadFailure::NoFreeName;
    }
    std::string notice = entry.hooks.download_notice ? entry.hooks.download_notice(status).text : status.name;
    (void)record("download", notice);
    return notice;
  }

  // The page's web process ended, `after_us` after the previous event.
  void web_process_ended(std::int64_t after_us = 0) {
    clock_us += after_us;
    if (!entry.hooks.web_process_ended) return;
    const std::string uri = view.navigations.empty() ? std::string() : view.navigations.back();
    const platform::CrashAnswer answer = entry.hooks.web_process_ended(uri, clock_us);
    if (answer.response == platform::CrashResponse::Reload) {
      (void)view.reload();
    } else {
      (void)record("show_page", uri);
      shown_pages.push_back(answer.page);
    }
  }

  // A main-frame load failed: true when the shell's page took its place.
  bool load_failed(const std::string& uri, const platform::LoadOutcome& outcome) {
    if (!entry.hooks.load_failed) return false;
    std::optional<std::string> page = entry.hooks.load_failed(uri, outcome);
    if (!page) return false;
    (void)record("show_page", uri);
    shown_pages.push_back(std::move(*page));
    return true;
  }

  bool load_failed(const std::string& uri, platform::LoadErrorKind kind) {
    return load_failed(uri, platform::LoadOutcome{false, kind, 0, false});
  }

  // The page's answering as the engine reports it; the step the shell takes.
  platform::HangStep page_hang(platform::HangEvent event, std::int64_t now_us) {
    if (!entry.hooks.page_hang) return {};
    platform::HangStep step = entry.hooks.page_hang(event, now_us);
    if (step.reload) (void)view.reload();
    return step;
  }

  // The page asks before it is left: the question shown, none when the engine's own would be.
  std::optional<platform::Question> leave_asked() {
    if (!entry.hooks.leave_asked) return std::nullopt;
    questions.push_back(entry.hooks.leave_asked());
    return questions.back();
  }

  // Attaches this window and its web view to a shared journal
  // ("main.show", "main.webview.navigate https://…").
  void attach(std::vector<std::string>* shared) {
    journal = shared;
    journal_prefix = label_ + ".";
    view.journal = shared;
    view.journal_prefix = label_ + ".webview.";
  }

 private:
  template <class T>
  Result<T> query(const std::string& op, const T& value) {
    if (record(op)) return failure(op);
    return value;
  }
};

// ---- menu facility ------------------------------------------------------------

struct MenuEntry {
  enum class Kind { Item, Predefined, Separator, Submenu, MenuBar };
  Kind kind = Kind::Item;
  platform::MenuHandle handle = 0;
  std::string id;           // Item
  std::string label;        // Item, Predefined; the title of a Submenu
  std::string accelerator;  // Item; "" = none
  platform::PredefinedItem predefined = platform::PredefinedItem::Undo;  // Predefined
  std::optional<platform::AboutMetadata> about;                         // Predefined About
  std::vector<platform::MenuHandle> children;                           // Submenu, MenuBar
};

// Every create_* call counts as one creation; `fail_at(n)` makes the n-th
// creation (1-based, whatever its kind) fail. Handles are 1, 2, 3, … in
// creation order; failed creations get none. Ops for the call log:
// create_item <id>, create_predefined <label>, create_separator,
// create_submenu <title>, create_menu_bar, set_application_menu <handle>.
class FakeMenuFacility : public platform::MenuFacility, public Recorder {
 public:
  std::vector<MenuEntry> entries;  // successfully created, in creation order
  std::optional<platform::MenuHandle> application_menu;

  void fail_at(int n) { fail_creation_at_ = n; }

  const MenuEntry* find(platform::MenuHandle handle) const {
    for (const auto& e : entries)
      if (e.handle == handle) return &e;
    return nullptr;
  }

  Result<platform::MenuHandle> create_item(const std::string& id, const std::string& label,
                                           const std::string& accelerator) override {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Item;
    e.id = id;
    e.label = label;
    e.accelerator = accelerator;
    return add("create_item", id, std::move(e));
  }
  Result<platform::MenuHandle> create_predefined(platform::PredefinedItem kind,
                                                 const std::string& label,
                                                 const platform::AboutMetadata* about) override {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Predefined;
    e.predefined = kind;
    e.label = label;
    if (about) e.about = *about;
    return add("create_predefined", label, std::move(e));
  }
  Result<platform::MenuHandle> create_separator() override {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Separator;
    return add("create_separator", {}, std::move(e));
  }
  Result<platform::MenuHandle> create_submenu(
      const std::string& title, const std::vector<platform::MenuHandle>& children) override {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Submenu;
    e.label = title;
    e.children = children;
    return add("create_submenu", title, std::move(e));
  }
  Result<platform::MenuHandle> create_menu_bar(
      const std::vector<platform::MenuHandle>& submenus) override {
    MenuEntry e;
    e.kind = MenuEntry::Kind::MenuBar;
    e.children = submenus;
    return add("create_menu_bar", {}, std::move(e));
  }
  Status set_application_menu(platform::MenuHandle menu_bar) override {
    if (record("set_application_menu", std::to_string(menu_bar)))
      return failure("set_application_menu");
    application_menu = menu_bar;
    return {};
  }

 private:
  Result<platform::MenuHandle> add(const std::string& op, const std::string& args, MenuEntry e) {
    ++creations_;
    bool scripted = record(op, args);
    if (scripted || creations_ == fail_creation_at_) return failure(op);
    e.handle = next_handle_++;
    entries.push_back(std::move(e));
    return entries.back().handle;
  }
  int creations_ = 0;
  int fail_creation_at_ = 0;
  platform::MenuHandle next_handle_ = 1;
};

// ---- application --------------------------------------------------------------

// Ops: manage, create_window <label>, queue_webview_task <label>, open_url <url>,
// show_message_dialog <title>, exit <status>. A failed create_window creates no
// window; a failed queue_webview_task queues nothing. open_url and
// show_message_dialog record the attempt in `opened` / `dialogs` even when they fail.
class FakeApplication : public platform::Application, public Recorder {
 public:
  FakeApplication() {
    journal = &events;
    menu.journal = &events;
    menu.journal_prefix = "menus.";
  }
  FakeApplication(const FakeApplication&) = delete;
  FakeApplication& operator=(const FakeApplication&) = delete;

  std::vector<std::string> events;  // the shared journal of this app and all its fakes
  std::shared_ptr<ShellState> state;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  FakeMenuFacility menu;
  std::vector<std::string> opened;                 // open_url attempts
  std::vector<platform::MessageDialog> dialogs;    // show_message_dialog attempts
  std::optional<int> exit_status;
  // Told about each created window, in order (the builder adds the window-state store).
  std::vector<std::shared_ptr<platform::WindowObserver>> observers;

  struct Task {
    FakeWindow* window;
    std::function<void(platform::WebView&)> run;
  };
  std::vector<Task> pending_tasks;

  // Adds a window directly, without create_window (for handler tests).
  FakeWindow& add_window(const std::string& label) {
    windows.push_back(std::make_unique<FakeWindow>(label));
    windows.back()->attach(&events);
    return *windows.back();
  }
  FakeWindow* fake_window(std::string_view label) {
    for (auto& w : windows)
      if (w->label() == label) return w.get();
    return nullptr;
  }
  // Runs the queued web-view tasks in order, as the UI loop would.
  void run_pending_tasks() {
    auto tasks = std::move(pending_tasks);
    pending_tasks.clear();
    for (auto& t : tasks) t.run(t.window->view);
  }

  void manage(std::shared_ptr<ShellState> s) override {
    (void)record("manage");
    state = std::move(s);
  }
  ShellState* shell_state() override { return state.get(); }

  platform::Window* window(std::string_view label) override { return fake_window(label); }

  Result<platform::Window*> create_window(platform::WindowEntry entry) override {
    if (record("create_window", entry.label)) return failure("create_window");
    windows.push_back(std::make_unique<FakeWindow>(std::move(entry)));
    FakeWindow& w = *windows.back();
    w.attach(&events);
    w.view.navigation_hook = w.entry.hooks.navigation;
    for (auto& o : observers) o->window_created(w);
    return static_cast<platform::Window*>(&w);
  }

  Status queue_webview_task(platform::Window& window,
                            std::function<void(platform::WebView&)> task) override {
    if (record("queue_webview_task", window.label())) return failure("queue_webview_task");
    pending_tasks.push_back({fake_window(window.label()), std::move(task)});
    return {};
  }

  platform::MenuFacility& menus() override { return menu; }

  Status open_url(std::string url) override {
    bool failed = record("open_url", url);
    opened.push_back(std::move(url));
    if (failed) return failure("open_url");
    return {};
  }
  Status show_message_dialog(platform::MessageDialog dialog) override {
    bool failed = record("show_message_dialog", dialog.title);
    dialogs.push_back(std::move(dialog));
    if (failed) return failure("show_message_dialog");
    return {};
  }
  void exit(int status) override {
    (void)record("exit", std::to_string(status));
    exit_status = status;
  }
};

// ---- operating system -----------------------------------------------------------

// Files live in memory. Ops: config_directory, read_file <path>,
// replace_file <path>, run_on_thread <bytes> (runs the job at once). A failed
// request changes no file and runs no job.
class FakeSystem : public platform::System, public Recorder {
 public:
  std::filesystem::path directory = "/fake/config";
  std::map<std::filesystem::path, std::string> files;

  std::filesystem::path config_directory() override {
    (void)record("config_directory");
    return directory;
  }
  std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) override {
    if (record("read_file", file.string())) return std::nullopt;
    auto it = files.find(file);
    if (it == files.end() || it->second.size() > max_bytes) return std::nullopt;
    return it->second;
  }
  Status replace_file(const std::filesystem::path& file, std::string_view text) override {
    if (record("replace_file", file.string())) return failure("replace_file");
    files[file] = std::string(text);
    return {};
  }
  Status run_on_thread(std::size_t stack_bytes, std::function<void()> job) override {
    if (record("run_on_thread", std::to_string(stack_bytes))) return failure("run_on_thread");
    job();
    return {};
  }
};

// ---- builder ------------------------------------------------------------------

// Ops: register_single_instance, register_window_state_store, register_opener,
// register_dialogs, register_asset_server, set_setup_hook, add_menu_event_handler,
// build, run_event_loop.
// build() initialises the window-state stores in registration order, then calls
// the setup hook with `app` and returns its status (a failing "build" op returns
// an error before anything runs). run_event_loop() returns `loop_status`.
class FakeBuilder : public platform::Builder, public Recorder {
 public:
  FakeBuilder() { journal = &app.events; }

  FakeApplication app;
  FakeSystem os;
  platform::SecondInstanceHandler second_instance;
  platform::AssetServer asset_server;
  std::vector<std::shared_ptr<platform::WindowObserver>> stores;
  platform::SetupHook setup_hook;
  std::vector<platform::MenuEventHandler> menu_handlers;
  int loop_status = 0;

  void register_single_instance(platform::SecondInstanceHandler handler) override {
    (void)record("register_single_instance");
    second_instance = std::move(handler);
  }
  void register_window_state_store(std::shared_ptr<platform::WindowObserver> store) override {
    (void)record("register_window_state_store");
    stores.push_back(store);
    app.observers.push_back(std::move(store));
  }
  void register_opener() override { (void)record("register_opener"); }
  void register_dialogs() override { (void)record("register_dialogs"); }
  void register_asset_server(platform::AssetServer server) override {
    (void)record("register_asset_server");
    asset_server = std::move(server);
  }
  void set_setup_hook(platform::SetupHook hook) override {
    (void)record("set_setup_hook");
    setup_hook = std::move(hook);
  }
  void add_menu_event_handler(platform::MenuEventHandler handler) override {
    (void)record("add_menu_event_handler");
    menu_handlers.push_back(std::move(handler));
  }
  platform::System& system() override { return os; }

  Status build() override {
    if (record("build")) return failure("build");
    for (auto& s : stores) s->initialise();
    if (!setup_hook) return {};
    return setup_hook(app);
  }
  int run_event_loop() override {
    (void)record("run_event_loop");
    return loop_status;
  }

  // Delivers a menu event to every registered handler, as the facility would.
  void menu_event(const std::string& id) {
    for (auto& h : menu_handlers) h(app, id);
  }
};

// A window-state store stand-in that only records what it is told.
class RecordingObserver : public platform::WindowObserver, public Recorder {
 public:
  void initialise() override { (void)record("initialise"); }
  void window_created(platform::Window& w) override { (void)record("window_created", w.label()); }
  void window_moved(platform::Window& w, platform::Position p, platform::GeometryMark m) override {
    (void)record("window_moved", w.label() + " " + std::to_string(p.x) + " " +
                                     std::to_string(p.y) + mark(m));
  }
  void window_resized(platform::Window& w, platform::Size s, platform::GeometryMark m) override {
    (void)record("window_resized", w.label() + " " + std::to_string(s.width) + " " +
                                       std::to_string(s.height) + mark(m));
  }
  void close_requested(platform::Window& w) override {
    (void)record("close_requested", w.label());
  }
  void application_exit(platform::Application&) override { (void)record("application_exit"); }

 private:
  static std::string mark(platform::GeometryMark m) {
    return m == platform::GeometryMark::Shell ? " shell" : "";
  }
};

}  // namespace kelvor::fake
