// The engine's load errors in the seam's words: each domain and code the
// backend meets, one row each.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/load_failure.hpp"

namespace kelvor::platform::gtk {
namespace {

struct Row {
  const char* name;
  // A function rather than a value: GLib assigns error quarks at run time, so the number is
  // fetched inside the test body and not while the table is written.
  GQuark (*domain)();
  int code;
  LoadErrorKind expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace. Without
// it a failing parameter is printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The domain macros expand to calls and have no address of their own; these wrappers give the
// table something to point at.
GQuark io() { return G_IO_ERROR; }
GQuark resolver() { return G_RESOLVER_ERROR; }
GQuark tls() { return G_TLS_ERROR; }
GQuark engine_network() { return WEBKIT_NETWORK_ERROR; }
GQuark engine_policy() { return WEBKIT_POLICY_ERROR; }
GQuark engine_download() { return WEBKIT_DOWNLOAD_ERROR; }

class LoadErrorKinds : public ::testing::TestWithParam<Row> {};

TEST_P(LoadErrorKinds, MapsTheEnginesError) {
  const Row& row = GetParam();
  // The error belongs to the test. EXPECT_EQ does not leave the function on a mismatch, so the
  // free below is reached either way.
  GError* error = g_error_new_literal(row.domain(), row.code, "test");
  EXPECT_EQ(load_error_kind(error), row.expected);
  g_error_free(error);
}

// The lambda turns each row's name into the test's name, so names must be unique and hold only
// letters, digits and underscores. A new row needs a name that keeps to this.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadErrorKinds,
    ::testing::Values(
        Row{"ConnectionRefused", io, G_IO_ERROR_CONNECTION_REFUSED, LoadErrorKind::ConnectionRefused},
        Row{"NetworkUnreachable", io, G_IO_ERROR_NETWORK_UNREACHABLE, LoadErrorKind::NetworkUnreachable},
        Row{"HostUnreachable", io, G_IO_ERROR_HOST_UNREACHABLE, LoadErrorKind::HostUnreachable},
        Row{"TimedOut", io, G_IO_ERROR_TIMED_OUT, LoadErrorKind::TimedOut},
        Row{"ConnectionClosed", io, G_IO_ERROR_CONNECTION_CLOSED, LoadErrorKind::Network},
        Row{"IoCancelled", io, G_IO_ERROR_CANCELLED, LoadErrorKind::Cancelled},
        Row{"NameNotFound", resolver, G_RESOLVER_ERROR_NOT_FOUND, LoadErrorKind::NameNotResolved},
        Row{"ResolverTemporary", resolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadErrorKind::NameNotResolved},
        Row{"BadCertificate", tls, G_TLS_ERROR_BAD_CERTIFICATE, LoadErrorKind::Certificate},
        Row{"EngineTransport", engine_network, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadErrorKind::Network},
        Row{"EngineCancelled", engine_network, WEBKIT_NETWORK_ERROR_CANCELLED, LoadErrorKind::Cancelled},
        Row{"EnginePolicy", engine_policy, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
            LoadErrorKind::NotNetwork},
        Row{"EngineDownload", engine_download, WEBKIT_DOWNLOAD_ERROR_DESTINATION, LoadErrorKind::NotNetwork}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::platform::gtk
