// The web-process side of the navigation guard. It registers nothing a page
// can call; it only listens to the UI process and to the page's requests.
//
// The UI process announces URLs it let through although the navigation
// policy would not keep them (or would move the payment flag). When the main
// frame is about to request such a URL (a redirect's target included), the
// extension reports it to the UI process and, if asked to, stops the request
// so that nothing of it leaves the machine. Requests of frames inside the
// page pass untouched. An empty document (about:srcdoc) is made without a
// request: the main frame's load of one is stopped as it begins.
//
// It also tells the UI process, once, that the learner has gone to a field
// to type, for the spelling dictionaries to be set up then.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/protocol.hpp"
#include "platform/gtk/startup_trace.hpp"

namespace {

namespace protocol = kelvor::platform::gtk::protocol;
using kelvor::platform::gtk::GObjectPtr;
using kelvor::platform::gtk::GWeakPtr;

struct Expectation {
  std::string uri;
  bool stop = false;
  gint64 since = 0;
};

struct PageState {
  std::deque<Expectation> expectations;
  GWeakPtr<WebKitFrame> main_frame;
  std::list<GWeakPtr<WebKitFrame>> frames;  // inside the page; gone ones are dropped when read
};

// Per page (by its identifier); the web process lives on one thread.
std::map<guint64, PageState>& pages() {
  static std::map<guint64, PageState> table;
  return table;
}

WebKitWebExtension*& the_extension() {
  static WebKitWebExtension* extension = nullptr;
  return extension;
}

// Our own script world: what runs there sees no script of the page.
WebKitScriptWorld* guard_world() {
  static WebKitScriptWorld* world = webkit_script_world_new();
  return world;
}

std::string frame_origin(WebKitFrame* frame);
bool frame_used(WebKitFrame* frame);

void forget_old(std::deque<Expectation>& list) {
  const gint64 now = g_get_monotonic_time();
  while (!list.empty() && (now - list.front().since > protocol::kExpectationLifetimeMicros ||
                           list.size() > protocol::kMaxExpectations)) {
    list.pop_front();
  }
}

// The main frame's own request: https requests say so in Sec-Fetch-Dest;
// others (plain http, other schemes) are the main frame's when the page is
// loading their URL or, for a redirect, the URL that answered with it.
bool is_main_frame_request(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected_response) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (dest) return g_strcmp0(dest, "document") == 0;
  const char* loading = redirected_response ? webkit_uri_response_get_uri(redirected_response)
                                            : webkit_uri_request_get_uri(request);
  return g_strcmp0(webkit_web_page_get_uri(page), loading) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  auto found = pages().find(webkit_web_page_get_id(page));
  if (found == pages().end()) return FALSE;
  auto& list = found->second.expectations;
  forget_old(list);
  if (list.empty()) return FALSE;
  // The latest announcement of a URL is the one being carried out.
  auto match = std::find_if(list.rbegin(), list.rend(),
                            [uri](const Expectation& e) { return e.uri == uri; });
  if (!is_main_frame_request(page, request, redirected_response)) {
    if (match != list.rend()) list.erase(std::next(match).base());  // a frame: untouched
    return FALSE;
  }
  // The main frame carries out one navigation at a time: whatever was
  // announced before this request belongs to navigations replaced before
  // they sent anything, and must not stop a later one to the same URL.
  if (match == list.rend()) {
    list.clear();
    return FALSE;
  }
  const bool stop = match->stop;
  list.erase(list.begin(), match.base());
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kMainFrameRequest, g_variant_new("(sb)", uri, stop)),
      nullptr, nullptr, nullptr);
  if (!stop) return FALSE;
  // A redirect is cancelled outright. A first request is sent to the
  // cancelled scheme instead: cancelling it would leave an empty document
  // in place of the page.
  if (redirected_response) return TRUE;
  webkit_uri_request_set_uri(request, protocol::kCancelledUri);
  return FALSE;
}

// The frames of the page as they are now, each with whether it has been used.
void answer_frames(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sb)"));
  auto& frames = pages()[webkit_web_page_get_id(page)].frames;
  for (auto it = frames.begin(); it != frames.end();) {
    auto frame = it->get();
    if (!frame) {
      it = frames.erase(it);
      continue;
    }
    g_variant_builder_add(&list, "(sb)", frame_origin(frame.get()).c_str(), frame_used(frame.get()));
    ++it;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(protocol::kFrames, g_variant_new("(a(sb))", &list)));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::kFrames) == 0) {
    answer_frames(page, message);
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::kExpect) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) {
    const char* uri = nullptr;
    gboolean stop = FALSE;
    g_variant_get(params, "(&sb)", &uri, &stop);
    auto& list = pages()[webkit_web_page_get_id(page)].expectations;
    list.push_back(Expectation{uri, stop != FALSE, g_get_monotonic_time()});
    forget_old(list);
  }
  // The answer tells the UI process the expectation is in place.
  webkit_user_message_send_reply(message, webkit_user_message_new(protocol::kExpect, nullptr));
  return TRUE;
}

// The page's URI changes first when the main frame begins a load. An empty
// document is made right after, without a request; one the UI expects to be
// stopped is stopped here, from the guard's own world, before it is made.
void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !g_str_has_prefix(uri, "about:")) return;
  auto found = pages().find(webkit_web_page_get_id(page));
  if (found == pages().end()) return;
  auto& list = found->second.expectations;
  forget_old(list);
  auto match = std::find_if(list.rbegin(), list.rend(),
                            [uri](const Expectation& e) { return e.uri == uri && e.stop; });
  if (match == list.rend()) return;
  list.erase(std::next(match).base());
  auto frame = found->second.main_frame.get();
  if (!frame) return;
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame.get(), guard_world()));
  if (!context) return;
  GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "window.stop()", -1));
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kMainFrameHalted, g_variant_new("(s)", uri)), nullptr, nullptr,
      nullptr);
}

// A frame's origin as the engine holds it, read from the guard's world so
// that no script of the page can change what it says.
std::string frame_origin(WebKitFrame* frame) {
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, guard_world()));
  if (!context) return "null";
  auto value = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "self.origin", -1));
  if (!value || !jsc_value_is_string(value.get())) return "null";
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), &g_free);
  return text ? text.get() : "null";
}

// Whether the learner has clicked or typed in the frame since it loaded; an
// engine that does not say counts as used.
bool frame_used(WebKitFrame* frame) {
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, guard_world()));
  if (!context) return true;
  auto value = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(
      context.get(), "!self.navigator.userActivation || self.navigator.userActivation.hasBeenActive", -1));
  return !value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get());
}

// Watches, from the guard's world, for the learner going to a field to type:
// a text field focused while the learner is clicking or pressing keys (not
// one a script focuses as the page loads), or a key pressed in one.
constexpr char kWatchTyping[] = R"js((ask) => {
  const kinds = ["", "text", "search", "email", "url", "tel", "number"];
  const field = (t) => t instanceof HTMLTextAreaElement ||
      (t instanceof HTMLInputElement && kinds.includes(t.type)) ||
      (t instanceof HTMLElement && t.isContentEditable);
  const activated = () => !navigator.userActivation || navigator.userActivation.isActive;
  const done = () => {
    removeEventListener("focusin", focused, true);
    removeEventListener("keydown", pressed, true);
    ask();
  };
  const focused = (e) => { if (field(e.target) && activated()) done(); };
  const pressed = (e) => { if (field(e.target)) done(); };
  addEventListener("focusin", focused, true);
  addEventListener("keydown", pressed, true);
})js";

// Once the UI process knows, no page of this process needs to tell it again.
bool& typing_told() {
  static bool told = false;
  return told;
}

void on_learner_typing(gpointer page_id) {
  if (typing_told()) return;
  typing_told() = true;
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension(), GPOINTER_TO_SIZE(page_id));
  if (!page) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::kLearnerTyping, nullptr), nullptr,
                                       nullptr, nullptr);
}

void watch_typing(WebKitWebPage* page, WebKitFrame* frame) {
  if (typing_told()) return;
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, guard_world()));
  if (!context) return;
  auto watch = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), kWatchTyping, -1));
  if (!watch || !jsc_value_is_function(watch.get())) return;
  auto ask = GObjectPtr<JSCValue>::adopt(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(on_learner_typing), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
      G_TYPE_NONE, 0));
  GObjectPtr<JSCValue>::adopt(jsc_value_function_call(watch.get(), JSC_TYPE_VALUE, ask.get(), G_TYPE_NONE));
}

// Every frame is cleared before its first script runs, so the UI process
// learns of a frame before the frame can ask for anything.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  watch_typing(page, frame);
  if (webkit_frame_is_main_frame(frame)) {
    auto& state = pages()[webkit_web_page_get_id(page)];
    state.main_frame.set(frame);
    state.frames.clear();  // a new document: none of the old frames is in it
    return;
  }
  auto& frames = pages()[webkit_web_page_get_id(page)].frames;
  if (std::none_of(frames.begin(), frames.end(), [frame](GWeakPtr<WebKitFrame>& known) {
        return known.get().get() == frame;
      })) {
    frames.emplace_back().set(frame);
  }
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kFrameOrigin, g_variant_new("(s)", frame_origin(frame).c_str())),
      nullptr, nullptr, nullptr);
}

void on_page_destroyed(gpointer id, GObject*) {
  pages().erase(static_cast<guint64>(GPOINTER_TO_SIZE(id)));
}

// Parsing and laying out the first document leaves megabytes of freed heap
// that the allocator keeps for later. It is handed back once, as the engine
// itself does when memory runs short.
void on_document_loaded(WebKitWebPage*, gpointer) {
  static bool released = false;
  if (released) return;
  released = true;
  g_idle_add_full(
      G_PRIORITY_LOW, [](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_object_weak_ref(G_OBJECT(page), on_page_destroyed, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  kelvor::platform::gtk::trace_startup("web-process");
  the_extension() = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
