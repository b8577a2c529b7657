// Start-up of the shell: run, setup_shell with the main window and its menu,
// the start-up script, the user-agent task and the window handlers.

#include "core/shell.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "core/asset_bundle.hpp"
#include "core/context_menu.hpp"
#include "core/crash_recovery.hpp"
#include "core/downloads.hpp"
#include "core/engine_memory.hpp"
#include "core/leave.hpp"
#include "core/load_failure.hpp"
#include "core/menu.hpp"
#include "core/navigation.hpp"
#include "core/new_window.hpp"
#include "core/page_dialogs.hpp"
#include "core/page_hang.hpp"
#include "core/permissions.hpp"
#include "core/printing.hpp"
#include "core/spelling.hpp"
#include "core/shell_state.hpp"
#include "base/unicode.hpp"
#include "core/user_agent.hpp"
#include "core/window_state_store.hpp"
#include "kelvor/config.hpp"
#include "kelvor/web_bundle.hpp"

namespace kelvor {
namespace {

// A status of its own for a start that failed, apart from 1 (which the C
// runtime and crashes also give), so that scripts and support can tell it.
constexpr int kFatalStatus = 101;

// The newline is joined to the text first so that the line goes out in one write. The flush
// matters because run returns its failure status right after calling this.
void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// ---- the configuration thread ---------------------------------------------

// The configuration is built on a thread with a large stack of its own while
// the main thread waits, so a deep build never meets the main thread's limit.
constexpr std::size_t kConfigThreadStack = std::size_t{8} << 20;

// After materialise_into either config holds a value or error says why not. run tests config, not
// error, since an exception's text may be empty.
struct ConfigJob {
  std::optional<AppConfig> config;
  std::string error;
};

// Exceptions end here, on the thread that raised them, and become text that run can print after
// the thread is done.
void materialise_into(ConfigJob& job) {
  try {
    job.config = materialise_config();
  } catch (const std::exception& e) {
    job.error = e.what();
  } catch (...) {
    job.error = "unknown error";
  }
}

// ---- start-up script --------------------------------------------------------

void append_js_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, a byte such as 0xD0 would be negative and pass the test for control
    // characters below. As unsigned it is 208, so the bytes of UTF-8 text are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// ---- titles -----------------------------------------------------------------

bool is_unicode_space(char32_t c) {
  // The zero-width space U+200B lies just past the 0x2000 to 0x200A range and is not matched, so a
  // title made of it counts as text.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// ---- start-up -----------------------------------------------------------------

int run(platform::Builder& builder) {
  platform::System& system = builder.system();
  return run(builder, std::make_shared<WindowStateStore>(system, system.config_directory()));
}

int run(platform::Builder& builder, std::shared_ptr<platform::WindowObserver> window_state_store) {
  // The set-up hook is registered before the configuration exists. Both share this initially empty
  // optional, which is filled further down, before build is called.
  auto config = std::make_shared<std::optional<AppConfig>>();

  builder.register_single_instance(handle_second_instance);
  builder.register_window_state_store(std::move(window_state_store));
  builder.register_opener();
  builder.register_dialogs();
  builder.register_asset_server([](std::string_view path, std::string_view origin) {
    return serve_asset(path, origin);
  });
  // The pointer is captured by value, so the hook keeps the configuration alive by itself. The
  // check turns a call made before the value is there into a failed start instead of a read of an
  // empty optional.
  builder.set_setup_hook([config](platform::Application& app) -> Status {
    if (!config->has_value()) return fail("the configuration was not materialised");
    return setup_shell(app, **config);
  });
  builder.add_menu_event_handler(handle_menu_event);

  ConfigJob job;
  // job is captured by reference, which relies on run_on_thread returning after the work has
  // ended. A false result is reported as a thread that could not be created; a failed build of the
  // configuration shows up as an empty job.config.
  if (!builder.system().run_on_thread(kConfigThreadStack, [&job] { materialise_into(job); })) {
    write_stderr_line("unable to create thread with 8MiB stack");
    return kFatalStatus;
  }
  if (!job.config) {
    write_stderr_line("Kelvor: unable to materialise the configuration: " + job.error);
    return kFatalStatus;
  }
  *config = std::move(job.config);

  if (Status built = builder.build(); !built) {
    write_stderr_line("Unable to run Kelvor: " + built.error().message);
    return kFatalStatus;
  }
  // The event loop's result becomes the status of the run, so kFatalStatus is returned here just
  // for failures before the loop.
  return builder.run_event_loop();
}

Result<Url> parse_release_origin(std::string_view text) {
  if (auto url = Url::parse(text)) return *std::move(url);
  return fail("constant release origin");
}

// The assignment comes first so that init_script can already read the global. The origin is quoted
// and escaped as a string, while init_script is appended as it stands, because it is code.
std::string build_startup_script(std::string_view start_origin, std::string_view init_script) {
  std::string script = "window.__KELVOR_START_ORIGIN__ = ";
  append_js_string(script, start_origin);
  script += ";\n";
  script += init_script;
  return script;
}

// The order matters: the state, then the window with its hooks, then the user-agent task and the
// menu. The first failing step ends the set-up with its error, even when the window already
// exists.
Status setup_shell(platform::Application& app, const AppConfig& config) {
  Result<Url> start = parse_release_origin(config::RELEASE_ORIGIN);
  if (!start) return start.error();
  std::string script = build_startup_script(start->origin(), web::initialization_script());

  // decide aborts the process when a navigation arrives without this state, so it must be in place
  // before create_window.
  app.manage(std::make_shared<ShellState>(*start));

  if (config.windows.empty()) return fail("the configuration has no window entry");
  // Just the first window entry is used. It is a copy, so the hooks and the script added below
  // leave the configuration as it was.
  platform::WindowEntry entry = config.windows.front();
  entry.initialization_script = std::move(script);
  // Where the start page goes once the service answers: the engine may open
  // the service's connection meanwhile.
  entry.warm_up_url = start->origin() + "/dashboard";
  // The hooks are in place before the window exists, so its first navigation
  // is already governed by them.
  entry.hooks.navigation = [&app](const Url& url) { return handle_navigation(app, url); };
  entry.hooks.preview_navigation = [&app](const Url& url) { return preview_navigation(app, url); };
  entry.hooks.new_window = [&app](const Url& url, platform::NewWindowStart start) {
    return request_new_window(app, url, start);
  };
  entry.hooks.title_changed = handle_title_changed;
  entry.hooks.page_load = handle_page_load;
  entry.hooks.keeps_start_background = [](const Url& url) { return keeps_start_background(url); };
  set_engine_event_hooks(app, entry);

  // The entry is moved away here, so everything it should carry must be set above this call.
  Result<platform::Window*> window = app.create_window(std::move(entry));
  if (!window) return window.error();

  // A failure to queue the task ends the set-up. A failure inside the task does not:
  // append_desktop_user_agent just writes a line to stderr.
  if (Status queued = app.queue_webview_task(
          **window, [](platform::WebView& webview) { append_desktop_user_agent(webview); });
      !queued) {
    return queued;
  }

  Result<platform::MenuHandle> menu = build_menu(app);
  if (!menu) return menu.error();
  return app.menus().set_application_menu(*menu);
}

void set_engine_event_hooks(platform::Application& app, platform::WindowEntry& entry) {
  entry.notification_origins = notification_origins();
  entry.memory = engine_memory();
  entry.hooks.permission_request = handle_permission_request;
  // One object shared by the three hooks that follow: the download hook consults it, and the
  // learner's answer and page input are reported to it. Separate objects would leave the download
  // hook unaware of both.
  auto automatic = std::make_shared<AutomaticDownloads>();
  entry.hooks.download_started = [&app, automatic](const platform::DownloadStart& start) {
    return handle_download(app, *automatic, start);
  };
  entry.hooks.automatic_downloads_answered = [automatic](bool yes) { automatic->answered(yes); };
  entry.hooks.page_input = [automatic](std::uint64_t page) { automatic->input(page); };
  entry.hooks.download_file_name = download_file_name;
  entry.hooks.download_notice = download_notice;
  entry.hooks.download_summary = download_summary;
  // The object is made once, when the hook is set, and not on each call, so what it holds lasts
  // from one ended process to the next. Copies of the hook share it through the pointer.
  entry.hooks.web_process_ended = [crashes = std::make_shared<CrashRecovery>()](const std::string& uri,
                                                                               std::int64_t now_us) {
    return crashes->web_process_ended(uri, now_us);
  };
  entry.hooks.load_failed = handle_load_failure;
  // PageHang must outlive the single call because it counts from the first report. Unresponsive at
  // 0 stores 5'000'000 and asks for a check at that time; the Check event then finds the page
  // still hung and puts the question.
  entry.hooks.page_hang = [hang = std::make_shared<PageHang>()](platform::HangEvent event, std::int64_t now_us) {
    return hang->on(event, now_us);
  };
  entry.hooks.leave_asked = leave_question;
  entry.hooks.page_dialog = page_dialog;
  entry.hooks.file_chooser_title = file_chooser_title;
  entry.hooks.context_menu_label = context_menu_label;
  entry.hooks.print_file = print_file;
  // The learner answers the notification: the window it came from comes back, as on a second start.
  entry.hooks.notification_clicked = present_window;
  entry.hooks.spelling_languages = spelling_languages;
}

// The loop has no step of its own: next_utf8 moves i past the sequence it reads. The first
// character that is not a space settles the answer.
bool is_blank_title(std::string_view title) {
  // An invalid sequence decodes to U+FFFD, which is not white space.
  for (std::size_t i = 0; i < title.size();)
    if (!is_unicode_space(unicode::next_utf8(title, i))) return false;
  // An empty title gets here without entering the loop and so counts as blank.
  return true;
}

// A blank title would leave the window without a readable name, so the product's name stands in.
// Any other title is passed on untrimmed.
void handle_title_changed(platform::Window& window, const std::string& title) {
  if (is_blank_title(title)) {
    (void)window.set_title(config::PRODUCT_NAME);
  } else {
    (void)window.set_title(title);
  }
}

void handle_page_load(platform::Window& window, const Url&, platform::PageLoadEvent event) {
  // The window is shown when a load finishes, not when it starts. This runs for later loads too,
  // not just the first.
  if (event == platform::PageLoadEvent::Finished) (void)window.show();
}

bool keeps_start_background(const Url& next, LocalAssetForm local) {
  // Exactly the pages of the served local origin: the navigation policy
  // keeps these and refuses the other form.
  bool flag = false;
  const std::string_view scheme = next.scheme();
  // This test is needed beside the verdict because classify_url also answers Stay for the
  // service's own pages. The throwaway flag keeps the real payment flag out of it. With the Host
  // form, https on the local host passes this test but is then refused, so the result is false.
  const bool local_form = scheme == config::LOCAL_ASSET_SCHEME ||
                          ((scheme == "http" || scheme == "https") && next.host() == config::LOCAL_ASSET_HOST);
  return local_form && classify_url(next, flag, local) == NavigationVerdict::Stay;
}

// The second start's arguments and directory are ignored; it just brings the existing window
// forward. Before that window exists, nothing happens.
void handle_second_instance(platform::Application& app, const std::vector<std::string>&,
                            const std::string&) {
  platform::Window* main = app.window(platform::kMainWindow);
  if (main != nullptr) present_window(*main);
}

// Focus comes last, once the window is restored and visible. Each result is dropped, so a failed
// step does not stop the next.
void present_window(platform::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

void append_desktop_user_agent(platform::WebView& webview) {
  Result<std::string> agent = webview.user_agent();
  // The agent's text is read only after user_agent has succeeded. If reading or setting fails, the
  // same line is written and the start goes on.
  if (agent && webview.set_user_agent(append_desktop_token(*agent))) return;
  write_stderr_line("Kelvor: unable to append desktop identifier to " +
                    std::string(webview.engine_name()) + " User-Agent");
}

}  // namespace kelvor
