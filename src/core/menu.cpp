// The application menu: its model, building it over the menu facility, and
// the commands of its custom items (history, zoom, fullscreen, sections, links).

#include "core/menu.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "core/shell_state.hpp"
#include "url/url.hpp"
#include "kelvor/config.hpp"

namespace kelvor {
namespace {

using platform::PredefinedItem;

// The id must be one of the strings handle_menu_event compares, because that function ignores an
// id it does not know. Undo merely fills the last field: build_menu does not read it for a Custom
// entry.
MenuEntryModel custom(std::string label, std::string id, std::string accelerator = {}) {
  return {MenuEntryKind::Custom, std::move(label), std::move(id), std::move(accelerator),
          PredefinedItem::Undo};
}
// The id and accelerator stay empty because build_menu passes just the kind and the label for such
// an entry. handle_menu_event has no branch for these items.
MenuEntryModel predefined(PredefinedItem kind, std::string label) {
  return {MenuEntryKind::Predefined, std::move(label), {}, {}, kind};
}
MenuEntryModel separator() { return {MenuEntryKind::Separator, {}, {}, {}, PredefinedItem::Undo}; }

// The ids of the custom items are repeated as literals in handle_menu_event, so adding or renaming
// one here needs the same change there. Under "Перейти" the id is also the page's path:
// show_section turns "plan" into "/plan".
std::vector<SubmenuModel> make_model() {
  const std::string product(config::PRODUCT_NAME);
  return {
      {"Правка",
       {predefined(PredefinedItem::Undo, "Отменить"),
        predefined(PredefinedItem::Redo, "Повторить"), separator(),
        predefined(PredefinedItem::Cut, "Вырезать"),
        predefined(PredefinedItem::Copy, "Копировать"),
        predefined(PredefinedItem::Paste, "Вставить"),
        predefined(PredefinedItem::SelectAll, "Выделить всё")}},
      {"Вид",
       {custom("Назад", "back", "Alt+Left"), custom("Вперёд", "forward", "Alt+Right"),
        custom("Обновить", "reload", "CmdOrCtrl+R"), separator(),
        custom("Увеличить", "zoom-in", "CmdOrCtrl+Plus"),
        custom("Уменьшить", "zoom-out", "CmdOrCtrl+-"),
        custom("Обычный размер", "zoom-reset", "CmdOrCtrl+0"),
        custom("Полноэкранный режим", "fullscreen", "F11")}},
      {"Перейти",
       {custom("Главная", "dashboard"), custom("Мой план", "plan"),
        custom("Библиотека", "library"), custom("Тарифы", "pricing")}},
      {"Справка",
       {custom("Поддержка в Telegram", "support"),
        custom("Сайт " + std::string(config::SERVICE_APEX_HOST), "website"),
        custom("Политика конфиденциальности", "privacy"),
        custom("Проверить обновления\u2026", "updates"),
        predefined(PredefinedItem::About, "О программе " + product),
        predefined(PredefinedItem::Quit, "Выйти из " + product)}},
  };
}

// The step is added, not multiplied: from 1.0 it takes about twenty steps up to reach the upper
// limit and about five down to reach the lower one.
constexpr double kZoomStep = 0.1;
constexpr double kZoomMax = 3.0;
constexpr double kZoomMin = 0.5;

// The current factor is kept in the shell state and is not read back from the webview. Without
// that state there is nothing to start from, so the command does nothing.
void apply_zoom(platform::Application& app, platform::Window& main, std::string_view id) {
  ShellState* state = app.shell_state();
  if (state == nullptr) return;
  // Read, change, store and apply as one step.
  std::lock_guard<std::mutex> guard(state->zoom.lock);
  double& factor = state->zoom.value;
  if (id == "zoom-in") {
    // The limit is applied to the stored value too, so presses past the end do not pile up: 2.95
    // becomes 3.0, not 3.05, and the next zoom-out gives 2.9 at once.
    factor = std::min(factor + kZoomStep, kZoomMax);
  } else if (id == "zoom-out") {
    factor = std::max(factor - kZoomStep, kZoomMin);
  } else {
    // Any id other than the two above lands here. The caller passes just the three zoom ids, so in
    // practice this is "zoom-reset".
    factor = 1.0;
  }
  (void)main.webview().set_zoom(factor);
}

// The leading slash makes the reference replace the whole path of start_url while its scheme and
// host stay: "library" gives "/library" on the start host. If parsing fails, the page on screen
// stays.
void show_section(platform::Application& app, platform::Window& main, std::string_view id) {
  ShellState* state = app.shell_state();
  if (state == nullptr) return;
  std::string reference = "/";
  reference.append(id);
  if (auto target = Url::parse(reference, &state->start_url))
    (void)main.webview().navigate(*target);
}

void toggle_fullscreen(platform::Window& main) {
  auto fullscreen = main.is_fullscreen();
  // When the window cannot tell its present state, nothing is changed, since there is no value to
  // invert.
  if (fullscreen) (void)main.set_fullscreen(!*fullscreen);
}

}  // namespace

const std::vector<SubmenuModel>& menu_model() {
  // Built on the first call, and the language makes that initialisation safe between threads.
  // Later calls return the same object, so references into it stay valid while the program runs.
  static const std::vector<SubmenuModel> model = make_model();
  return model;
}

platform::AboutMetadata about_metadata() {
  return {std::string(config::PRODUCT_NAME), std::string(config::PRODUCT_VERSION)};
}

Result<platform::MenuHandle> build_menu(platform::Application& app) {
  platform::MenuFacility& facility = app.menus();
  // The About item receives a pointer to this local, so it has to live through the whole loop. The
  // pointer is good only until build_menu returns.
  const platform::AboutMetadata about = about_metadata();
  std::vector<platform::MenuHandle> submenus;
  for (const SubmenuModel& submenu : menu_model()) {
    std::vector<platform::MenuHandle> entries;
    for (const MenuEntryModel& entry : submenu.entries) {
      // An empty handle is just a starting value, since each case of the switch replaces it with
      // the facility's answer.
      Result<platform::MenuHandle> created = platform::MenuHandle{};
      switch (entry.kind) {
        case MenuEntryKind::Custom:
          created = facility.create_item(entry.id, entry.label, entry.accelerator);
          break;
        case MenuEntryKind::Predefined:
          created = facility.create_predefined(
              entry.predefined, entry.label,
              entry.predefined == PredefinedItem::About ? &about : nullptr);
          break;
        case MenuEntryKind::Separator:
          created = facility.create_separator();
          break;
      }
      // Leaving before create_submenu means that no submenu is made with one of its entries
      // lacking.
      if (!created) return created.error();
      entries.push_back(*created);
    }
    auto created = facility.create_submenu(submenu.title, entries);
    if (!created) return created.error();
    submenus.push_back(*created);
  }
  return facility.create_menu_bar(submenus);
}

void handle_menu_event(platform::Application& app, const std::string& id) {
  // These four never need the window.
  if (id == "support") {
    (void)app.open_url(std::string(config::SUPPORT_BOT_URL));
    return;
  }
  if (id == "website") {
    (void)app.open_url(std::string(config::RELEASE_ORIGIN));
    return;
  }
  if (id == "privacy") {
    (void)app.open_url(std::string(config::PRIVACY_URL));
    return;
  }
  if (id == "updates") {
    (void)app.show_message_dialog(
        {"Обновления " + std::string(config::PRODUCT_NAME),
         "В этой неподписанной локальной сборке автообновления отключены. "
         "Новую версию нужно установить вручную."});
    return;
  }

  // The remaining commands act on the main window, so the lookup comes after the four that work
  // without it. If the window is gone, "back" or "zoom-in" is dropped without a message.
  platform::Window* main = app.window(platform::kMainWindow);
  if (main == nullptr) return;
  if (id == "back") {
    (void)main->webview().evaluate_script("history.back()");
  } else if (id == "forward") {
    (void)main->webview().evaluate_script("history.forward()");
  } else if (id == "reload") {
    (void)main->webview().reload();
  } else if (id == "zoom-in" || id == "zoom-out" || id == "zoom-reset") {
    apply_zoom(app, *main, id);
  } else if (id == "fullscreen") {
    toggle_fullscreen(*main);
  } else if (id == "dashboard" || id == "plan" || id == "library" || id == "pricing") {
    show_section(app, *main, id);
  }
}

}  // namespace kelvor
