// The local asset origin under its own scheme, answered by the shell's
// asset server, and the scheme that always fails for requests the
// navigation guard stopped.
#pragma once

#include <webkit2/webkit2.h>

namespace kelvor::platform::gtk {

class ShellApp;

// On the context, once; `app` answers the local scheme's requests while it lives.
void register_local_schemes(WebKitWebContext* context, ShellApp& app);

}  // namespace kelvor::platform::gtk
