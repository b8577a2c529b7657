// The application menu: its model, building it over the fake facility, and
// the commands of its items.

#include "core/menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.hpp"
#include "kelvor/config.hpp"
#include "platform/about_dialog.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

using fake::FakeApplication;
using fake::MenuEntry;

// The config constants have to become std::string before they can be joined with + to literals and
// other strings.
std::string str(std::string_view s) { return std::string(s); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The "?" is reached only by a value outside the listed ones.
const char* predefined_name(platform::PredefinedItem kind) {
  switch (kind) {
    case platform::PredefinedItem::Undo: return "Undo";
    case platform::PredefinedItem::Redo: return "Redo";
    case platform::PredefinedItem::Cut: return "Cut";
    case platform::PredefinedItem::Copy: return "Copy";
    case platform::PredefinedItem::Paste: return "Paste";
    case platform::PredefinedItem::SelectAll: return "SelectAll";
    case platform::PredefinedItem::About: return "About";
    case platform::PredefinedItem::Quit: return "Quit";
  }
  return "?";
}

// The built menu, walked from the bar down, one line per entry.
std::vector<std::string> dump(const fake::FakeMenuFacility& facility, platform::MenuHandle bar) {
  std::vector<std::string> lines;
  const MenuEntry* bar_entry = facility.find(bar);
  // A wrong handle gives a marker line in place of an assertion, so the comparison in the test
  // fails with a readable difference.
  if (!bar_entry || bar_entry->kind != MenuEntry::Kind::MenuBar) return {"<no menu bar>"};
  for (platform::MenuHandle sub : bar_entry->children) {
    const MenuEntry* s = facility.find(sub);
    if (!s || s->kind != MenuEntry::Kind::Submenu) return {"<not a submenu>"};
    // Submenu labels stand at the left edge and their entries are indented by two spaces, which is
    // how the flat list keeps the nesting visible.
    lines.push_back(s->label);
    for (platform::MenuHandle h : s->children) {
      const MenuEntry* e = facility.find(h);
      switch (e->kind) {
        case MenuEntry::Kind::Item:
          // The accelerator column is written even when it is empty, so such a line ends in a bar
          // and a space, as in "  item dashboard | Главная | ".
          lines.push_back("  item " + e->id + " | " + e->label + " | " + e->accelerator);
          break;
        case MenuEntry::Kind::Predefined:
          // Name and version are added only when the entry carries about data, giving "  About | О
          // программе Kelvor | Kelvor 0.1.0"; a predefined entry without it stops after the label.
          lines.push_back("  " + std::string(predefined_name(e->predefined)) + " | " + e->label +
                          (e->about ? " | " + e->about->name + " " + e->about->version : ""));
          break;
        case MenuEntry::Kind::Separator:
          lines.push_back("  ---");
          break;
        default:
          // No deeper level is walked: a submenu inside a submenu shows up as this marker and
          // fails the comparison.
          lines.push_back("  <nested>");
      }
    }
  }
  return lines;
}

TEST(BuildMenu, CreatesTheMenuBarExactly) {
  FakeApplication app;
  auto bar = build_menu(app);
  ASSERT_TRUE(bar.ok()) << bar.error().message;
  // The whole menu is compared, so any new, moved or renamed entry must be entered here. The
  // version is spelled out, here and in AboutDialogTexts, while the website's host is taken from
  // the config.
  const std::vector<std::string> expected = {
      "Правка",
      "  Undo | Отменить",
      "  Redo | Повторить",
      "  ---",
      "  Cut | Вырезать",
      "  Copy | Копировать",
      "  Paste | Вставить",
      "  SelectAll | Выделить всё",
      "Вид",
      "  item back | Назад | Alt+Left",
      "  item forward | Вперёд | Alt+Right",
      "  item reload | Обновить | CmdOrCtrl+R",
      "  ---",
      "  item zoom-in | Увеличить | CmdOrCtrl+Plus",
      "  item zoom-out | Уменьшить | CmdOrCtrl+-",
      "  item zoom-reset | Обычный размер | CmdOrCtrl+0",
      "  item fullscreen | Полноэкранный режим | F11",
      "Перейти",
      "  item dashboard | Главная | ",
      "  item plan | Мой план | ",
      "  item library | Библиотека | ",
      "  item pricing | Тарифы | ",
      "Справка",
      "  item support | Поддержка в Telegram | ",
      "  item website | Сайт " + str(config::SERVICE_APEX_HOST) + " | ",
      "  item privacy | Политика конфиденциальности | ",
      "  item updates | Проверить обновления\xE2\x80\xA6 | ",
      "  About | О программе Kelvor | Kelvor 0.1.0",
      "  Quit | Выйти из Kelvor",
  };
  EXPECT_EQ(dump(app.menu, *bar), expected);
}

// The letter ё is one code point (U+0451), not е followed by a combining
// diaeresis: the labels the facility receives, byte for byte, whatever the
// source files' own spelling.
TEST(BuildMenu, LettersYoArePrecomposed) {
  FakeApplication app;
  ASSERT_TRUE(build_menu(app).ok());
  std::vector<std::string> labels;
  // Labels with the combining mark CC 88 are collected along with those holding D1 91. A
  // decomposed label therefore lands in the list and fails the byte comparison, where it would
  // otherwise drop out unnoticed.
  for (const MenuEntry& entry : app.menu.entries)
    if (entry.label.find("\xD1\x91") != std::string::npos || entry.label.find("\xCC\x88") != std::string::npos)
      labels.push_back(entry.label);
  // Sorting frees the check from menu order. The order is by bytes: after the shared D0 92, the
  // next byte D0 of "Вперёд" comes before the D1 of "Выделить всё".
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "\xD0\x92\xD0\xBF\xD0\xB5\xD1\x80\xD1\x91\xD0\xB4",  // Вперёд
                        "\xD0\x92\xD1\x8B\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x82\xD1\x8C "
                        "\xD0\xB2\xD1\x81\xD1\x91",  // Выделить всё
                    }));
}

// The About item's dialog: title "About Kelvor", and two lines, each ending
// in a line break.
TEST(BuildMenu, AboutDialogTexts) {
  FakeApplication app;
  ASSERT_TRUE(build_menu(app).ok());
  const auto about = std::find_if(app.menu.entries.begin(), app.menu.entries.end(), [](const MenuEntry& e) {
    return e.kind == MenuEntry::Kind::Predefined && e.predefined == platform::PredefinedItem::About;
  });
  // Has to be an ASSERT, since the lines below dereference the iterator.
  ASSERT_NE(about, app.menu.entries.end());
  ASSERT_TRUE(about->about);
  EXPECT_EQ(platform::about_dialog_title(*about->about), "About Kelvor");
  EXPECT_EQ(platform::about_dialog_text(*about->about), "Name: Kelvor\nVersion: 0.1.0\n");
}

TEST(BuildMenu, CreationOrderIsEntriesThenSubmenuThenBar) {
  FakeApplication app;
  ASSERT_TRUE(build_menu(app).ok());
  const auto& calls = app.menu.calls;
  // Each submenu contributes its entries, separators included, plus one call for itself: 7, 8, 4
  // and 6 entries with four submenus and one bar make 30 calls. The indices below follow from
  // this: the first submenu is call 7, the second 7 + 1 + 8 = 16, then 21 and 28.
  ASSERT_EQ(calls.size(), 7u + 1 + 8 + 1 + 4 + 1 + 6 + 1 + 1);
  EXPECT_EQ(calls[0], "create_predefined Отменить");
  EXPECT_EQ(calls[7], "create_submenu Правка");
  EXPECT_EQ(calls[8], "create_item back");
  EXPECT_EQ(calls[16], "create_submenu Вид");
  EXPECT_EQ(calls[21], "create_submenu Перейти");
  EXPECT_EQ(calls[28], "create_submenu Справка");
  EXPECT_EQ(calls.back(), "create_menu_bar");
  // Building does not install: that is the set-up hook's step.
  EXPECT_FALSE(app.menu.application_menu.has_value());
}

TEST(BuildMenu, FirstRefusalAbortsAtThatEntry) {
  // A first build that succeeds only counts the creation calls, so the loop below covers entries
  // added to the menu later without a change here.
  FakeApplication probe;
  ASSERT_TRUE(build_menu(probe).ok());
  const int total = static_cast<int>(probe.menu.calls.size());
  // fail_at counts from 1 and the journal from 0, hence calls[n - 1] names the entry that is
  // refused in this round.
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(probe.menu.calls[n - 1]);
    FakeApplication app;
    app.menu.fail_at(n);
    auto bar = build_menu(app);
    ASSERT_FALSE(bar.ok());
    EXPECT_FALSE(bar.error().message.empty());
    // The refused call is in the journal too. Exactly n calls therefore means that nothing was
    // attempted after the refusal, neither the remaining entries nor the enclosing submenu or bar.
    EXPECT_EQ(static_cast<int>(app.menu.calls.size()), n);
  }
}

TEST(MenuModel, EveryCustomIdIsUniqueLowerCaseAndHyphenated) {
  std::vector<std::string> ids;
  for (const auto& sub : menu_model())
    for (const auto& e : sub.entries)
      if (e.kind == MenuEntryKind::Custom) ids.push_back(e.id);
  // These strings are also what handle_menu_event is given in the tests below, so an id renamed in
  // the model has to be renamed in the command handling as well. Comparing the full list in menu
  // order also catches a duplicate.
  EXPECT_EQ(ids, (std::vector<std::string>{"back", "forward", "reload", "zoom-in", "zoom-out",
                                           "zoom-reset", "fullscreen", "dashboard", "plan",
                                           "library", "pricing", "support", "website", "privacy",
                                           "updates"}));
}

// ---- handle_menu_event ------------------------------------------------------------

class MenuCommands : public ::testing::Test {
 protected:
  // The commands for service pages, and the zoom commands, work from this shared state; the zoom
  // factor starts at 1.0.
  void SetUp() override {
    auto start = Url::parse(config::RELEASE_ORIGIN);
    ASSERT_TRUE(start.has_value());
    app.state = std::make_shared<ShellState>(*start);
  }
  // Returns every factor the web view has accepted since the test began, not just those of these n
  // steps. After an earlier call, look at back() or at the tail.
  std::vector<double> zoom_steps(const std::string& id, int n) {
    for (int i = 0; i < n; ++i) handle_menu_event(app, id);
    return main.view.zooms;
  }

  // Must be declared before main: members are initialised in order, and main refers to a window
  // that lives inside app.
  FakeApplication app;
  fake::FakeWindow& main = app.add_window("main");
};

TEST_F(MenuCommands, TwentyZoomInsAccumulateThenCap) {
  // Each step adds 0.1 to the stored factor without rounding, so the error of binary fractions
  // builds up: 1.1 + 0.1 is already 1.2000000000000002. The twentieth step would pass 3.0 and is
  // cut to exactly that value. Presses at the cap still reach the web view, which is why 3.0
  // appears three times.
  const std::vector<double> expected = {
      1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004,
      1.6000000000000005, 1.7000000000000006, 1.8000000000000007, 1.9000000000000008,
      2.000000000000001, 2.100000000000001, 2.200000000000001, 2.300000000000001,
      2.4000000000000012, 2.5000000000000013, 2.6000000000000014, 2.7000000000000015,
      2.8000000000000016, 2.9000000000000017, 3.0, 3.0, 3.0};
  const std::vector<double> applied = zoom_steps("zoom-in", 22);
  ASSERT_EQ(applied.size(), expected.size());
  // Plain == with no tolerance: a handler that rounded, or computed the factor from a step count,
  // would differ in the last digits and fail.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(applied[i] == expected[i]) << "step " << i + 1 << ": " << fake::exact(applied[i]);
}

TEST_F(MenuCommands, ZoomOutFloorsAndResetIsExact) {
  // The fifth step lands just above the floor, at 0.5000000000000001. The sixth would go below it
  // and is raised to exactly 0.5.
  const std::vector<double> expected = {0.9, 0.8, 0.7000000000000001, 0.6000000000000001,
                                        0.5000000000000001, 0.5, 0.5};
  const std::vector<double> applied = zoom_steps("zoom-out", 7);
  ASSERT_EQ(applied.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(applied[i] == expected[i]) << "step " << i + 1 << ": " << fake::exact(applied[i]);

  // Twenty steps down from the cap come to 0.9999999999999983, not 1.0. Reset therefore has to
  // assign 1.0 outright, as stepping back never gets there exactly.
  app.state->zoom.value = 3.0;
  zoom_steps("zoom-out", 20);
  EXPECT_TRUE(main.view.zooms.back() == 0.9999999999999983) << fake::exact(main.view.zooms.back());
  handle_menu_event(app, "zoom-reset");
  EXPECT_TRUE(main.view.zooms.back() == 1.0);
  EXPECT_TRUE(app.state->zoom.value == 1.0);
}

TEST_F(MenuCommands, FailedZoomKeepsTheNewFactor) {
  // Only the first set_zoom is refused; the second one goes through.
  main.view.fail_nth("set_zoom", 1);
  handle_menu_event(app, "zoom-in");
  // The factor is stored although the web view refused it. The next press continues from 1.1, so
  // the first value the view accepts is 1.2000000000000002.
  EXPECT_TRUE(app.state->zoom.value == 1.1);
  EXPECT_TRUE(main.view.zooms.empty());
  handle_menu_event(app, "zoom-in");
  EXPECT_EQ(main.view.zooms, std::vector<double>{1.2000000000000002});
}

TEST_F(MenuCommands, WindowCommands) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;  // in the journal of app, main and its web view
  };
  const std::string origin = str(config::RELEASE_ORIGIN);
  // Fullscreen is a toggle, so it has to ask for the current mode before it sets the opposite one.
  const std::vector<Case> cases = {
      {"back", {"main.webview.evaluate_script history.back()"}},
      {"forward", {"main.webview.evaluate_script history.forward()"}},
      {"reload", {"main.webview.reload"}},
      {"dashboard", {"main.webview.navigate " + origin + "/dashboard"}},
      {"plan", {"main.webview.navigate " + origin + "/plan"}},
      {"library", {"main.webview.navigate " + origin + "/library"}},
      {"pricing", {"main.webview.navigate " + origin + "/pricing"}},
      {"fullscreen", {"main.is_fullscreen", "main.set_fullscreen true"}},
      {"zoom-reset", {"main.webview.set_zoom 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Clearing the journal lets each case compare the complete list of calls, so an extra call
    // fails as surely as a missing one.
    app.events.clear();
    handle_menu_event(app, c.id);
    EXPECT_EQ(app.events, c.calls);
  }
}

TEST_F(MenuCommands, FullscreenTogglesAndIgnoresAFailedQuery) {
  handle_menu_event(app, "fullscreen");
  EXPECT_TRUE(main.state.fullscreen);
  handle_menu_event(app, "fullscreen");
  EXPECT_FALSE(main.state.fullscreen);
  main.fail("is_fullscreen");
  handle_menu_event(app, "fullscreen");
  // Two successful toggles account for both calls. In the third press the query failed, and with
  // the current mode unknown nothing is set.
  EXPECT_EQ(main.count("set_fullscreen"), 2);
}

TEST_F(MenuCommands, WindowIndependentCommandsWorkWithoutMain) {
  // With no state set, a command in this list that reached for app.state would be working on a
  // null pointer.
  FakeApplication bare;  // no window, no state
  for (const char* id : {"support", "website", "privacy", "updates", "updates"})
    handle_menu_event(bare, id);
  EXPECT_EQ(bare.opened, (std::vector<std::string>{str(config::SUPPORT_BOT_URL),
                                                   str(config::RELEASE_ORIGIN),
                                                   str(config::PRIVACY_URL)}));
  ASSERT_EQ(bare.dialogs.size(), 2u);  // a second notice while the first is open
  EXPECT_EQ(bare.dialogs[0].title, "Обновления Kelvor");
  EXPECT_EQ(bare.dialogs[0].message,
            "В этой неподписанной локальной сборке автообновления отключены. "
            "Новую версию нужно установить вручную.");
  // They never touch the window when it exists either.
  app.events.clear();
  // This app does have a main window and a state, so a journal holding only open_url shows that
  // neither was drawn in.
  handle_menu_event(app, "website");
  EXPECT_EQ(app.events, std::vector<std::string>{"open_url " + str(config::RELEASE_ORIGIN)});
}

TEST_F(MenuCommands, CommandsNeedingMainDoNothingWithoutIt) {
  FakeApplication bare;
  // Sharing the fixture's state makes a stray zoom change visible at the end. Without a main
  // window the zoom commands must leave the stored factor alone too, not merely skip the view.
  bare.state = app.state;
  for (const char* id : {"back", "forward", "reload", "zoom-in", "zoom-out", "zoom-reset",
                         "fullscreen", "dashboard", "plan", "library", "pricing"})
    handle_menu_event(bare, id);
  EXPECT_TRUE(bare.events.empty());
  EXPECT_TRUE(app.state->zoom.value == 1.0);
}

TEST_F(MenuCommands, UnknownAndAlteredIdsDoNothing) {
  // Ids match only as a whole and in exact case, with no trimming. Names of predefined entries
  // such as "quit" or "copy" are not commands here either.
  for (const char* id : {"", "Reload", "ZOOM-IN", "reload ", " back", "zoom_in", "zoomin",
                         "about", "quit", "undo", "copy", "select-all", "Support", "updates\n"})
    handle_menu_event(app, id);
  EXPECT_TRUE(app.events.empty());
}

TEST_F(MenuCommands, PlatformFailuresAreDropped) {
  // is_fullscreen is left working on purpose of the sequence: the toggle then gets as far as
  // set_fullscreen, the call that fails.
  for (const char* op : {"evaluate_script", "reload", "navigate", "set_zoom"}) main.view.fail(op);
  main.fail("set_fullscreen");
  app.fail("open_url");
  app.fail("show_message_dialog");
  for (const auto& sub : menu_model())
    for (const auto& e : sub.entries)
      if (e.kind == MenuEntryKind::Custom) handle_menu_event(app, e.id);
  // The fake records an address before it reports the failure, so these are attempts: support,
  // website and privacy, each tried once despite the refusals before it.
  EXPECT_EQ(app.opened.size(), 3u);
  EXPECT_EQ(app.dialogs.size(), 1u);
  EXPECT_TRUE(app.state->zoom.value == 1.0);  // in, out, reset
}

}  // namespace
}  // namespace kelvor
