// Where a printed page goes when the learner prints it to a file: a folder
// of the learner's own and a name made from the page's title.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace kelvor {

// The documents folder, else the downloads folder, else home; in it the
// page's title as a safe file name with ".pdf" ("Kelvor.pdf" for a page
// without a title), numbered like a download's while the name is taken.
// When every numbered name is taken the title's own is proposed, and the
// print dialog asks before it is replaced.
platform::PrintFile print_file(const platform::PrintFolders& folders, const std::string& title,
                               const platform::NameTakenIn& taken);

}  // namespace kelvor
