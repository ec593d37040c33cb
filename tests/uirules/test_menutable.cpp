// The main window's menu bar as a table: every menu and item with its accelerator, kind and first check state.
#include <gtest/gtest.h>

#include <string>

#include "uirules/cmdids.h"
#include "uirules/menutable.h"

namespace {

// "text|id|kind" per item; kind n normal, c check, r radio, - separator, > submenu (with its title).
std::string dump(const menu_spec_st &m) {
  std::string s;
  for (int i = 0; i < m.count; i++) {
    const menu_item_st &it = m.items[i];
    // Inside this switch, continue moves on to the next item of the for loop, while break only
    // leaves the switch and reaches the line shared by the normal, check and radio items.
    switch (it.kind) {
      case MI_SEPARATOR: s += "--\n"; continue;
      case MI_SUBMENU: s += std::string(">") + it.text + "\n"; continue;
      default: break;
    }
    // The text goes in raw, with its & marks and tab, and the id as a number, so a renumbered
    // command fails the comparison too. The check state is left out;
    // FirstCheckStatesFollowTheSettings covers it.
    s += std::string(it.text) + "|" + std::to_string(it.id) + "|" + (it.kind == MI_CHECK ? "c" : it.kind == MI_RADIO ? "r" : "n");
    s += "\n";
  }
  return s;
}

// Returns a std::string so that callers compare contents rather than pointers; it is empty when
// the text has no accelerator part.
std::string accel(const char *text) {
  char out[64];
  MenuTextAccel(text, out, sizeof out);
  return out;
}

std::string shown(const char *text) {
  char out[64];
  MenuTextShown(text, out, sizeof out);
  return out;
}

// An id missing from the table fails the test here but does not stop it, so the return line guards
// against the null pointer and answers false.
bool checked(const menu_table_st &t, int id) {
  const menu_item_st *it = MenuTableFind(&t, id, nullptr);
  EXPECT_NE(it, nullptr) << id;
  return it && it->checked;
}

}  // namespace

TEST(MenuTable, BarMenusInOrderWithEveryItem) {
  menu_table_st t;
  MenuTableBuild(&t, 0, 0, 0);
  // One title per bar menu, in the order of the MB_ indices. The list has to grow with
  // MB_BAR_COUNT, because the loop below indexes it up to that count.
  const char *titles[] = {"&File", "&View", "&Routes", "&Ship", "&Instruments", "&Help"};
  for (int i = 0; i < MB_BAR_COUNT; i++) EXPECT_STREQ(t.menus[i].title, titles[i]);
  EXPECT_EQ(dump(t.menus[MB_FILE]),
            "Main Chart &View|104|n\n&Chart Manager\tCtrl-O|105|n\n&Grib Manager\tCtrl-G|101|n\n"
            "&Tide Manager\tCtrl-T|169|n\n&POI List\tCtrl-A|168|n\n&AIS Ship List\tCtrl-S|204|n\n"
            "&Image Manager\tCtrl-B|226|n\nChart Download\tCtrl-D|227|n\n--\nExport Image|107|n\n--\n"
            "E&xit\tAlt-X|5006|n\n");
  // Order matters beyond this string: the submenu checks at the end of the test use positions 0,
  // 13 and 14, counting separators as items.
  EXPECT_EQ(dump(t.menus[MB_VIEW]),
            ">[Z] Zoom\n[+] Zoom In|115|n\n[-] Zoom Out|116|n\n--\n"
            "[<] Rotate 10\xc2\xb0 CCW|149|n\n[>] Rotate 10\xc2\xb0 CW|148|n\n[0] Rotate North Up|150|n\n--\n"
            "[G] Go To Coordinates|153|n\n--\nChart Information\tCtrl-I|156|n\nPreferences\tCtrl-,|155|n\n--\n"
            ">Chart Types\n>Chart Colors\n--\n");
  // A key in square brackets is part of the label, not an accelerator, as there is no tab before
  // it.
  EXPECT_EQ(dump(t.menus[MB_ROUTES]),
            "&Route Manager\tCtrl-R|106|n\n[C] Clear Current Route|157|n\n[R] Reverse Current Route|158|n\n");
  EXPECT_EQ(dump(t.menus[MB_SHIP]),
            "&Live Ship Mode|171|c\n--\n[S] Go To Ship|177|n\nKeep Course &Up|176|c\n--\n"
            "&Show AIS Ships|202|c\nClear AIS &Labels|203|n\n--\nAlarms && Settings\tShift-Alt-A|172|n\n"
            "Port Manager|173|n\nNMEA Console|174|n\n");
  EXPECT_EQ(dump(t.menus[MB_HELP]), "&About...\tF1|5014|n\nUser Guide|102|n\n");
  EXPECT_EQ(dump(t.menus[MB_CHART_TYPES]), "&All Chart Types|214|r\n&Raster Charts|215|r\n&Vector Charts|216|r\n");
  EXPECT_EQ(dump(t.menus[MB_CHART_COLORS]), "Day Colors|217|r\nNight Colors|218|r\nTraditional Colors|219|r\n");
  // Filled by their own builders.
  EXPECT_EQ(t.menus[MB_INSTRUMENTS].count, 0);
  EXPECT_EQ(t.menus[MB_ZOOM].count, 0);
  // Submenus name the menus they open.
  EXPECT_EQ(t.menus[MB_VIEW].items[0].sub, MB_ZOOM);
  EXPECT_EQ(t.menus[MB_VIEW].items[13].sub, MB_CHART_TYPES);
  EXPECT_EQ(t.menus[MB_VIEW].items[14].sub, MB_CHART_COLORS);
}

TEST(MenuTable, EveryIdOnceAndBoundToAMenuCommand) {
  menu_table_st t;
  MenuTableBuild(&t, 0, 0, 0);
  int seen = 0;
  for (int m = 0; m < MB_COUNT; m++)
    for (int i = 0; i < t.menus[m].count; i++) {
      int id = t.menus[m].items[i].id;
      // Separators and submenu entries run no command, so they carry -1 and stay out of the count.
      if (t.menus[m].items[i].kind == MI_SEPARATOR || t.menus[m].items[i].kind == MI_SUBMENU) {
        EXPECT_EQ(id, -1);
        continue;
      }
      int where = -1;
      // Comparing addresses finds duplicates: if two items shared an id, the lookup would return
      // the same item for both, and the other one would fail here.
      EXPECT_EQ(MenuTableFind(&t, id, &where), &t.menus[m].items[i]) << id << " twice";
      EXPECT_EQ(where, m);
      seen++;
    }
  // The sum is 37. It also catches a table that came out empty, for which the loops above would
  // check nothing.
  EXPECT_EQ(seen, 10 + 8 + 3 + 8 + 2 + 3 + 3);  // File, View, Routes, Ship, Help, chart types, colours
  EXPECT_EQ(MenuTableFind(&t, ID_FULL_SCREEN, nullptr), nullptr);  // full screen has no item
  // Many entries hold -1, yet looking it up must not return one of them.
  EXPECT_EQ(MenuTableFind(&t, -1, nullptr), nullptr);
}

TEST(MenuTable, FirstCheckStatesFollowTheSettings) {
  struct Case {
    int32_t ctf, pa;
    // Bit 0x400 starts Course Up unchecked and bit 0x1000 starts AIS checked. The last row sets
    // every bit but these two and expects the same as 0.
    uint32_t sf;
    // The one id of each group that starts checked, or -1 for none. With ctf 12 both 4 and 8 are
    // set, and raster wins.
    int type, palette;
    bool courseUp, ais;
  } cases[] = {
      {0, 0, 0, ID_CTYPE_ALL, ID_PALETTE_DAY, true, false},
      {4, 1, 0x400, ID_CTYPE_RASTER, ID_PALETTE_NIGHT, false, false},
      {8, 2, 0x1000, ID_CTYPE_VECTOR, ID_PALETTE_TRAD, true, true},
      {12, 1, 0x1400, ID_CTYPE_RASTER, ID_PALETTE_NIGHT, false, true},
      // No rule matches: no item of the group starts checked (the toolkit checks its first).
      {2, 7, 0xffffffffu & ~0x1400u, -1, -1, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "CTF " << c.ctf << " PA " << c.pa << " SF " << c.sf);
    menu_table_st t;
    MenuTableBuild(&t, c.ctf, c.pa, c.sf);
    // Walks the group by id, so the ids from ID_CTYPE_ALL to ID_CTYPE_VECTOR must stay
    // consecutive. With -1 as the type no id matches, and all three must be unchecked.
    for (int id = ID_CTYPE_ALL; id <= ID_CTYPE_VECTOR; id++) EXPECT_EQ(checked(t, id), id == c.type) << id;
    for (int id = ID_PALETTE_DAY; id <= ID_PALETTE_TRAD; id++) EXPECT_EQ(checked(t, id), id == c.palette) << id;
    EXPECT_EQ(checked(t, ID_COURSE_UP), c.courseUp);
    EXPECT_EQ(checked(t, ID_AIS_SHOW), c.ais);
    EXPECT_FALSE(checked(t, ID_LIVE_SHIP));  // follows the own-ship loop once it runs
  }
}

TEST(MenuTable, LabelsAndAccelerators) {
  struct Case {
    // The shown text loses the tab and all after it, drops a single & and turns && into one &.
    const char *text, *shown, *accel;
  } cases[] = {
      {"Alarms && Settings\tShift-Alt-A", "Alarms & Settings", "Shift-Alt-A"},
      {"E&xit\tAlt-X", "Exit", "Alt-X"},
      {"&About...\tF1", "About...", "F1"},
      {"Preferences\tCtrl-,", "Preferences", "Ctrl-,"},
      {"[+] Zoom In", "[+] Zoom In", ""},
      {"Keep Course &Up", "Keep Course Up", ""},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(shown(c.text), c.shown) << c.text;
    EXPECT_EQ(accel(c.text), c.accel) << c.text;
  }
  // Every accelerator of the table uses Ctrl, Alt, Shift or a function key: no macOS Cmd.
  menu_table_st t;
  MenuTableBuild(&t, 0, 0, 0);
  int withAccel = 0;
  for (int m = 0; m < MB_COUNT; m++)
    for (int i = 0; i < t.menus[m].count; i++) {
      std::string a = accel(t.menus[m].items[i].text);
      if (a.empty()) continue;
      withAccel++;
      EXPECT_EQ(a.find("Cmd"), std::string::npos) << a;
    }
  // Eight in File, two in View and one each in Routes, Ship and Help. An item added with an
  // accelerator changes this number.
  EXPECT_EQ(withAccel, 13);
  // A short output buffer truncates, never overruns.
  char small[4];
  // Four bytes hold three characters and the terminating zero, hence "Ala".
  MenuTextShown("Alarms && Settings", small, sizeof small);
  EXPECT_STREQ(small, "Ala");
}
