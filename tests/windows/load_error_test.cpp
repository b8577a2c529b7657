// The engine's reasons for a failed navigation, as the shell's kinds.
#include <string>
#include <vector>

#include "check.hpp"
#include "platform/win32/load_error.hpp"

namespace {

using kelvor::platform::LoadErrorKind;
using kelvor::platform::win32::load_error_kind;

// Checks the translation of WebView2 navigation error statuses into the shell's own failure kinds
// with a table of status and expected kind. One loop passes each row's status to load_error_kind
// and compares the result with the row's kind. The rows share no state, so their order does not
// matter, and a new status needs just one more row.
TEST_CASE(web_error_status_to_load_error_kind) {
  struct Row {
    // Points at a string literal, so the row owns nothing; it is used only in the printed output.
    const char* name;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    LoadErrorKind kind;
  };
  // Several statuses may share a kind: the five certificate rows all expect Certificate. Similar
  // ones may differ: CONNECTION_RESET expects Network, but CONNECTION_ABORTED expects Aborted.
  const std::vector<Row> rows{
      {"cancelled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, LoadErrorKind::Cancelled},
      {"certificate name", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadErrorKind::Certificate},
      {"certificate expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadErrorKind::Certificate},
      {"client certificate", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadErrorKind::Certificate},
      {"certificate revoked", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadErrorKind::Certificate},
      {"certificate invalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadErrorKind::Certificate},
      {"server unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadErrorKind::HostUnreachable},
      {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadErrorKind::TimedOut},
      {"offline", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadErrorKind::NetworkUnreachable},
      {"refused", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadErrorKind::ConnectionRefused},
      {"no such host", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadErrorKind::NameNotResolved},
      {"reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadErrorKind::Network},
      {"aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadErrorKind::Aborted},
      {"bad response", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, LoadErrorKind::Network},
      {"redirect", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, LoadErrorKind::Network},
      {"unknown", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadErrorKind::Network},
      {"login asked", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, LoadErrorKind::NotNetwork},
      {"proxy login asked", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, LoadErrorKind::NotNetwork},
  };
  for (const Row& row : rows) {
    // Printed before the check, so that a failure can be matched to its row; the CHECK expression
    // is the same text for all rows.
    std::printf("    %s\n", row.name);
    CHECK(load_error_kind(row.status) == row.kind);
  }
}

}  // namespace

// The runner's result becomes the exit status.
int main(int argc, char** argv) { return kelvor::test::run_all(argc, argv); }
