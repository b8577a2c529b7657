// A signal handler connected for as long as the returned connection lives.
#pragma once

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

template <class Instance, class Handler, class Data>
SignalConnection connect_signal(Instance* instance, const char* signal, Handler handler, Data* data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), data));
}

}  // namespace kelvor::platform::gtk
