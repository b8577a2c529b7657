#include "core/printing.hpp"

#include <algorithm>

#include "core/downloads.hpp"
#include "core/shell.hpp"
#include "kelvor/config.hpp"

namespace kelvor {

platform::PrintFile print_file(const platform::PrintFolders& folders, const std::string& title,
                               const platform::NameTakenIn& taken) {
  const std::string folder = !folders.documents.empty() ? folders.documents
                             : !folders.downloads.empty() ? folders.downloads
                                                          : folders.home;
  // A title's slashes are part of its words, not folders.
  std::string name = is_blank_title(title) ? std::string(config::PRODUCT_NAME) : title;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  // ".pdf" is added whatever the title ends with: "Урок 3. Дроби" has no extension of its own.
  const std::string suggested = name + ".pdf";
  // The printer writes the file whole, under its own name: no suffix while it writes.
  const auto free = download_file_name(suggested, {}, [&](const std::string& name) { return taken(folder, name); });
  return {folder,
          free ? *free : download_file_name(suggested, {}, [](const std::string&) { return false; }).value_or(suggested)};
}

}  // namespace kelvor
