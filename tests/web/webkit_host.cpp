// kelvor_web_webkit_host: one WebKitGTK window that the page-script suite
// drives over standard input and output (tests/web/lib/webkit.mjs).
//
// Requests, one per line:  <id> <command> <base64 argument>...
//   script top|all <code>    add a user script, injected at document start
//                            (top: the top-level frame only, as the shell does)
//   clear                    remove the user scripts
//   load <url>               start loading a URL
//   eval <body>              run an async function body in the page's top
//                            frame; answers with its value as JSON
//   click <selector> <mods>  a real button-1 click at the element's centre;
//                            mods: 1 Control, 2 Shift, 4 Alt
//   snapshot <path>          the visible page as a PNG file
//   quit
// Answers:  <id> ok <base64 JSON>  or  <id> error <base64 message>
// Events:   event <kind> <base64 URI>, kinds: navigation (a main-frame load
//           started), finished (it finished), request (a resource request),
//           new-window (the web view asked for a new window; refused)
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything runs on one GTK main loop: on_input splits a request line into words and run carries
// out the command. Simple commands answer at once, while eval, click and snapshot hand a Pending
// to an asynchronous WebKit call, whose callback answers and deletes it. Answers can therefore
// come in another order than the requests, and the id pairs them. Signal handlers write event
// lines in between. These globals are set up in main before input is watched.
GtkWidget* g_window = nullptr;
WebKitWebView* g_view = nullptr;
WebKitUserContentManager* g_content = nullptr;

// Empty text becomes "-", because an empty field would disappear when a line is split at spaces.
// The base64 alphabet used here has no "-", so unb64 can tell the two apart.
std::string b64(std::string_view text) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out = encoded;
  g_free(encoded);
  return out.empty() ? "-" : out;
}

std::string unb64(const std::string& text) {
  if (text == "-") return {};
  gsize length = 0;
  guchar* decoded = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return out;
}

// The flush matters because the driver waits on a pipe for each line.
void emit(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The payload is JSON text on success and a plain message on failure; commands without a result
// send "null".
void answer(const std::string& id, bool ok, std::string_view payload) {
  emit(id + (ok ? " ok " : " error ") + b64(payload));
}

void event(const char* kind, const char* uri) { emit(std::string("event ") + kind + " " + b64(uri ? uri : "")); }

// Created by run and owned by the asynchronous call until its callback deletes it, on success and
// failure alike. It holds copies because the words of the request are gone by the time the
// callback runs. For a snapshot, argument is the output path; modifiers matters only for a click.
struct Pending {
  std::string id;
  std::string argument;
  int modifiers = 0;
};

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    answer(pending->id, false, error ? error->message : "evaluation failed");
    g_clear_error(&error);
  } else {
    // Undefined has no JSON form, so a function that returns nothing is answered with "null".
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    answer(pending->id, true, json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  delete pending;
}

// Returns at once; the result reaches done later on the main loop, with pending as its data. Since
// body is a function body, it needs an explicit return to yield a value and may use await. The -1
// tells WebKit that the text ends at its NUL.
void evaluate(const std::string& body, Pending* pending, GAsyncReadyCallback done) {
  webkit_web_view_call_async_javascript_function(g_view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, done, pending);
}

// Builds one GDK event in view coordinates and passes it straight to GTK, without going through
// the window system. The view must be realized, as its GdkWindow is used. For a motion event the
// button number is not set.
void send_button(GdkEventType type, double x, double y, guint state) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(g_view));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  GdkEvent* e = gdk_event_new(type);
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  // Microseconds become the milliseconds that GDK events carry, cut to 32 bits.
  const guint32 time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  if (type == GDK_MOTION_NOTIFY) {
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it each event would take one from the view.
    e->motion.window = GDK_WINDOW(g_object_ref(window));
    e->motion.time = time;
    e->motion.x = x;
    e->motion.y = y;
    e->motion.x_root = root_x;
    e->motion.y_root = root_y;
    e->motion.state = state;
  } else {
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.time = time;
    e->button.x = x;
    e->button.y = y;
    e->button.x_root = root_x;
    e->button.y_root = root_y;
    e->button.button = 1;
    e->button.state = state;
  }
  gdk_event_set_device(e, pointer);
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// Second half of a click: receives the centre computed by the script from run and sends the mouse
// events there.
void on_rect_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // A script error gives no value and sets error. A selector that matches nothing gives a
  // JavaScript null, which is a value but not an array, and so gets the fixed message.
  if (value == nullptr || !jsc_value_is_array(value)) {
    answer(pending->id, false, error ? error->message : "no such element");
    g_clear_error(&error);
    if (value) g_object_unref(value);
    delete pending;
    return;
  }
  JSCValue* jx = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* jy = jsc_value_object_get_property_at_index(value, 1);
  const double x = jsc_value_to_double(jx), y = jsc_value_to_double(jy);
  g_object_unref(jx);
  g_object_unref(jy);
  g_object_unref(value);
  guint state = 0;
  // The bits combine: 3 sets Control and Shift, 5 sets Control and Alt.
  if (pending->modifiers & 1) state |= GDK_CONTROL_MASK;
  if (pending->modifiers & 2) state |= GDK_SHIFT_MASK;
  if (pending->modifiers & 4) state |= GDK_MOD1_MASK;
  // The pointer moves to the spot before the button goes down, as with a real mouse.
  send_button(GDK_MOTION_NOTIFY, x, y, state);
  send_button(GDK_BUTTON_PRESS, x, y, state);
  // GDK's state describes the moment just before the event, so button 1 counts as held at the
  // release but not at the press.
  send_button(GDK_BUTTON_RELEASE, x, y, state | GDK_BUTTON1_MASK);
  // This says that the events were handed to GTK. The page lives in WebKit's own process and may
  // react later.
  answer(pending->id, true, "null");
  delete pending;
}

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    answer(pending->id, false, error ? error->message : "snapshot failed");
    g_clear_error(&error);
  } else {
    // The file is written before the answer goes out, so the driver can open it as soon as it
    // reads "ok".
    const bool ok = cairo_surface_write_to_png(surface, pending->argument.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    answer(pending->id, ok, ok ? "null" : "cannot write the PNG file");
  }
  delete pending;
}

// Needs at least an id and a command in words, which on_input checks before calling.
void run(const std::vector<std::string>& words) {
  const std::string& id = words[0];
  const std::string& command = words[1];
  // Counts from the first word after the command, so arg(0) is words[2]. A missing argument reads
  // as empty.
  auto arg = [&](std::size_t i) { return i + 2 < words.size() ? unb64(words[i + 2]) : std::string(); };
  if (command == "script") {
    // The frame choice is a plain word, not base64, and is compared undecoded; anything but "top"
    // means all frames. The code is therefore arg(1).
    const bool top = words.size() > 2 && words[2] == "top";
    const std::string code = arg(1);
    WebKitUserScript* script = webkit_user_script_new(
        code.c_str(), top ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(g_content, script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(script);
    answer(id, true, "null");
  } else if (command == "clear") {
    webkit_user_content_manager_remove_all_scripts(g_content);
    answer(id, true, "null");
  } else if (command == "load") {
    webkit_web_view_load_uri(g_view, arg(0).c_str());
    // Only confirms that the load was requested; the "finished" event tells when it is over.
    answer(id, true, "null");
  } else if (command == "eval") {
    evaluate(arg(0), new Pending{id, {}, 0}, on_eval_done);
  } else if (command == "click") {
    const std::string selector = arg(0);
    // The modifiers are also sent as a plain number and default to 0.
    auto* pending = new Pending{id, selector, std::atoi(words.size() > 3 ? words[3].c_str() : "0")};
    // Escapes quotes and backslashes so that the selector fits inside a double-quoted literal:
    // a[rel="x"] becomes a[rel=\"x\"].
    gchar* quoted = g_strescape(selector.c_str(), nullptr);
    // The element is scrolled into view before it is measured, because the rectangle is relative
    // to the viewport. A box at left 100, top 200, 40 wide and 20 high gives [120, 210].
    const std::string body = std::string("const e = document.querySelector(\"") + quoted +
                             "\"); if (!e) return null; e.scrollIntoView({block: 'center'});"
                             " const r = e.getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2];";
    g_free(quoted);
    evaluate(body, pending, on_rect_done);
  } else if (command == "snapshot") {
    webkit_web_view_get_snapshot(g_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot_done, new Pending{id, arg(0), 0});
  } else if (command == "quit") {
    // Answered first, since the main loop ends once this handler has returned.
    answer(id, true, "null");
    gtk_main_quit();
  } else {
    answer(id, false, "unknown command " + command);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // When the driver closes the pipe the host quits too, so it does not outlive the test run.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    std::vector<std::string> words;
    // g_strstrip works in place and also removes the line's newline.
    gchar** parts = g_strsplit_set(g_strstrip(line), " ", -1);
    for (gchar** p = parts; *p; ++p) {
      // Repeated spaces produce empty parts, which are dropped.
      if (**p) words.emplace_back(*p);
    }
    g_strfreev(parts);
    g_free(line);
    // A line with fewer than two words is ignored without an answer.
    if (words.size() >= 2) run(words);
  }
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer) {
  if (load == WEBKIT_LOAD_STARTED) event("navigation", webkit_web_view_get_uri(view));
  if (load == WEBKIT_LOAD_FINISHED) event("finished", webkit_web_view_get_uri(view));
}

void on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer) {
  event("request", webkit_uri_request_get_uri(request));
}

// Returning null refuses the new window, so the page gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  event("new-window", webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

// TRUE tells WebKit that the decision was made here; FALSE leaves all other kinds to its default
// handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    event("new-window", webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // An ephemeral context keeps website data in memory, so one run leaves nothing for the next.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_content = webkit_user_content_manager_new();
  // Both properties can be set only at construction, hence g_object_new with the manager already
  // created.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", g_content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background = {11 / 255.0, 15 / 255.0, 26 / 255.0, 1.0};
  webkit_web_view_set_background_color(g_view, &background);

  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(g_view, "resource-load-started", G_CALLBACK(on_resource), nullptr);
  g_signal_connect(g_view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(g_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(g_window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(g_window), GTK_WIDGET(g_view));
  // Showing the window realizes the view, which send_button relies on.
  gtk_widget_show_all(g_window);

  GIOChannel* input = g_io_channel_unix_new(0);
  // Watching for hang-up and errors as well lets a closed pipe wake on_input.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  // Sent once the window is shown and input is watched, so the driver can start sending requests.
  emit("ready");
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
