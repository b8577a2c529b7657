// The guard's choice for each kind of navigation decision the engine asks.
#include "platform/gtk/navigation_guard.hpp"

#include <gtest/gtest.h>

namespace kelvor::platform::gtk {
namespace {

using V = NavigationVerdict;
using C = GuardChoice;

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a choice is added. The "?" is returned only for a value outside the listed ones.
const char* name_of(C c) {
  switch (c) {
    case C::Use: return "Use";
    case C::Ignore: return "Ignore";
    case C::Decide: return "Decide";
    case C::Confirm: return "Confirm";
    case C::ConfirmAndStop: return "ConfirmAndStop";
  }
  return "?";
}

struct Row {
  const char* name;
  GuardRequest request;
  C choice;
};

// These helpers keep the table short: the verdict is fixed by the helper, and moves says whether
// the navigation would move the flag that the row names mention.
NavigationPreview stay(bool moves = false) { return {V::Stay, moves}; }
NavigationPreview out(bool moves = false) { return {V::OpenExternally, moves}; }
NavigationPreview refused(bool moves = false) { return {V::Refuse, moves}; }

TEST(NavigationGuard, ChoiceTable) {
  // The request's fields are the preview, empty document, redirect and fetch destination; an empty
  // preview stands for an address that did not parse. Destination and redirect count only
  // together: for out(), a redirect with "document" is Decide, with "iframe" it is Use, and with
  // no destination, or "document" without a redirect, it is ConfirmAndStop.
  const Row rows[] = {
      {"kept_without_effect_goes_ahead", {stay(), false, false, {}}, C::Use},
      {"kept_redirect_goes_ahead", {stay(), false, true, "document"}, C::Use},
      {"payment_start_is_confirmed", {stay(true), false, false, {}}, C::Confirm},
      {"service_ending_payment_is_confirmed", {stay(true), false, false, "document"}, C::Confirm},
      {"foreign_is_confirmed_and_stopped", {out(), false, false, {}}, C::ConfirmAndStop},
      {"refused_is_confirmed_and_stopped", {refused(), false, false, {}}, C::ConfirmAndStop},
      {"unparsable_is_confirmed_and_stopped", {std::nullopt, false, false, {}}, C::ConfirmAndStop},
      {"empty_document_is_ignored", {refused(), true, false, {}}, C::Ignore},
      {"empty_document_moving_the_flag_is_confirmed", {refused(true), true, false, {}},
       C::ConfirmAndStop},
      {"main_frame_redirect_is_decided_now", {out(), false, true, "document"}, C::Decide},
      {"main_frame_redirect_moving_the_flag_is_decided_now", {stay(true), false, true, "document"},
       C::Decide},
      {"frame_redirect_goes_ahead", {out(), false, true, "iframe"}, C::Use},
      {"redirect_without_fetch_dest_is_confirmed", {out(), false, true, {}}, C::ConfirmAndStop},
      {"fetch_dest_without_redirect_is_confirmed", {out(), false, false, "document"},
       C::ConfirmAndStop},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Compared by name so that a failure prints the choices as words.
    EXPECT_STREQ(name_of(choose_guard(row.request)), name_of(row.choice));
  }
}

TEST(NavigationGuard, ResponsesTheMainFrameMayNotKeepAreDecided) {
  // The first argument says whether the response is for the main frame. There, only a Stay verdict
  // needs no decision, whether or not it moves the flag; an address that did not parse is treated
  // like a refused one.
  EXPECT_FALSE(response_needs_decision(false, out())) << "a frame's resource";
  EXPECT_FALSE(response_needs_decision(true, stay()));
  EXPECT_FALSE(response_needs_decision(true, stay(true)));
  EXPECT_TRUE(response_needs_decision(true, out()));
  EXPECT_TRUE(response_needs_decision(true, refused()));
  EXPECT_TRUE(response_needs_decision(true, std::nullopt));
}

}  // namespace
}  // namespace kelvor::platform::gtk
