// The private channel between the UI process and the web-process extension.
// Pages cannot reach it: it is WebKit's user-message channel between the web
// view and its web page object, which no script of a page can call.
#pragma once

namespace kelvor::platform::gtk::protocol {

// UI -> page, parameters "(sb)": a URL the UI let through although the
// navigation policy would not keep it (or would move the payment flag), and
// whether a main-frame request for it must be stopped. The page answers with
// an empty message of the same name once it has recorded the expectation.
inline constexpr char kExpect[] = "kelvor.expect";

// Page -> UI, parameters "(sb)": the main frame is about to request an
// expected URL; `true` when the extension stopped that request.
inline constexpr char kMainFrameRequest[] = "kelvor.main-frame-request";

// Page -> UI, parameters "(s)": the main frame began to load an expected
// URL that is made without a request (an empty document such as
// about:srcdoc), and the extension stopped it before it replaced the page.
// Stopped that early, the frame is left half in a load of its own, which the
// UI ends with a load of the cancelled URI.
inline constexpr char kMainFrameHalted[] = "kelvor.main-frame-halted";

// Page -> UI, parameters "(s)": a frame inside the page is about to run
// script, and this is its origin ("null" for an opaque one). The engine
// does not tell which frame asks for a device; these are the candidates.
inline constexpr char kFrameOrigin[] = "kelvor.frame-origin";

// UI -> page, no parameters: the frames inside the page now. The page
// answers with a message of the same name, parameters "(a(sb))": each
// frame's origin and whether the learner has used it (its sticky user
// activation). The engine asks for notifications only on a gesture in the
// asking frame, so a frame not used cannot be the one asking.
inline constexpr char kFrames[] = "kelvor.frames";

// Page -> UI, no parameters: the learner has gone to a field of the page to
// type (focused it by a click or a key, or pressed a key in it). Sent once
// per web process; the UI sets the spelling dictionaries up on the first.
inline constexpr char kLearnerTyping[] = "kelvor.learner-typing";

// A stopped request is rewritten to this scheme, which the UI registers and
// always fails, so that nothing reaches the network and the page stays.
inline constexpr char kCancelledScheme[] = "kelvor-cancelled";
inline constexpr char kCancelledUri[] = "kelvor-cancelled:stopped";

// How long the extension keeps an expectation that no request matched
// (frames of other schemes, such as about:blank, never send a request).
inline constexpr long kExpectationLifetimeMicros = 30L * 1000 * 1000;
inline constexpr unsigned kMaxExpectations = 64;

}  // namespace kelvor::platform::gtk::protocol
