// Asks the compositor for an activation token, as a launcher does for the
// program it starts, and prints it (the Wayland end-to-end run hands it to a
// later start of the shell).
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>
#include "xdg-activation-v1-client-protocol.h"

// Connects to the Wayland display, binds the activation global found through the registry, and
// requests a token whose text comes back in an event. The callbacks pass their results to main
// through these two statics, so main has to dispatch events before it reads either one. The exit
// status is 0 only if the token is not empty.
static struct xdg_activation_v1* activation;
static char token[256];

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data; (void)version;
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) { (void)data; (void)registry; (void)name; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void done(void* data, struct xdg_activation_token_v1* t, const char* value) {
  (void)data; (void)t;
  // The string belongs to the event being dispatched, so it is copied out, up to 255 characters.
  snprintf(token, sizeof token, "%s", value);
}
static const struct xdg_activation_token_v1_listener token_listener = {done};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "no Wayland display\n"); return 1; }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  // Globals are announced as events; activation stays null until this round trip has run the
  // registry listener.
  wl_display_roundtrip(display);
  if (!activation) { fprintf(stderr, "the compositor has no xdg_activation_v1\n"); return 1; }
  struct xdg_activation_token_v1* t = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(t, &token_listener, NULL);
  xdg_activation_token_v1_set_app_id(t, "ru.kelvor.desktop");
  xdg_activation_token_v1_commit(t);
  // Blocks until done has stored a non-empty string, or dispatch returns -1 on a connection error.
  while (!token[0] && wl_display_dispatch(display) >= 0) {}
  printf("%s\n", token);
  wl_display_disconnect(display);
  return token[0] ? 0 : 1;
}
