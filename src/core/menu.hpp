// The application menu: its model as data, building it over the menu
// facility, and the commands behind its custom items.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/platform.hpp"

namespace kelvor {

enum class MenuEntryKind { Custom, Predefined, Separator };

struct MenuEntryModel {
  MenuEntryKind kind = MenuEntryKind::Custom;
  std::string label;        // Custom, Predefined
  std::string id;           // Custom only
  std::string accelerator;  // Custom only, facility notation ("CmdOrCtrl+R"); "" = none
  platform::PredefinedItem predefined = platform::PredefinedItem::Undo;  // Predefined only
};

struct SubmenuModel {
  std::string title;
  std::vector<MenuEntryModel> entries;
};

// The menu bar, submenus and entries in display order. Fixed for the life
// of the program; backends may read accelerators from it.
const std::vector<SubmenuModel>& menu_model();

// Attached to the About item.
platform::AboutMetadata about_metadata();

// Creates every entry of menu_model() in order, each submenu after its
// entries and the bar last; the first refusal of the facility is returned.
Result<platform::MenuHandle> build_menu(platform::Application& app);

// Carries out the command of a custom item. Unknown ids do nothing; every
// platform failure is dropped.
void handle_menu_event(platform::Application& app, const std::string& id);

}  // namespace kelvor
