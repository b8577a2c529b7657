// A page's alert, confirm and prompt as the learner sees them: who asks,
// the message untouched, and Russian buttons.
#include "core/page_dialogs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

using platform::PageDialog;
using platform::PageDialogKind;

// The expected dialog is given field by field: title, message, label of the agreeing button, label
// of the cancelling button (empty where there is none), whether there is a text field, and the
// text it starts with.
struct Row {
  const char* name;
  PageDialogKind kind;
  std::string page_uri;
  std::string default_value;
  PageDialog expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PageDialogs : public ::testing::TestWithParam<Row> {};

// The page's message goes in here as a literal and is expected back as kText. The two must stay
// identical, line break included, or every row fails.
TEST_P(PageDialogs, AsShown) {
  const Row& row = GetParam();
  EXPECT_EQ(page_dialog(row.kind, row.page_uri, "Сдать работу?\nЭто нельзя отменить.", row.default_value),
            row.expected);
}

const std::string kText = "Сдать работу?\nЭто нельзя отменить.";

INSTANTIATE_TEST_SUITE_P(
    Table, PageDialogs,
    ::testing::Values(
        Row{"AlertHasOnlyOk", PageDialogKind::Alert, "https://kelvor.ru/homework/7?tab=2#top", "",
            {"kelvor.ru", kText, "ОК", "", false, ""}},
        Row{"ConfirmAsksOkOrCancel", PageDialogKind::Confirm, "https://www.kelvor.ru/plan", "",
            {"www.kelvor.ru", kText, "ОК", "Отмена", false, ""}},
        Row{"PromptHasItsFieldAndDefault", PageDialogKind::Prompt, "https://kelvor.ru/notes", "Иванов",
            {"kelvor.ru", kText, "ОК", "Отмена", true, "Иванов"}},
        Row{"PromptWithoutDefaultStartsEmpty", PageDialogKind::Prompt, "https://kelvor.ru/notes", "",
            {"kelvor.ru", kText, "ОК", "Отмена", true, ""}},
        Row{"PortStaysOutOfTheTitle", PageDialogKind::Alert, "https://kelvor.ru:8443/x", "",
            {"kelvor.ru", kText, "ОК", "", false, ""}},
        Row{"PageWithoutHostNamedByAddress", PageDialogKind::Alert, "about:blank", "",
            {"about:blank", kText, "ОК", "", false, ""}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The argument says whether the page accepts several files, and only the noun's ending changes
// with it.
TEST(FileChooser, TitledForOneFileOrSeveral) {
  EXPECT_EQ(file_chooser_title(false), "Выбор файла");
  EXPECT_EQ(file_chooser_title(true), "Выбор файлов");
}

}  // namespace
}  // namespace kelvor
