/*
 * Table tests for two pure functions: one maps a download's stage and its executable flag to the
 * actions offered, the other words the count of downloads left out of view. Each table row carries
 * its own test name, inputs and expected result, and the rows share no state, so a new case is
 * just a new row.
 */
#include "core/download_actions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

struct OfferCase {
  const char* name;
  DownloadStage stage;
  bool executable;
  DownloadOffer offer;
};

class DownloadOfferTest : public testing::TestWithParam<OfferCase> {};

// The two flags are compared one by one, so a failure tells which action was wrongly offered or
// withheld.
TEST_P(DownloadOfferTest, OffersWhatIsSafe) {
  const OfferCase& c = GetParam();
  const DownloadOffer got = download_offer(c.stage, c.executable);
  EXPECT_EQ(got.open, c.offer.open);
  EXPECT_EQ(got.show_in_folder, c.offer.show_in_folder);
}

// The executable flag matters only once the file is saved: it takes away open and keeps
// show_in_folder. Rows with {} expect the defaults of DownloadOffer. The last argument turns the
// row's name into the test's name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadOfferTest,
    testing::Values(
        OfferCase{"SavedDocumentOpensOrShows", DownloadStage::Saved, false, {.open = true, .show_in_folder = true}},
        OfferCase{"SavedExecutableIsOnlyShown", DownloadStage::Saved, true, {.open = false, .show_in_folder = true}},
        OfferCase{"ArrivingOffersNothingYet", DownloadStage::Arriving, false, {}},
        OfferCase{"ArrivingExecutableOffersNothingYet", DownloadStage::Arriving, true, {}},
        OfferCase{"FailedLeavesNoFileToOffer", DownloadStage::Failed, false, {}},
        OfferCase{"FailedExecutableLeavesNoFileToOffer", DownloadStage::Failed, true, {}}),
    [](const testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

struct HiddenCase {
  const char* name;
  std::size_t hidden;
  const char* text;
};

class HiddenDownloadsTest : public testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenDownloadsTest, CountsInRussian) {
  EXPECT_EQ(hidden_downloads_text(GetParam().hidden), GetParam().text);
}

// Zero gives an empty text. Otherwise the last digit picks the noun's form, except that 11 to 14
// take the many form whatever their last digit: 21 and 121 read like 1, while 11 and 111 read like
// 5.
INSTANTIATE_TEST_SUITE_P(
    Table, HiddenDownloadsTest,
    testing::Values(HiddenCase{"NoneHiddenNoLine", 0, ""},
                    HiddenCase{"One", 1, "Ещё 1 загрузка"},
                    HiddenCase{"Two", 2, "Ещё 2 загрузки"},
                    HiddenCase{"Four", 4, "Ещё 4 загрузки"},
                    HiddenCase{"Five", 5, "Ещё 5 загрузок"},
                    HiddenCase{"ElevenToFourteenTakeTheManyForm", 11, "Ещё 11 загрузок"},
                    HiddenCase{"Twelve", 12, "Ещё 12 загрузок"},
                    HiddenCase{"Fourteen", 14, "Ещё 14 загрузок"},
                    HiddenCase{"Seventeen", 17, "Ещё 17 загрузок"},
                    HiddenCase{"TwentyOne", 21, "Ещё 21 загрузка"},
                    HiddenCase{"TwentyTwo", 22, "Ещё 22 загрузки"},
                    HiddenCase{"HundredEleven", 111, "Ещё 111 загрузок"},
                    HiddenCase{"HundredTwelve", 112, "Ещё 112 загрузок"},
                    HiddenCase{"HundredTwentyOne", 121, "Ещё 121 загрузка"}),
    [](const testing::TestParamInfo<HiddenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor
