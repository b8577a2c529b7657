// Why a navigation failed, from the engine's status to the shell's kinds.
#pragma once

#include "platform/platform.hpp"
#include "platform/win32/webview2.hpp"

namespace kelvor::platform::win32 {

inline LoadErrorKind load_error_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return LoadErrorKind::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadErrorKind::Certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadErrorKind::HostUnreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadErrorKind::TimedOut;
    // The machine lost its network.
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return LoadErrorKind::NetworkUnreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return LoadErrorKind::ConnectionRefused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadErrorKind::NameNotResolved;
    // Also a page's window.stop() and a click that became a download.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return LoadErrorKind::Aborted;
    // The server asks for a login: the engine's own question, not a failure to report.
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED: return LoadErrorKind::NotNetwork;
    default: return LoadErrorKind::Network;
  }
}

}  // namespace kelvor::platform::win32
