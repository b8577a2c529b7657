#include "platform/win32/web_view.hpp"

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

// The start-up script runs for the top-level document only; the engine would
// also run it in every frame.
std::wstring top_frame_only(const std::string& script) {
  return wide("if (window.top === window) {\n" + script + "\n}");
}

// The learner's input on the page passes through this program's message loop
// on its way to the engine (AllowHostInputProcessing, from runtime 138): the
// one way the engine lets the host see a click or a key press there, which
// makes the next download the learner's. An older runtime makes the web view
// as before.
HRESULT create_controller(ICoreWebView2Environment* engine, HWND parent,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  engine->AddRef();
  const auto held = ComPtr<ICoreWebView2Environment>::adopt(engine);
  const auto engine10 = held.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
  ComPtr<ICoreWebView2ControllerOptions> options;
  if (engine10 && SUCCEEDED(engine10->CreateCoreWebView2ControllerOptions(options.put())) && options) {
    auto options4 = options.query<ICoreWebView2ControllerOptions4>(IID_ICoreWebView2ControllerOptions4);
    if (options4 && SUCCEEDED(options4->put_AllowHostInputProcessing(TRUE))) {
      return engine10->CreateCoreWebView2ControllerWithOptions(parent, options.get(), handler);
    }
  }
  return engine->CreateCoreWebView2Controller(parent, handler);
}

}  // namespace

// ---- the seam's web view ----------------------------------------------------------

Status ShellWebView::navigate(const Url& url) {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  return checked(core->Navigate(wide(url.href()).c_str()), "Navigate");
}

Status ShellWebView::reload() {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  return checked(core->Reload(), "Reload");
}

Status ShellWebView::evaluate_script(std::string_view script) {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  return checked(core->ExecuteScript(wide(script).c_str(), nullptr), "ExecuteScript");
}

Status ShellWebView::set_zoom(double factor) {
  ICoreWebView2Controller* controller = window_.controller();
  if (!controller) return fail("no web view");
  if (Status set = checked(controller->put_ZoomFactor(factor), "put_ZoomFactor"); !set) return set;
  zoom_ = factor;
  return {};
}

ComPtr<ICoreWebView2Settings2> ShellWebView::settings2() {
  ICoreWebView2* core = window_.core();
  if (!core) return {};
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(core->get_Settings(settings.put())) || !settings) return {};
  return settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
}

Result<std::string> ShellWebView::user_agent() {
  ComPtr<ICoreWebView2Settings2> settings = settings2();
  if (!settings) return fail("no ICoreWebView2Settings2");
  CoTaskText agent;
  HRESULT r = settings->get_UserAgent(agent.put());
  if (FAILED(r)) return fail(describe_failure("get_UserAgent", r));
  return agent.text ? narrow(agent.text) : std::string();
}

Status ShellWebView::set_user_agent(std::string_view agent) {
  ComPtr<ICoreWebView2Settings2> settings = settings2();
  if (!settings) return fail("no ICoreWebView2Settings2");
  if (Status set = checked(settings->put_UserAgent(wide(agent).c_str()), "put_UserAgent"); !set) return set;
  agent_ = wide(agent);
  return {};
}

// The user agent (with the shell's token) and the zoom are the shell's
// once, at start and by the menu; a new web view has the engine's defaults.
void ShellWebView::apply_kept() {
  if (agent_) {
    if (ComPtr<ICoreWebView2Settings2> settings = settings2()) settings->put_UserAgent(agent_->c_str());
  }
  if (zoom_ && window_.controller()) window_.controller()->put_ZoomFactor(*zoom_);
}

// ---- making the web view ------------------------------------------------------------

Status WebViewSetup::make() {
  ShellApp& app = window_.app();
  engine_ = app.environment();
  auto creation = std::make_shared<Creation<ICoreWebView2Controller>>();
  auto handler = make_creation_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, creation);
  HRESULT started = create_controller(engine_, window_.hwnd(), handler.get());
  if (FAILED(started)) return fail(describe_failure("CreateCoreWebView2Controller", started));
  if (Status pumped = app.pump_until([&] { return creation->done; }, "creating the web view"); !pumped) {
    return pumped;
  }
  const HRESULT outcome = creation->outcome;
  if (FAILED(outcome) || !creation->created) {
    return fail(describe_failure("CreateCoreWebView2Controller", FAILED(outcome) ? outcome : E_POINTER));
  }
  ComPtr<ICoreWebView2Controller> controller = std::move(creation->created);
  ComPtr<ICoreWebView2> core;
  HRESULT r = controller->get_CoreWebView2(core.put());
  if (FAILED(r) || !core) return fail(describe_failure("get_CoreWebView2", FAILED(r) ? r : E_POINTER));
  window_.set_engine(controller, core);
  return set_up(controller, core);
}

Status WebViewSetup::set_up(const ComPtr<ICoreWebView2Controller>& controller, const ComPtr<ICoreWebView2>& core) {
  const WindowEntry& spec = window_.spec();
  // The background until the first page has loaded (no white flash at start);
  // a web view made again over a page of the service has the engine's at once.
  if (auto controller2 = controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const auto& rgba = spec.background_rgba;
    controller2->put_DefaultBackgroundColor(painted_ ? COREWEBVIEW2_COLOR{255, 255, 255, 255}
                                                     : COREWEBVIEW2_COLOR{rgba[3], rgba[0], rgba[1], rgba[2]});
  }
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT r = core->get_Settings(settings.put());
  if (FAILED(r) || !settings) return fail(describe_failure("get_Settings", FAILED(r) ? r : E_POINTER));
  settings->put_AreDevToolsEnabled(spec.devtools ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  // The shell asks its own questions (before leaving a page above all); the
  // engine takes this when a document loads, so it is set before the first.
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  // A failed load shows the shell's Russian notice in its place, not the
  // engine's page in the system's language.
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  if (auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    settings4->put_IsGeneralAutofillEnabled(TRUE);
  }
  if (auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    settings5->put_IsPinchZoomEnabled(FALSE);
  }
  if (!spec.initialization_script.empty()) {
    r = core->AddScriptToExecuteOnDocumentCreated(top_frame_only(spec.initialization_script).c_str(), nullptr);
    if (FAILED(r)) return fail(describe_failure("AddScriptToExecuteOnDocumentCreated", r));
  }
  if (Status attached = window_.attach_concerns(controller, core); !attached) return attached;
  window_.fit_web_view();
  // A web view made again while the window is minimized starts hidden.
  controller->put_IsVisible(window_.minimized_page() ? FALSE : TRUE);
  if (window_.minimized_page()) ask_memory(true);
  window_.shell_webview().apply_kept();
  return {};
}

void WebViewSetup::use_engine_background() {
  painted_ = true;
  // The start page paints its own dark background; pages that set none get
  // the engine's white canvas, as in a browser.
  ICoreWebView2Controller* controller = window_.controller();
  ComPtr<ICoreWebView2Controller2> controller2;
  if (controller && SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                         reinterpret_cast<void**>(controller2.put()))) &&
      controller2) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  }
}

// Unlike a suspended page, a page at the low level keeps its scripts and
// connections (lesson timers, live updates). The engine does what it can and
// answers before it is done; a runtime without the level keeps its memory.
void WebViewSetup::ask_memory(bool minimized) {
  if (!window_.spec().memory.low_while_minimized || !window_.core()) return;
  ComPtr<ICoreWebView2_19> core19;
  if (SUCCEEDED(window_.core()->QueryInterface(IID_ICoreWebView2_19, reinterpret_cast<void**>(core19.put()))) &&
      core19) {
    core19->put_MemoryUsageTargetLevel(minimized ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                                 : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
  }
}

void ShellWindow::fit_web_view() {
  if (!controller_ || !hwnd_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

std::wstring ShellWindow::start_address() const { return local_origin() + L"/" + wide(spec_.start_path); }

void ShellWindow::set_engine(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> core) {
  controller_ = std::move(controller);
  core_ = std::move(core);
}

void ShellWindow::drop_engine() {
  core_ = nullptr;
  controller_ = nullptr;
  navigation_.engine_gone();
  load_failures_.engine_gone();
  page_hang_.engine_gone();
}

// Every concern subscribes to the events it carries, on each web view made.
Status ShellWindow::attach_concerns(const ComPtr<ICoreWebView2Controller>& controller,
                                    const ComPtr<ICoreWebView2>& core) {
  if (Status filtered = local_scheme_.attach(core); !filtered) return filtered;
  navigation_.attach(core);
  questions_.attach(core);
  load_failures_.attach(core);
  downloads_.attach(core);
  page_fullscreen_.attach(core);
  permissions_.attach(core);
  crash_recovery_.attach(core);
  page_hang_.attach(core);
  menu_keys_.attach(controller);
  return {};
}

}  // namespace kelvor::platform::win32
