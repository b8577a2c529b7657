// The one platform seam. The portable shell (src/core) talks to a window
// shell only through these interfaces; each toolkit implements them in its
// own folder (src/platform/<toolkit>), and the unit tests use an in-memory
// fake. Every request can fail; callers drop failures where the shell's
// rules say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "url/url.hpp"

namespace kelvor {
struct ShellState;
}

namespace kelvor::platform {

// The label of the application's one window, as the configuration names it.
inline constexpr std::string_view kMainWindow = "main";

// Geometry is in physical pixels throughout.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};
struct Monitor {
  Position position;
  Size size;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string_view engine_name() const = 0;  // "WebKitGTK", "WebView2"
  virtual Status navigate(const Url& url) = 0;
  virtual Status reload() = 0;
  virtual Status evaluate_script(std::string_view script) = 0;  // result not awaited
  virtual Status set_zoom(double factor) = 0;
  virtual Result<std::string> user_agent() = 0;
  virtual Status set_user_agent(std::string_view agent) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  virtual Status set_title(std::string_view title) = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;  // keyboard focus and bring to the foreground
  virtual Status unminimize() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_position(Position outer) = 0;
  virtual Status set_size(Size inner) = 0;
  virtual Status maximize() = 0;

  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<Size> inner_size() = 0;
  virtual Result<Position> outer_position() = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;
};

// ---- window creation -------------------------------------------------------

enum class PageLoadEvent { Started, Finished };
enum class NewWindowResponse { Allow, Create, Deny };
// How a page's request for a new window came about, as far as the engine tells.
enum class NewWindowStart {
  User,    // a click (or key) on a link or button that opens one
  Script,  // the page's script, with no gesture of the user's
};

// What the navigation policy makes of a URL.
enum class NavigationVerdict { Stay, OpenExternally, Refuse };

// The policy's verdict on a URL worked out without effects: whether deciding
// it for real would move the payment flag. A backend that must hold a
// navigation before it can tell a frame from the main frame asks this first.
struct NavigationPreview {
  NavigationVerdict verdict = NavigationVerdict::Refuse;
  bool moves_payment_flag = false;
  // Kept whatever the payment flag says (local, service and provider pages).
  // Only such a page may be restored from history without being asked about
  // again: a page kept for a payment must not come back after it.
  bool stays_without_payment = false;
  bool operator==(const NavigationPreview&) const = default;
};

// ---- what the engine does by itself ----------------------------------------------
// Events a web engine raises without the shell asking, carried as plain
// values; the shell answers and the backend carries the answer out.

// A yes-or-no question over the window. Escape, `no` and closing it answer no.
struct Question {
  std::string title;
  std::string text;
  std::string detail;  // a second line, or none
  std::string no;
  std::string yes;
  bool yes_by_default = false;
  bool operator==(const Question&) const = default;
};

// A page's own alert, confirm or prompt, as the shell shows it. Escape and
// the close button answer `cancel` (an alert's: `ok`).
enum class PageDialogKind { Alert, Confirm, Prompt };
struct PageDialog {
  std::string title;   // the site that asks
  std::string text;    // the page's message
  std::string ok;
  std::string cancel;  // empty for an alert
  bool field = false;  // a prompt's text field, first holding `value`
  std::string value;
  bool operator==(const PageDialog&) const = default;
};

// The items of an engine's context menu, by what they do. `Other` is any
// item the engine adds of its own (its label is the engine's, in English).
enum class ContextAction {
  OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLink,
  OpenImageInNewWindow, DownloadImage, CopyImage, CopyImageAddress,
  OpenFrameInNewWindow, Back, Forward, Stop, Reload,
  Copy, Cut, Paste, PasteAsPlainText, Delete, SelectAll,
  InputMethods, UnicodeControl, InsertEmoji,
  SpellingGuess, NoGuessesFound, IgnoreSpelling, LearnSpelling, IgnoreGrammar,
  FontMenu, Bold, Italic, Underline, Outline, InspectElement,
  OpenVideoInNewWindow, OpenAudioInNewWindow, CopyVideoAddress, CopyAudioAddress,
  ToggleMediaControls, ToggleMediaLoop, EnterVideoFullscreen, MediaPlay, MediaPause, MediaMute,
  DownloadVideo, DownloadAudio,
  Other,
};

// What a page may use beyond the page itself.
enum class PermissionKind { Notifications, Camera, Microphone, CameraAndMicrophone, Other };
enum class PermissionVerdict { Allow, Ask, Deny };
// A frame inside the page that may be the one asking for a permission.
struct AskingFrame {
  std::string origin;  // "null" for an opaque one
  // The learner has used the frame (clicked or typed in it) since it
  // loaded: the engines take a request for notifications only on the
  // learner's gesture in the frame that asks.
  bool used = true;
  bool operator==(const AskingFrame&) const = default;
};
struct PermissionAnswer {
  PermissionVerdict verdict = PermissionVerdict::Deny;
  Question question;  // for Ask: "yes" allows, any other answer denies
};

// Why the engine could not load a page, whatever engine it was.
enum class LoadErrorKind {
  Cancelled,           // stopped by the shell, the page or a newer navigation
  ConnectionRefused,
  NetworkUnreachable,
  HostUnreachable,
  TimedOut,
  NameNotResolved,
  Certificate,         // the server's certificate did not verify
  Network,             // any other transport failure
  // The load ended before it was whole: a dropped connection, or the page's
  // own window.stop(), or a click that became a download.
  Aborted,
  NotNetwork,          // policy, plug-ins, downloads: the shell's or the page's doing
};
// A main-frame load as the engine reports its end.
struct LoadOutcome {
  bool success = false;  // the engine's own verdict
  LoadErrorKind error = LoadErrorKind::Network;
  int http_status = 0;   // the server's answer; 0 when none came
  bool download = false;  // a download started from this navigation
  bool operator==(const LoadOutcome&) const = default;
};

// The web content process ended without being asked to.
enum class CrashResponse { Reload, ShowPage };
struct CrashAnswer {
  CrashResponse response = CrashResponse::Reload;
  std::string page;  // for ShowPage: a document shown under the crashed page's address
};

// A page whose web process stops answering. The engine tells Unresponsive
// (WebView2 again every few seconds while it lasts) and Responsive; Check
// comes at the time a step asked for; Wait and Reload are the learner's
// answers to the question.
enum class HangEvent { Unresponsive, Responsive, Check, Wait, Reload };
// What the shell does next. A reload ends the hung process first, then loads
// the page again.
struct HangStep {
  bool ask = false;             // show `question`: yes is Reload, any other answer Wait
  bool close_question = false;  // take back the question shown: the page answers again
  bool reload = false;
  std::int64_t check_at_us = 0;  // ask page_hang_check then (monotonic microseconds); 0: never
  Question question;
  bool operator==(const HangStep&) const = default;
};

// One download as its notice shows it.
enum class DownloadFailure { Network, Destination, Cancelled, NoFreeName, Other };
enum class DownloadStage { Receiving, Done, Failed };
struct DownloadStatus {
  DownloadStage stage = DownloadStage::Receiving;
  std::string name;  // the saved file's name, empty until it is known
  DownloadFailure failure = DownloadFailure::Other;
  std::string detail;  // the system's words about a failure, or none
  // The saved file is of a type the system would run rather than show.
  bool executable = true;
};
// A download's notice: its words and what it offers besides closing.
struct DownloadNotice {
  std::string text;
  bool open = false;            // "Открыть": the file goes to the system's default application
  bool show_in_folder = false;  // "Показать в папке"
  bool operator==(const DownloadNotice&) const = default;
};
// The notices of the open downloads: how many show, newest first, and the
// line that sums up the rest (empty when none is left over).
struct DownloadSummary {
  std::size_t shown = 0;
  std::string rest;
  bool operator==(const DownloadSummary&) const = default;
};
// A download as it starts: what it fetches and who started it, as far as
// the engine tells; what it does not tell is false.
struct DownloadStart {
  std::string uri;
  std::string page_uri;       // the window's page
  std::uint64_t page = 0;     // the window's document: each main-frame load is a new one
  // The address of the document that started it, as the engine sends it
  // (its origin only, under some referrer policies); empty when not told.
  std::string initiator;
  bool user_gesture = false;  // the learner's click started it
};
// Save: keep it. Cancel: drop it. Ask: hold it and ask `question`; Hold:
// hold it for the question already asked. The answer goes to
// automatic_downloads_answered; yes saves what is held, any other answer
// cancels it.
enum class DownloadAction { Save, Cancel, Ask, Hold };
struct DownloadAnswer {
  DownloadAction action = DownloadAction::Cancel;
  Question question;
};
// Whether a name in the download folder is in use (any entry, a dangling link too).
using NameTaken = std::function<bool(const std::string& name)>;

// The learner's folders a printed page may go to; empty for one the system
// does not have (or that does not exist).
struct PrintFolders {
  std::string documents;
  std::string downloads;
  std::string home;
};
// The file printing to a file proposes: a folder of PrintFolders and a name in it.
struct PrintFile {
  std::string folder;
  std::string name;
  bool operator==(const PrintFile&) const = default;
};
// Whether `name` is in use in `folder`.
using NameTakenIn = std::function<bool(const std::string& folder, const std::string& name)>;

struct WindowHooks {
  // true lets the navigation proceed, false cancels it.
  std::function<bool(const Url&)> navigation;
  // Side-effect free: nothing moves and nothing is handed on.
  std::function<NavigationPreview(const Url&)> preview_navigation;
  // A page asks for a new window; the shell decides who may (never a second window).
  std::function<NewWindowResponse(const Url&, NewWindowStart)> new_window;
  std::function<void(Window&, const std::string& title)> title_changed;
  std::function<void(Window&, const Url& url, PageLoadEvent)> page_load;
  // Asked before the window's page moves to a URL: false drops the
  // configured background for good, and pages then show over the engine's
  // default.
  std::function<bool(const Url&)> keeps_start_background;

  // A page asks for a device or a notification; the page's address as
  // given, and the frames inside it that may be the one asking: the asking
  // frame when the engine tells (none: the page itself), otherwise every
  // frame the page has run script in.
  std::function<PermissionAnswer(const std::string& page_uri, const std::vector<AskingFrame>& frames,
                                 PermissionKind)>
      permission_request;
  // The learner clicked a notification a page of the window showed.
  std::function<void(Window&)> notification_clicked;
  // A download starts.
  std::function<DownloadAnswer(const DownloadStart&)> download_started;
  // The learner answered a download's question (DownloadAction::Ask).
  std::function<void(bool yes)> automatic_downloads_answered;
  // The learner pressed a mouse button or a key, or touched the screen, on
  // the page of the window's document `page` (DownloadStart::page). Only
  // input the page gets: none that the menu, the shell's keys or its
  // dialogs take.
  std::function<void(std::uint64_t page)> page_input;
  // The name to save a download under; none when no free name was found.
  // `partial_suffix` is what the engine adds to the name while the file is
  // written (WebKitGTK: ".wkdownload").
  std::function<std::optional<std::string>(const std::string& suggested, std::string_view partial_suffix,
                                           const NameTaken& taken)>
      download_file_name;
  // A download's notice.
  std::function<DownloadNotice(const DownloadStatus&)> download_notice;
  // How the notices of `open` downloads are shown.
  std::function<DownloadSummary(std::size_t open)> download_summary;
  // The web process of the page at `page_uri` ended at `now_us` (monotonic microseconds).
  std::function<CrashAnswer(const std::string& page_uri, std::int64_t now_us)> web_process_ended;
  // A main-frame load did not succeed: a document to show in its place, or none.
  std::function<std::optional<std::string>(const std::string& uri, const LoadOutcome&)> load_failed;
  // The page's web process and its answering, at `now_us` (monotonic microseconds).
  std::function<HangStep(HangEvent, std::int64_t now_us)> page_hang;
  // A page's alert, confirm or prompt: how to show it. A prompt's answer is
  // what the field holds at "ok"; any other answer is the page's null.
  std::function<PageDialog(PageDialogKind, const std::string& page_uri, const std::string& message,
                           const std::string& default_value)>
      page_dialog;
  // The title of the file chooser a page opens (its file input), for one
  // file or for several.
  std::function<std::string(bool multiple)> file_chooser_title;
  // An item of the engine's context menu: the label to show it under, or
  // none to leave it out. `engine_label` is the engine's own (a spelling
  // guess's is the word).
  std::function<std::optional<std::string>(ContextAction, const std::string& engine_label)> context_menu_label;
  // The page is printed: the file printing to a file proposes.
  std::function<PrintFile(const PrintFolders&, const std::string& title, const NameTakenIn& taken)> print_file;
  // The page asks before it is left (its beforeunload): the question to show.
  std::function<Question()> leave_asked;
  // The spelling dictionaries for the system's language names (most preferred first).
  std::function<std::vector<std::string>(const std::vector<std::string>& system_names)> spelling_languages;
};

// What the shell asks of the engine's memory: one site in one window,
// open for hours. Each backend applies what its engine offers.
struct EngineMemory {
  // The engine's cache sized for one site: fewer pictures of pages left
  // held, the last pages before and after still kept whole for Back and
  // Forward.
  bool single_site_cache = false;
  // Minimized, the engine is asked to hold as little as it can; scripts
  // and connections go on.
  bool low_while_minimized = false;
};

// The window entry of the configuration plus what setup_shell adds to it.
struct WindowEntry {
  std::string label;             // "main"
  std::string start_path;        // "index.html" under the local asset origin
  std::string title;             // "Kelvor"
  double width = 0, height = 0;  // logical pixels, the web view's area
  double min_width = 0, min_height = 0;
  bool centered = true;
  bool visible = false;
  std::uint8_t background_rgba[4] = {0, 0, 0, 255};  // until keeps_start_background says no
  bool devtools = false;
  std::string initialization_script;  // top-level frame only, at document start
  // Origins granted notifications before their pages ask.
  std::vector<Url> notification_origins;
  EngineMemory memory;
  // The service page the start page leads to once the service answers; the
  // backend may get the engine ready for it meanwhile. "" = nothing to get ready.
  std::string warm_up_url;
  WindowHooks hooks;
};

// ---- menu facility ----------------------------------------------------------

enum class PredefinedItem { Undo, Redo, Cut, Copy, Paste, SelectAll, About, Quit };

struct AboutMetadata {
  std::string name;
  std::string version;
};

// Opaque handle of a created menu entry; meaningful only to its facility.
using MenuHandle = std::uint32_t;

class MenuFacility {
 public:
  virtual ~MenuFacility() = default;
  virtual Result<MenuHandle> create_item(const std::string& id, const std::string& label,
                                         const std::string& accelerator) = 0;  // "" = none
  virtual Result<MenuHandle> create_predefined(PredefinedItem kind, const std::string& label,
                                               const AboutMetadata* about) = 0;
  virtual Result<MenuHandle> create_separator() = 0;
  virtual Result<MenuHandle> create_submenu(const std::string& title,
                                            const std::vector<MenuHandle>& entries) = 0;
  virtual Result<MenuHandle> create_menu_bar(const std::vector<MenuHandle>& submenus) = 0;
  virtual Status set_application_menu(MenuHandle menu_bar) = 0;
};

// ---- message dialogs ----------------------------------------------------------

struct MessageDialog {
  std::string title;
  std::string message;
  // Information kind, one OK button, no owner window.
};

// ---- local assets --------------------------------------------------------------

// One answer of the local asset origin.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
};

// Answers a request of the local asset origin: the URL's path and the
// requesting page's origin ("null" when unknown).
using AssetServer =
    std::function<AssetResponse(std::string_view path, std::string_view requesting_origin)>;

// ---- the operating system ------------------------------------------------------

// What the core needs of the operating system beyond standard C++.
class System {
 public:
  virtual ~System() = default;
  // The application's per-user configuration folder; empty when it cannot be told.
  virtual std::filesystem::path config_directory() = 0;
  // The whole file, when it is a regular file of at most max_bytes; nothing
  // when it is missing, of another kind (a folder, a pipe, a device), larger
  // or unreadable. Never waits: a pipe in its place is not opened for reading.
  virtual std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) = 0;
  // Replaces the file with text (creating missing folders) so that a failure
  // at any point leaves the previous file as it was. The temporary files that
  // earlier replacements of it left when they were cut short (the process
  // killed, the machine off) are removed; nothing else beside it is touched.
  virtual Status replace_file(const std::filesystem::path& file, std::string_view text) = 0;
  // Runs job on a thread of its own with a stack of stack_bytes and waits for
  // it; an error when no such thread can be made.
  virtual Status run_on_thread(std::size_t stack_bytes, std::function<void()> job) = 0;
};

// ---- the application ----------------------------------------------------------

class Application {
 public:
  virtual ~Application() = default;

  // Managed state: the one ShellState, or nullptr before setup_shell made it.
  virtual void manage(std::shared_ptr<ShellState> state) = 0;
  virtual ShellState* shell_state() = 0;

  virtual Window* window(std::string_view label) = 0;  // nullptr if absent
  virtual Result<Window*> create_window(WindowEntry entry) = 0;

  // Runs task later on the UI thread with the window's web view.
  virtual Status queue_webview_task(Window& window, std::function<void(WebView&)> task) = 0;

  virtual MenuFacility& menus() = 0;

  // System opener: the system's default handler for the URL's scheme.
  virtual Status open_url(std::string url) = 0;
  // Returns at once; nobody waits for the answer.
  virtual Status show_message_dialog(MessageDialog dialog) = 0;

  virtual void exit(int status) = 0;
};

// Who made a geometry change. The window system's are the user's or the
// window manager's; the shell's own (its maximize at restore, a page's
// fullscreen) are never the user's.
enum class GeometryMark { Native, Shell };

// Events the window-state store (a facility) follows; delivered on the UI thread.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  // Called by Builder::build() in registration order (after the
  // single-instance facility, so a later instance never reads the file).
  virtual void initialise() = 0;
  virtual void window_created(Window& window) = 0;
  // Every outer position and inner size the window reports, from its
  // creation on, repeats included, and once more after each set_position
  // or set_size: the observer alone decides what is a change and whose.
  virtual void window_moved(Window& window, Position outer, GeometryMark mark) = 0;
  virtual void window_resized(Window& window, Size inner, GeometryMark mark) = 0;
  virtual void close_requested(Window& window) = 0;
  virtual void application_exit(Application& app) = 0;
};

using SecondInstanceHandler =
    std::function<void(Application&, const std::vector<std::string>& args, const std::string& cwd)>;
using SetupHook = std::function<Status(Application&)>;
using MenuEventHandler = std::function<void(Application&, const std::string& id)>;

// The application builder the toolkit offers to run().
class Builder {
 public:
  virtual ~Builder() = default;
  virtual void register_single_instance(SecondInstanceHandler handler) = 0;
  virtual void register_window_state_store(std::shared_ptr<WindowObserver> store) = 0;
  virtual void register_opener() = 0;
  virtual void register_dialogs() = 0;
  // Serves the asset bundle under the local asset origin.
  virtual void register_asset_server(AssetServer server) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void add_menu_event_handler(MenuEventHandler handler) = 0;
  virtual System& system() = 0;

  // Initialises the facilities in registration order (a later instance hands
  // over and the process ends with status 0 here), then calls the setup hook.
  virtual Status build() = 0;
  // Runs the event loop; returns the exit status.
  virtual int run_event_loop() = 0;
};

}  // namespace kelvor::platform
