// Downloads: file names, what a notice offers and says, and which downloads
// reach the system.

#include "core/downloads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "base/unicode.hpp"

namespace kelvor {
namespace {

// Checks the download rules on plain values, with no engine and no disk. In most tables a row's
// fields go straight into one function and the result is compared with the row. The file name rows
// also hand in a callback that says which names are taken, in place of a folder. The limiter rows
// differ, since AutomaticDownloads keeps state between calls: a string of steps is played against
// one object and the answers are collected in order. The long names are built by repeating a
// letter, so that their length in bytes is known.
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// suggested is the name offered to the rule, taken the names already in the folder. partial_suffix
// comes last and has a default, so rows that don't test it can leave it out.
struct NameRow {
  const char* name;
  std::string suggested;
  std::set<std::string> taken;
  std::string expected;
  std::string partial_suffix = "";
};
// GoogleTest finds PrintTo by the argument's type and uses it in failure messages; without it a
// row would be printed as raw bytes.
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class DownloadFileName : public ::testing::TestWithParam<NameRow> {};

TEST_P(DownloadFileName, SafeShortAndFree) {
  const NameRow& row = GetParam();
  // The lambda answers for the folder. The plain name is tried first, then numbers from 1 up,
  // until the lambda says that a name is not taken.
  const auto name = download_file_name(row.suggested, row.partial_suffix,
                                       [&](const std::string& n) { return row.taken.count(n) > 0; });
  // The result is empty when no free name was found, so it must be checked before the dereferences
  // below.
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, row.expected);
  // The suffix counts towards the limit: 240 letters, .pdf and the 11 bytes of .wkdownload come to
  // 255.
  EXPECT_LE(name->size() + row.partial_suffix.size(), kMaxFileNameBytes) << "no room for the file being written";
  std::string valid;
  // Sanitizing changes text that is not valid UTF-8, so a name equal to its sanitized copy was not
  // cut between the two bytes of a Cyrillic letter.
  unicode::append_sanitized_utf8(valid, *name);
  EXPECT_EQ(valid, *name) << "cut inside a character";
}

const std::string kLatin300 = times("a", 300);
// Half the letters of kLatin300 in the same number of bytes, which tells a limit in bytes from a
// limit in letters.
const std::string kCyrillic150 = times("я", 150);  // 300 bytes
const std::string kWebKit = ".wkdownload";       // 11 bytes

// The expected lengths follow from 255 bytes for a whole name. 251 letters and .pdf fill it
// exactly. Cyrillic takes 2 bytes a letter, so 125 letters and .txt make 254, and one more letter
// would not fit. A number is kept by cutting the stem further: 247 letters and the 8 bytes of "
// (1).txt" are 255 again. With the 11-byte suffix 244 bytes are left, hence 240 + 4, 120 * 2 + 4
// and 236 + 8.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFileName,
    ::testing::Values(
        NameRow{"Free", "homework.docx", {}, "homework.docx"},
        NameRow{"TakenGetsANumber", "homework.docx", {"homework.docx"}, "homework (1).docx"},
        NameRow{"NextFreeNumber", "homework.docx", {"homework.docx", "homework (1).docx"}, "homework (2).docx"},
        NameRow{"OnlyTheLastExtensionStays", "archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        NameRow{"NoExtension", "README", {"README"}, "README (1)"},
        NameRow{"FoldersDropped", "../../etc/passwd", {}, "passwd"},
        NameRow{"BackslashFoldersDropped", "a\\b\\notes.txt", {}, "notes.txt"},
        NameRow{"DotsOnly", "..", {}, "download"},
        NameRow{"Empty", "", {}, "download"},
        NameRow{"HiddenBecomesVisible", ".bashrc", {}, "bashrc"},
        NameRow{"ControlCharacters", "a\nb\x7f.txt", {}, "a_b_.txt"},
        NameRow{"LongLatinKeepsTheExtension", kLatin300 + ".pdf", {}, times("a", 251) + ".pdf"},
        NameRow{"LongCyrillicCutBetweenLetters", kCyrillic150 + ".txt", {}, times("я", 125) + ".txt"},
        NameRow{"LongAndTakenKeepsTheNumber", kLatin300 + ".txt", {times("a", 251) + ".txt"},
                times("a", 247) + " (1).txt"},
        NameRow{"LongExtensionIsCutAsTheName", "a." + kCyrillic150, {}, "a." + times("я", 126)},
        // The engine's name while it writes (name + suffix) is a file name too.
        NameRow{"NameThatFitsOnlyWithoutSuffixIsCut", times("a", 251) + ".pdf", {}, times("a", 240) + ".pdf",
                kWebKit},
        NameRow{"NameThatFitsWithSuffixStays", times("a", 240) + ".pdf", {}, times("a", 240) + ".pdf", kWebKit},
        NameRow{"CyrillicLeavesRoomForSuffix", kCyrillic150 + ".txt", {}, times("я", 120) + ".txt", kWebKit},
        NameRow{"NumberedLeavesRoomForSuffix", kLatin300 + ".txt", {times("a", 240) + ".txt"},
                times("a", 236) + " (1).txt", kWebKit}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

// A folder where every name is taken (a link that points nowhere is taken
// too) ends the search: a failure, not an endless loop.
TEST(DownloadFileNameSearch, IsBounded) {
  // Counts the questions put to the folder, since an empty result alone would not show how long
  // the search went on.
  int asked = 0;
  const auto name = download_file_name("trap.txt", "", [&](const std::string&) {
    ++asked;
    return true;
  });
  EXPECT_FALSE(name);
  // One question for trap.txt itself, then one for each numbered name up to the limit.
  EXPECT_EQ(asked, 1 + kMaxNumberedNames);
}

struct UriRow {
  const char* name;
  std::string uri;
  std::string judged;
};
void PrintTo(const UriRow& row, std::ostream* os) { *os << row.name; }

class DownloadPolicyUri : public ::testing::TestWithParam<UriRow> {};

TEST_P(DownloadPolicyUri, JudgedAsANavigation) { EXPECT_EQ(download_policy_uri(GetParam().uri), GetParam().judged); }

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadPolicyUri,
    ::testing::Values(UriRow{"Blob", "blob:https://kelvor.ru/0d1f-22", "https://kelvor.ru/0d1f-22"},
                      UriRow{"Plain", "https://kelvor.ru/files/a.docx", "https://kelvor.ru/files/a.docx"},
                      UriRow{"DataIsItself", "data:text/plain,hi", "data:text/plain,hi"}),
    [](const ::testing::TestParamInfo<UriRow>& info) { return std::string(info.param.name); });

struct NoticeRow {
  const char* name;
  // Filled in the order stage, file name, failure, the system's words.
  DownloadStatus status;
  std::string text;
};
void PrintTo(const NoticeRow& row, std::ostream* os) { *os << row.name; }

class DownloadNoticeWords : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(DownloadNoticeWords, Words) { EXPECT_EQ(download_notice_text(GetParam().status), GetParam().text); }

using St = DownloadStage;
using Fa = DownloadFailure;

// The Receiving and Done rows set the failure to Other just to fill the field; their text takes no
// notice of it. An empty file name switches to wording without the quoted name, as in NoFreeName,
// where no name could be settled. The system's words, where a row expects them, stand in brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadNoticeWords,
    ::testing::Values(
        NoticeRow{"ArrivingUnnamed", {St::Receiving, "", Fa::Other, ""}, "Загрузка файла…"},
        NoticeRow{"ArrivingNamed", {St::Receiving, "a.docx", Fa::Other, ""}, "Загрузка «a.docx»…"},
        NoticeRow{"Done", {St::Done, "a.docx", Fa::Other, ""}, "Загружен файл «a.docx»"},
        NoticeRow{"Network",
                  {St::Failed, "a.docx", Fa::Network, ""},
                  "Не удалось загрузить «a.docx»: соединение с сервером прервалось. Проверьте подключение к "
                  "интернету и скачайте файл ещё раз."},
        NoticeRow{"DestinationSaysTheSystemsWords",
                  {St::Failed, "a.docx", Fa::Destination, "Нет места"},
                  "Не удалось загрузить «a.docx»: файл не удалось сохранить в папку загрузок (Нет места). "
                  "Проверьте, что папка загрузок доступна для записи и на диске есть место."},
        NoticeRow{"Cancelled", {St::Failed, "a.docx", Fa::Cancelled, ""}, "Не удалось загрузить «a.docx»: загрузка отменена."},
        NoticeRow{"NoFreeName",
                  {St::Failed, "", Fa::NoFreeName, ""},
                  "Не удалось загрузить файл: в папке загрузок слишком много файлов с таким именем. Переименуйте "
                  "или удалите лишние и скачайте файл ещё раз."},
        NoticeRow{"Other", {St::Failed, "a.docx", Fa::Other, "x"}, "Не удалось загрузить «a.docx»: произошла ошибка (x)."}),
    [](const ::testing::TestParamInfo<NoticeRow>& info) { return std::string(info.param.name); });

struct OfferRow {
  const char* name;
  DownloadStage stage;
  bool executable;
  bool open;
  bool show_in_folder;
};
void PrintTo(const OfferRow& row, std::ostream* os) { *os << row.name; }

class DownloadOffers : public ::testing::TestWithParam<OfferRow> {};

TEST_P(DownloadOffers, OffersWhatIsSafe) {
  const OfferRow& r = GetParam();
  // The initializer reaches the first four fields. executable is set apart, which lets the rows of
  // the table above leave it at its default.
  DownloadStatus status{r.stage, "a.docx", DownloadFailure::Other, ""};
  status.executable = r.executable;
  const platform::DownloadNotice notice = download_notice(status);
  // The notice must carry the same words that the table above checks, so the two can't drift
  // apart.
  EXPECT_EQ(notice.text, download_notice_text(status));
  EXPECT_EQ(notice.open, r.open);
  EXPECT_EQ(notice.show_in_folder, r.show_in_folder);
}

// Opening needs both a finished download and a file that is not executable; showing the folder
// needs just the finished download. The executable flag is tried with each of the three stages, to
// show that it can take an offer away but not bring one before the file is there.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadOffers,
    ::testing::Values(OfferRow{"SavedDocumentOpensOrShows", DownloadStage::Done, false, true, true},
                      OfferRow{"SavedExecutableIsOnlyShown", DownloadStage::Done, true, false, true},
                      OfferRow{"ArrivingOffersNothingYet", DownloadStage::Receiving, false, false, false},
                      OfferRow{"ArrivingExecutableOffersNothingYet", DownloadStage::Receiving, true, false, false},
                      OfferRow{"FailedLeavesNoFileToOffer", DownloadStage::Failed, false, false, false},
                      OfferRow{"FailedExecutableLeavesNoFileToOffer", DownloadStage::Failed, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SummaryRow {
  const char* name;
  // The whole count, to which shown and the number in rest add up: 8 open gives 3 shown and 5 in
  // the text. With 3 or fewer, rest is empty.
  std::size_t open;
  std::size_t shown;
  const char* rest;
};
void PrintTo(const SummaryRow& row, std::ostream* os) { *os << row.name; }

class DownloadSummaries : public ::testing::TestWithParam<SummaryRow> {};

TEST_P(DownloadSummaries, CountsTheRestInRussian) {
  const platform::DownloadSummary got = download_summary(GetParam().open);
  EXPECT_EQ(got.shown, GetParam().shown);
  EXPECT_EQ(got.rest, GetParam().rest);
}

// Russian picks the noun by the end of the number: 1, 21 and 121 take загрузка, 2 to 4 and 22 take
// загрузки, the others загрузок. Numbers whose last two digits are 11 to 14 take загрузок as well.
// The number in the text is open minus 3, so 114 open leaves 111, which ends in 1 and still takes
// загрузок; a rule that looked at the last digit alone would fail there.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadSummaries,
    ::testing::Values(SummaryRow{"NoneOpen", 0, 0, ""},
                      SummaryRow{"FewAllShown", 3, 3, ""},
                      SummaryRow{"One", 4, 3, "Ещё 1 загрузка"},
                      SummaryRow{"Two", 5, 3, "Ещё 2 загрузки"},
                      SummaryRow{"Four", 7, 3, "Ещё 4 загрузки"},
                      SummaryRow{"Five", 8, 3, "Ещё 5 загрузок"},
                      SummaryRow{"ElevenToFourteenTakeTheManyForm", 14, 3, "Ещё 11 загрузок"},
                      SummaryRow{"Fourteen", 17, 3, "Ещё 14 загрузок"},
                      SummaryRow{"Seventeen", 20, 3, "Ещё 17 загрузок"},
                      SummaryRow{"TwentyOne", 24, 3, "Ещё 21 загрузка"},
                      SummaryRow{"TwentyTwo", 25, 3, "Ещё 22 загрузки"},
                      SummaryRow{"HundredEleven", 114, 3, "Ещё 111 загрузок"},
                      SummaryRow{"HundredTwentyOne", 124, 3, "Ещё 121 загрузка"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RouteRow {
  const char* name;
  platform::NavigationVerdict policy;
  bool blob;
  bool top_document;
  bool user_gesture;
  DownloadRoute expected;
};
void PrintTo(const RouteRow& row, std::ostream* os) { *os << row.name; }

class DownloadRoutes : public ::testing::TestWithParam<RouteRow> {};

TEST_P(DownloadRoutes, OnlyAClickInThePageReachesTheSystem) {
  const RouteRow& r = GetParam();
  EXPECT_EQ(download_route(r.policy, r.blob, r.top_document, r.user_gesture), r.expected);
}

using NV = platform::NavigationVerdict;
using DR = DownloadRoute;
// Stay saves, whoever started the download. OpenExternally opens when three things hold together:
// no blob, the top document and a user gesture; the rows take these away one by one. A blob
// address means nothing outside the engine that made it, so the system could not fetch it. Refuse
// is tried with the very flags that let an external address open, and still drops.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadRoutes,
    ::testing::Values(RouteRow{"KeptIsSaved", NV::Stay, false, true, true, DR::Save},
                      RouteRow{"KeptFromAFrameByItselfIsSaved", NV::Stay, false, false, false, DR::Save},
                      RouteRow{"KeptBlobIsSaved", NV::Stay, true, false, false, DR::Save},
                      RouteRow{"ClickInThePageOpens", NV::OpenExternally, false, true, true, DR::OpenExternally},
                      RouteRow{"PageByItselfIsDropped", NV::OpenExternally, false, true, false, DR::Drop},
                      RouteRow{"ClickInAFrameIsDropped", NV::OpenExternally, false, false, true, DR::Drop},
                      RouteRow{"FrameByItselfIsDropped", NV::OpenExternally, false, false, false, DR::Drop},
                      RouteRow{"ForeignBlobNeverOpens", NV::OpenExternally, true, true, true, DR::Drop},
                      RouteRow{"RefusedIsDropped", NV::Refuse, false, true, true, DR::Drop}),
    [](const ::testing::TestParamInfo<RouteRow>& info) { return std::string(info.param.name); });

// What the learner and the page do, one step a letter: `i` the learner's
// click or key press on the page, `a` a download the page starts by itself,
// `c` one the learner's click starts, `y` / `n` the answer to the question
// asked, `p` the window's next document, `o` input reported late for the
// document before. Each download's answer is one letter: Save, Cancel,
// Ask, Hold.
struct LimiterRow {
  const char* name;
  std::string steps;
  // One letter for each a or c in steps. The other steps leave no mark, so aayaia has six steps
  // and four answers, SASS.
  std::string answers;
};
void PrintTo(const LimiterRow& row, std::ostream* os) { *os << row.name; }

class DownloadLimiter : public ::testing::TestWithParam<LimiterRow> {};

TEST_P(DownloadLimiter, AsksOnlyForDownloadsWithoutTheLearnersInputBetween) {
  AutomaticDownloads limiter;
  // One start serves the whole row; the steps change just its page number and its user_gesture
  // flag.
  platform::DownloadStart start{"https://kelvor.ru/f.txt", "https://kelvor.ru/lesson", 1, "", false};
  std::string answers;
  for (char step : GetParam().steps) {
    switch (step) {
      case 'i': limiter.input(start.page); break;
      case 'o': limiter.input(start.page - 1); break;
      // The limiter gets no call for a new document. It has to notice it by the page number in the
      // next call.
      case 'p': ++start.page; break;
      case 'y':
      // The answer carries no page number, so the limiter itself must know which question it
      // belongs to.
      case 'n': limiter.answered(step == 'y'); break;
      case 'a':
      case 'c': {
        start.user_gesture = step == 'c';
        const platform::DownloadAnswer answer = limiter.saved(start);
        // The enum value is the index, so the letters must stand in the order of DownloadAction:
        // Save, Cancel, Ask, Hold. Reordering the enum would change the letters with no error from
        // the compiler.
        answers += "SCAH"[static_cast<int>(answer.action)];
        if (answer.action == platform::DownloadAction::Ask) {
          EXPECT_EQ(answer.question.text, "Сайт kelvor.ru хочет скачать несколько файлов. Разрешить?");
        }
        break;
      }
      // FAIL returns from the test, so a mistyped step is reported as such and not as a wrong
      // string of answers.
      default: FAIL() << "unknown step " << step;
    }
  }
  EXPECT_EQ(answers, GetParam().answers);
}

// Traced for aanaiaa: the first a is the document's free one (S), the second asks (A), n refuses,
// the third is dropped (C), i makes the next one the learner's (S) and is used up by it, so the
// last asks again (A). In ca the click is saved, and the page gets no free download after it. In
// paoa the late input carries the number of the page before, so the second a still asks.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadLimiter,
    ::testing::Values(
        LimiterRow{"FirstOfADocumentIsFree", "a", "S"},
        LimiterRow{"SecondWithoutInputAsks", "aa", "SA"},
        LimiterRow{"HeldWhileTheQuestionIsOpen", "aaa", "SAH"},
        // Click, fetch the link, download: each time the learner's.
        LimiterRow{"InputBeforeEachMakesEachTheLearners", "iaiaia", "SSS"},
        LimiterRow{"OneInputMakesOneDownloadTheLearners", "aiaa", "SSA"},
        LimiterRow{"ClickedDownloadUsesTheInputItCameWith", "ca", "SA"},
        LimiterRow{"ClickedDownloadsAreTheLearnersEvenWhileAsking", "aacc", "SASS"},
        LimiterRow{"AllowedHoldsForTheDocument", "aayaia", "SASS"},
        LimiterRow{"RefusedDropsUntilTheNextInput", "aanaa", "SACC"},
        LimiterRow{"NextInputAfterARefusalAsksAgain", "aanaiaa", "SACSA"},
        LimiterRow{"NextClickAfterARefusalAsksAgain", "aancaya", "SASAS"},
        LimiterRow{"NextDocumentStartsOver", "aaypaa", "SASA"},
        LimiterRow{"LateInputForALeftDocumentCountsForNothing", "paoa", "SA"}),
    [](const ::testing::TestParamInfo<LimiterRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor
