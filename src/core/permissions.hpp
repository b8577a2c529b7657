// What pages may use beyond themselves: notifications for the service
// without a question, camera and microphone after one, nothing else.
// Nothing is remembered.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "url/url.hpp"

namespace kelvor {

using platform::PermissionAnswer;
using platform::PermissionKind;
using platform::PermissionVerdict;

// `service_origin`: the asking page is the service itself, not the payment
// provider nor anyone else.
PermissionVerdict permission_verdict(PermissionKind kind, bool service_origin);

// The question for camera and microphone, naming the site.
platform::Question permission_question(PermissionKind kind, const std::string& host);

// The window's hook: the verdict for the page at `page_uri`, with the
// question when it is asked. A request is the service's only when the page
// and every frame that may be the one asking (`frame_origins`) are the
// service's: an engine that cannot tell which frame asked gets a question
// only on pages whose frames are all the service's, so the question never
// names a site other than the one asking.
PermissionAnswer handle_permission_request(const std::string& page_uri, const std::vector<std::string>& frame_origins,
                                           PermissionKind kind);

// The origins granted notifications before their pages ask: the service's.
std::vector<Url> notification_origins();

}  // namespace kelvor
