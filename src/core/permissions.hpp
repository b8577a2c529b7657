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

// Whether `frame` can be the one asking for `kind`. Notifications are asked
// for only on the learner's gesture in the asking frame (the engines refuse
// any other request by themselves), so a frame the learner has not used
// cannot be asking; a device can be asked for by any frame at any time.
bool may_be_asking(PermissionKind kind, const platform::AskingFrame& frame);

// The window's hook: the verdict for the page at `page_uri`, with the
// question when it is asked. A request is the service's only when the page
// and every frame that may be the one asking are the service's: an engine
// that cannot tell which frame asked gets an answer for the service only
// where no other site can be the one asking, so neither a grant nor the
// question ever goes to a site other than the one asking. A partner's frame
// the learner has not used leaves the service's notifications alone.
PermissionAnswer handle_permission_request(const std::string& page_uri,
                                           const std::vector<platform::AskingFrame>& frames, PermissionKind kind);

// The origins granted notifications before their pages ask: the service's.
std::vector<Url> notification_origins();

}  // namespace kelvor
