// Printing a page to a file: the learner's folder and the page's title as
// the file's name, never the folder the program was started from.
#include "core/printing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelvor {
namespace {

using platform::PrintFile;
using platform::PrintFolders;

// Documents, downloads and home, in order of preference; an empty string stands for a folder that
// is not there.
const PrintFolders kAll{"/home/u/Документы", "/home/u/Загрузки", "/home/u"};

struct Row {
  const char* name;
  PrintFolders folders;
  std::string title;
  std::set<std::string> taken;  // "folder/name"
  PrintFile expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PrintFiles : public ::testing::TestWithParam<Row> {};

// Whether a name is taken is answered by a callback, so the proposal is tested without touching
// the disk.
TEST_P(PrintFiles, Proposed) {
  const Row& row = GetParam();
  EXPECT_EQ(print_file(row.folders, row.title,
                       [&](const std::string& folder, const std::string& name) {
                         // Folder and name are joined with a slash to match the form of the paths
                         // in taken.
                         return row.taken.count(folder + "/" + name) > 0;
                       }),
            row.expected);
}

// The first folder that is not empty wins. In "Итоги: курс 1/2" the slash becomes an underscore
// while the colon stays, and a leading dot is dropped so the file is not hidden. A title of only
// blanks falls back to Kelvor.pdf. A taken name gets its number before the extension, "Сертификат
// (1).pdf", and only files in the chosen folder count as taking it.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintFiles,
    ::testing::Values(
        Row{"DocumentsFirst", kAll, "Сертификат", {}, {"/home/u/Документы", "Сертификат.pdf"}},
        Row{"DownloadsWithoutDocuments", {"", "/home/u/Загрузки", "/home/u"}, "Сертификат", {},
            {"/home/u/Загрузки", "Сертификат.pdf"}},
        Row{"HomeWithoutEither", {"", "", "/home/u"}, "Сертификат", {}, {"/home/u", "Сертификат.pdf"}},
        Row{"FoldersOfTheTitleAreNotFolders", kAll, "Итоги: курс 1/2", {}, {"/home/u/Документы", "Итоги: курс 1_2.pdf"}},
        Row{"TitleWithAFullStopKeepsIt", kAll, "Урок 3. Дроби", {}, {"/home/u/Документы", "Урок 3. Дроби.pdf"}},
        Row{"NoTitle", kAll, " \t", {}, {"/home/u/Документы", "Kelvor.pdf"}},
        Row{"HiddenNameNotMade", kAll, ".profile", {}, {"/home/u/Документы", "profile.pdf"}},
        Row{"TakenNameNumbered", kAll, "Сертификат", {"/home/u/Документы/Сертификат.pdf"},
            {"/home/u/Документы", "Сертификат (1).pdf"}},
        Row{"TakenInAnotherFolderOnly", kAll, "Сертификат", {"/home/u/Загрузки/Сертификат.pdf"},
            {"/home/u/Документы", "Сертификат.pdf"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor
