// The one entry point of the backend module (libkelvor-gtk.so), which the
// launcher loads once the single-instance question is settled.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/gtk/single_instance_claim.hpp"

namespace kelvor::platform::gtk {

// Makes the GTK builder. `claim` is this start's single-instance claim
// (null when the shell registered no single-instance facility or it could
// not set itself up); the builder takes over its lock and socket.
using OpenBackendFunction = Builder* (*)(std::vector<std::string>&& args, InstanceClaim* claim);
constexpr char kOpenBackendSymbol[] = "kelvor_gtk_open_backend";

}  // namespace kelvor::platform::gtk
