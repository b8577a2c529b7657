// Permissions: verdicts by kind and origin, the question, and the origins
// that may notify.

#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor/config.hpp"

namespace kelvor {
namespace {

using K = PermissionKind;
using V = PermissionVerdict;

// service tells whether the asking origin belongs to the service; the verdict here depends on that
// and the kind alone, before any URL is looked at.
struct VerdictRow {
  const char* name;
  K kind;
  bool service;
  V expected;
};
void PrintTo(const VerdictRow& row, std::ostream* os) { *os << row.name; }

class PermissionVerdicts : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(PermissionVerdicts, ByKindAndOrigin) {
  EXPECT_EQ(permission_verdict(GetParam().kind, GetParam().service), GetParam().expected);
}

// For the service, notifications are allowed outright, camera and microphone lead to a question,
// and the remaining kinds are denied. A foreign origin is denied even for kinds the service gets
// without a question.
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionVerdicts,
    ::testing::Values(VerdictRow{"ServiceNotificationsWithoutAQuestion", K::Notifications, true, V::Allow},
                      VerdictRow{"ServiceCameraAsks", K::Camera, true, V::Ask},
                      VerdictRow{"ServiceMicrophoneAsks", K::Microphone, true, V::Ask},
                      VerdictRow{"ServiceCameraAndMicrophoneAsk", K::CameraAndMicrophone, true, V::Ask},
                      VerdictRow{"ServiceLocationAndTheLike", K::Other, true, V::Deny},
                      VerdictRow{"ForeignNotifications", K::Notifications, false, V::Deny},
                      VerdictRow{"ForeignCamera", K::Camera, false, V::Deny},
                      VerdictRow{"ForeignCameraAndMicrophone", K::CameraAndMicrophone, false, V::Deny},
                      VerdictRow{"ForeignOther", K::Other, false, V::Deny}),
    [](const ::testing::TestParamInfo<VerdictRow>& info) { return std::string(info.param.name); });

// Kept as std::string so that rows can build addresses with +. The HostInCapitals row spells the
// host out by hand instead, so it has to be edited too if the apex host changes.
const std::string kApex(config::SERVICE_APEX_HOST);
const std::string kWww(config::SERVICE_WWW_HOST);
const std::string kPay(config::PAYMENT_AUTH_HOST);

using Frames = std::vector<platform::AskingFrame>;

// frames defaults to empty, letting rows about the page's address alone leave it out.
struct PageRow {
  const char* name;
  std::string page;
  V expected;
  Frames frames = {};
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const PageRow& row, std::ostream* os) { *os << row.name; }

// The service is told by the core's own URL parser and classification.
class PermissionPages : public ::testing::TestWithParam<PageRow> {};

// Camera is used because its verdict for the service is Ask. Allow would not show that a question
// is built, and Deny would not tell the service from other pages.
TEST_P(PermissionPages, TheServiceIsAskedTheRestDenied) {
  const PermissionAnswer answer = handle_permission_request(GetParam().page, GetParam().frames, K::Camera);
  EXPECT_EQ(answer.verdict, GetParam().expected);
  // Both sides are booleans: the question has text exactly when the verdict is Ask, so a denied
  // request carries no wording that could be shown by mistake.
  EXPECT_EQ(answer.question.text.empty(), answer.verdict != V::Ask);
}

// Scheme, host and port must all match. Writing :443 changes nothing for https, while :8443 or
// plain http is denied. The host is compared whole, so neither a subdomain of the apex nor a
// longer name that begins with it passes. An empty or unparsable page is denied rather than
// treated as an error. Service frames do not help a foreign page, and one foreign or opaque frame
// is enough to deny a service page.
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionPages,
    ::testing::Values(PageRow{"Apex", "https://" + kApex + "/lesson", V::Ask},
                      PageRow{"Www", "https://" + kWww + "/lesson?x=1#a", V::Ask},
                      PageRow{"DefaultPortWritten", "https://" + kApex + ":443/lesson", V::Ask},
                      PageRow{"HostInCapitals", "https://KELVOR.RU/lesson", V::Ask},
                      PageRow{"OtherPort", "https://" + kApex + ":8443/lesson", V::Deny},
                      PageRow{"PlainHttp", "http://" + kApex + "/lesson", V::Deny},
                      PageRow{"PaymentProvider", "https://" + kPay + "/Merchant/Index.aspx", V::Deny},
                      PageRow{"Subdomain", "https://evil." + kApex + "/", V::Deny},
                      PageRow{"LookAlikeSuffix", "https://" + kApex + ".example/", V::Deny},
                      PageRow{"LocalPage", "kelvor://localhost/index.html", V::Deny},
                      PageRow{"NoPage", "", V::Deny},
                      PageRow{"Unparsable", "https://[bad/", V::Deny},
                      // Frames that may be the one asking: any not of the service denies.
                      PageRow{"ServiceFrames", "https://" + kApex + "/lesson", V::Ask,
                              {{"https://" + kWww}, {"https://" + kApex}}},
                      PageRow{"ForeignFrameOnServicePage", "https://" + kApex + "/lesson", V::Deny,
                              {{"https://" + kWww}, {"https://video.example"}}},
                      // The camera needs no gesture: an unused foreign frame may be the one asking.
                      PageRow{"UnusedForeignFrameOnServicePage", "https://" + kApex + "/lesson", V::Deny,
                              {{"https://video.example", false}}},
                      PageRow{"OpaqueFrame", "https://" + kApex + "/lesson", V::Deny, {{"null"}}},
                      PageRow{"ServiceFrameOnForeignPage", "https://" + kPay + "/Merchant", V::Deny,
                              {{"https://" + kApex}}}),
    [](const ::testing::TestParamInfo<PageRow>& info) { return std::string(info.param.name); });

// Notifications are asked for on the learner's gesture in the frame that
// asks: a frame the learner has not used is not the one asking.
struct NotificationRow {
  // The flag beside each frame's origin says whether the learner has used that frame; for
  // notifications it decides whether the frame counts.
  const char* name;
  std::string page;
  Frames frames;
  V expected;
};
void PrintTo(const NotificationRow& row, std::ostream* os) { *os << row.name; }

class NotificationRequests : public ::testing::TestWithParam<NotificationRow> {};

// The same function as for the camera, but with a kind that never leads to a question, so its text
// must be empty for Allow as well as for Deny.
TEST_P(NotificationRequests, JudgedByTheFramesThatCanAsk) {
  const PermissionAnswer answer = handle_permission_request(GetParam().page, GetParam().frames, K::Notifications);
  EXPECT_EQ(answer.verdict, GetParam().expected);
  EXPECT_TRUE(answer.question.text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotificationRequests,
    ::testing::Values(
        NotificationRow{"ServicePageAlone", "https://" + kApex + "/lesson", {}, V::Allow},
        NotificationRow{"BesideAPartnersFrameNotUsed", "https://" + kApex + "/lesson",
                        {{"https://video.example", false}, {"https://" + kWww, true}}, V::Allow},
        NotificationRow{"BesideAnOpaqueFrameNotUsed", "https://" + kApex + "/lesson", {{"null", false}}, V::Allow},
        NotificationRow{"APartnersFrameUsedMayBeAsking", "https://" + kApex + "/lesson",
                        {{"https://video.example", false}, {"https://bank.example", true}}, V::Deny},
        NotificationRow{"ForeignPageWhateverItsFrames", "https://" + kPay + "/Merchant",
                        {{"https://" + kApex, false}}, V::Deny},
        NotificationRow{"ForeignPageAlone", "https://" + kPay + "/Merchant", {}, V::Deny}),
    [](const ::testing::TestParamInfo<NotificationRow>& info) { return std::string(info.param.name); });

TEST(PermissionQuestion, NamesTheSiteAndDefaultsToNo) {
  const platform::Question q = handle_permission_request("https://" + kApex + "/x", {}, K::CameraAndMicrophone).question;
  EXPECT_EQ(q.title, "Доступ к устройствам");
  EXPECT_EQ(q.text, "Сайт " + kApex + " запрашивает доступ к камере и микрофону. Разрешить?");
  EXPECT_EQ(q.no, "Запретить");
  EXPECT_EQ(q.yes, "Разрешить");
  EXPECT_FALSE(q.yes_by_default);
  EXPECT_EQ(permission_question(K::Camera, "h").text, "Сайт h запрашивает доступ к камере. Разрешить?");
  EXPECT_EQ(permission_question(K::Microphone, "h").text, "Сайт h запрашивает доступ к микрофону. Разрешить?");
}

TEST(NotificationOrigins, AreTheServicesOwn) {
  std::vector<std::string> origins;
  for (const Url& url : notification_origins()) origins.push_back(url.origin());
  EXPECT_EQ(origins, (std::vector<std::string>{"https://" + kApex, "https://" + kWww}));
}

}  // namespace
}  // namespace kelvor
