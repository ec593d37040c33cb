// Touch-menu lines without a window: list edits, selection moves and their bounds, keys, activation,
// layout arithmetic and placement on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/menulines.h"

namespace {

// Drives the menu-line functions on a bare menu_lines_st, with no window behind it. A Lines object
// owns one list for the length of a test: its constructor initialises the list and hooks the
// changed callback to two counters, its destructor frees the list. Tests edit lines or write the
// selection directly, call one function and read the fields back. For font fitting and layout,
// fakeMeasure stands in for a real font, so the expected sizes follow from plain arithmetic.
struct Lines {
  menu_lines_st ml;
  int layouts = 0, redraws = 0;
  Lines() {
    MenuLinesInit(&ml);
    ml.owner = this;
    // The lambda captures nothing, so it can serve as a plain function pointer; the object reaches
    // it through owner. That is this object's address, so a Lines must stay where it was built.
    ml.changed = [](void *o, bool layout) { (layout ? ((Lines *)o)->layouts : ((Lines *)o)->redraws)++; };
  }
  ~Lines() { MenuLinesFree(&ml); }
  // Flags per line: "n" normal, "d" disabled, "s" separator.
  explicit Lines(const char *kinds) : Lines() {
    for (int i = 0; kinds[i]; i++) {
      int f = kinds[i] == 'd' ? ML_DISABLED : kinds[i] == 's' ? ML_SEPARATOR : 0;
      // "nds" passes L0 with id 100, a disabled L1 with 101 and a separator L2 with 102, none with
      // a key. The delegated constructor has already initialised the list.
      menuAppendLine(&ml, wxString::Format("L%d", i), "", 100 + i, f, 0, 0);
    }
  }
};

enum Move { Down, Up, First, Last };

void move(menu_lines_st *ml, Move m) {
  switch (m) {
    case Down: menuDown(ml); break;
    case Up: menuUp(ml); break;
    case First: menuFirst(ml); break;
    case Last: menuLast(ml); break;
  }
}

// One row of the move table. The kind letters are those the Lines constructor takes, and -1 means
// that no line is selected, before or after the move.
struct MoveCase {
  const char *lines;
  int start;  // selection before
  Move move;
  int expected;
};

const MoveCase kMoves[] = {
    {"nnnn", -1, Down, 0},  {"nnnn", 0, Down, 1},   {"nnnn", 3, Down, 0},   // wraps to the top
    {"nnnn", -1, Up, 3},    {"nnnn", 0, Up, 3},     {"nnnn", 2, Up, 1},
    {"ndsn", 0, Down, 3},   {"ndsn", 3, Up, 0},     {"sdnd", -1, Down, 2},
    {"sdnd", 2, Down, 2},   {"sdnd", 2, Up, 2},     // the only selectable line stays
    {"sndn", 3, First, 1},  {"sndn", -1, Last, 3}, {"snnd", -1, Last, 2},  {"nnns", 0, Last, 2},
    {"dssd", -1, Down, -1}, {"dssd", -1, Up, -1},   {"dssd", 2, First, -1}, {"dssd", 1, Last, -1},
    // A selection left beyond the last line never makes a move look past the ends.
    {"nnn", 7, Down, 0},    {"nnn", 3, Down, 0},    {"nnn", 7, Up, 2},      {"nnn", 3, Up, 2},
    {"nnd", 5, Down, 0},    {"dnn", 5, Up, 2},      {"", -1, Down, -1},     {"", 4, Up, -1},
    {"", 0, First, -1},     {"", 0, Last, -1},
};

TEST(MenuLines, SelectionMovesStayInsideTheLines) {
  for (const MoveCase &c : kMoves) {
    Lines l(c.lines);
    // Written straight into the field, so that a row can start from an index outside the list.
    l.ml.selection = c.start;
    move(&l.ml, c.move);
    EXPECT_EQ(c.expected, l.ml.selection) << "lines " << c.lines << " from " << c.start << " move " << c.move;
  }
}

TEST(MenuLines, WheelAndKeysRunRoundWithoutPassingTheEnds) {
  // Forty steps each way over a menu with disabled ends: the selection always names a selectable line.
  Lines l("dnsnnd");
  for (int i = 0; i < 40; i++) {
    menuDown(&l.ml);
    // These checks are fatal because the selection is used as an array index just below.
    ASSERT_GE(l.ml.selection, 0);
    ASSERT_LT(l.ml.selection, l.ml.count);
    ASSERT_TRUE(menuLineSelectable(l.ml.lines[l.ml.selection]));
  }
  std::vector<int> seen;
  l.ml.selection = -1;
  for (int i = 0; i < 4; i++) {
    menuUp(&l.ml);
    seen.push_back(l.ml.selection);
  }
  EXPECT_EQ((std::vector<int>{4, 3, 1, 4}), seen);
}

TEST(MenuLines, EditsAndTheirLimits) {
  Lines l;
  // Appending returns the new line's index, while inserting, replacing and deleting return 0 on
  // success. With ML_SUBMENU the id is stored in subMenu and commandId stays -1; without it, the
  // other way round.
  EXPECT_EQ(0, menuAppendLine(&l.ml, "Zoom", "Z", 1, ML_SUBMENU, 'Z', 0));
  EXPECT_EQ(1, menuAppendLine(&l.ml, "Edit", "", 166, 0, 0, 0));
  EXPECT_EQ(-1, l.ml.lines[0]->commandId);
  EXPECT_EQ(1, l.ml.lines[0]->subMenu);
  EXPECT_EQ(166, l.ml.lines[1]->commandId);
  EXPECT_EQ(-1, l.ml.lines[1]->subMenu);
  EXPECT_EQ(0, menuInsertLine(&l.ml, 2, "Last", "", 7, 0, 0, 0)) << "index count appends";
  EXPECT_EQ(-1, menuInsertLine(&l.ml, 4, "Bad", "", 8, 0, 0, 0)) << "index count + 1";
  EXPECT_EQ(-1, menuInsertLine(&l.ml, -1, "Bad", "", 8, 0, 0, 0));
  EXPECT_EQ(3, l.ml.count);
  EXPECT_EQ(0, menuInsertLine(&l.ml, 0, "First", "", 9, 0, 0, 0));
  EXPECT_EQ("First", l.ml.lines[0]->text);
  EXPECT_EQ(-1, menuReplaceLine(&l.ml, 4, "x", "", 1, 0, 0, 0));
  EXPECT_EQ(0, menuReplaceLine(&l.ml, 3, "Final", "", 7, 0, 0, 0));
  EXPECT_EQ("Final", l.ml.lines[3]->text);
  // The order is now First, Zoom, Edit, Final, so "Edit" has moved from index 1 to 2.
  EXPECT_EQ(2, menuGetLineById(&l.ml, 166));
  EXPECT_EQ(-1, menuGetLineById(&l.ml, 999));
  EXPECT_EQ(-1, menuDeleteLine(&l.ml, 4));
  l.ml.selection = 3;
  EXPECT_EQ(0, menuDeleteLine(&l.ml, 0));
  // Three lines remain, 0 to 2, so the kept selection 3 now names no line. The move table covers
  // such leftovers.
  EXPECT_EQ(3, l.ml.selection) << "deleting does not move the selection";
  EXPECT_EQ(3, l.ml.count);
  // Two appends, two inserts, one replacement and one deletion make six; the four refused calls
  // count nothing.
  EXPECT_EQ(6, l.layouts) << "every change of lines lays the menu out again";

  menuCheckLine(&l.ml, 1, true);
  EXPECT_TRUE(menuIsChecked(&l.ml, 1));
  menuCheckLine(&l.ml, 9, true);  // ignored
  EXPECT_FALSE(menuIsChecked(&l.ml, 9));

  // Selection setting.
  EXPECT_TRUE(menuSetSelection(&l.ml, 1));
  EXPECT_TRUE(menuSetSelection(&l.ml, 1));
  EXPECT_TRUE(menuSetSelection(&l.ml, -1));
  EXPECT_EQ(-1, l.ml.selection);
  EXPECT_TRUE(menuSetSelection(&l.ml, 2));
  EXPECT_TRUE(menuSetSelection(&l.ml, l.ml.count));
  EXPECT_EQ(-1, l.ml.selection) << "index count clears the selection";
  menuEnableLine(&l.ml, 0, false, false);
  EXPECT_FALSE(menuSetSelection(&l.ml, 0)) << "a disabled line cannot be selected";
  // Disabling the selected line moves the selection down.
  menuSetSelection(&l.ml, 1);
  menuEnableLine(&l.ml, 1, false, false);
  EXPECT_EQ(2, l.ml.selection);
  // ... but not in a disabled menu.
  menuEnableLine(&l.ml, 2, false, true);
  EXPECT_EQ(2, l.ml.selection);
  menuDeleteAll(&l.ml);
  EXPECT_EQ(0, l.ml.count);
}

TEST(MenuLines, KeysNeedTheExactModifierSet) {
  Lines l;
  menuAppendLine(&l.ml, "Clear Quick Routes", "Alt-C", 165, 0, 'C', ML_MOD_ALT);
  menuAppendLine(&l.ml, "Clear Current Route", "C", 157, 0, 'C', 0);
  menuAppendLine(&l.ml, "Nothing", "", 1, 0, 0, 0);
  menuAppendLine(&l.ml, "Off", "", 2, ML_DISABLED, 'D', 0);
  struct {
    int key, mods, line;
  } keys[] = {{'C', ML_MOD_ALT, 0}, {'C', 0, 1}, {'C', ML_MOD_ALT | ML_MOD_SHIFT, -1}, {0, 0, -1}, {'D', 0, -1},
              {'X', 0, -1}};
  // Key 0 finds nothing, although "Nothing" itself holds key 0, and 'D' finds nothing because its
  // line is disabled.
  for (auto &k : keys) EXPECT_EQ(k.line, menuLineForKey(&l.ml, k.key, k.mods)) << k.key << " " << k.mods;
}

TEST(MenuLines, ActivationResults) {
  Lines l;
  menuAppendLine(&l.ml, "Live Ship Mode", "", 171, ML_TOGGLES, 0, 0);
  menuAppendLine(&l.ml, "Zoom", "", 1, ML_SUBMENU, 0, 0);
  menuAppendLine(&l.ml, "Info", "", 156, 0, 0, 0);
  struct {
    int selection;
    menuActionKind kind;
    int id, value;
    bool checked;
  } rows[] = {
      {0, maCommand, 171, 1, true}, {0, maCommand, 171, 0, false}, {1, maSubMenu, 1, 0, false},
      {2, maCommand, 156, 0, false}, {-1, maClose, -1, 0, false},   {3, maClose, -1, 0, false},
  };
  for (auto &r : rows) {
    l.ml.selection = r.selection;
    menu_action_st a = menuActivate(&l.ml);
    EXPECT_EQ(r.kind, a.kind) << r.selection;
    EXPECT_EQ(r.id, a.id) << r.selection;
    EXPECT_EQ(r.value, a.value) << r.selection;
    EXPECT_EQ(r.checked, menuIsChecked(&l.ml, 0)) << r.selection;
  }
}

// A fake font: every character is 0.6 size wide, the line 1.2 size high, descent 0.2 size.
void fakeMeasure(void *, int size, const wxString &text, int *w, int *h, int *d) {
  *w = (int)(text.length() * size * 0.6);
  *h = (int)(size * 1.2);
  *d = (int)(size * 0.2);
}

TEST(MenuLines, TargetWidthAndFontFit) {
  struct {
    int parent, target;
  } widths[] = {{1000, 30}, {1200, 36}, {2000, 40}, {600, 30}, {1333, 39}, {5000, 40}};
  // The expected values are 3 percent of the parent's width, cut to a whole number and held
  // between 30 and 40: 1333 gives 39.99, so 39, while 600 gives 18, so 30.
  for (auto &w : widths) EXPECT_EQ(w.target, menuTargetWidth(w.parent)) << w.parent;
  // "WW" is 1.2 size wide: size 25 reaches 30, so 24; 30 reaches 36 -> 29; 34 reaches 40.8 -> 33.
  EXPECT_EQ(24, menuFontFit(fakeMeasure, nullptr, 30, "WW"));
  EXPECT_EQ(29, menuFontFit(fakeMeasure, nullptr, 36, "WW"));
  EXPECT_EQ(33, menuFontFit(fakeMeasure, nullptr, 40, "WW"));
  // At size 4 "WW" measures 4.8, cut to 4, which reaches the target; the result is one size below.
  EXPECT_EQ(3, menuFontFit(fakeMeasure, nullptr, 4, "WW")) << "already reached at 4 points";
  EXPECT_EQ(399, menuFontFit(fakeMeasure, nullptr, 30, "")) << "an empty text ends the search";
}

TEST(MenuLines, LayoutBandsAndSizes) {
  Lines l;
  menuAppendLine(&l.ml, "Go To Coordinates", "G", 153, 0, 'G', 0);
  menuAppendLine(&l.ml, "", "", -1, ML_SEPARATOR, 0, 0);
  menuAppendLine(&l.ml, "Drop Waypoint", "Space", 167, 0, ' ', 0);
  menu_geometry_st g;
  ASSERT_TRUE(menuLayout(&l.ml, fakeMeasure, nullptr, 30, &g));
  EXPECT_EQ(24, g.fontSize);
  // Reference: "Go To CoordinatesWWWG" (21 characters) is wider than "Drop WaypointWWWSpace" (21): the first wins.
  int w = (int)(21 * 24 * 0.6), h = (int)(24 * 1.2);
  // Here w is 302 and h is 28. 28 * 1.05 is cut to 29 and made even, 30. That gives inset 14,
  // margin 30, width 362, separator height 18 and height 106.
  int lh = (int)(h * 1.05);
  if (lh & 1) lh++;
  EXPECT_EQ(h / 2, g.inset);
  EXPECT_EQ(std::max(10, (int)(w * 0.1)), g.margin);
  EXPECT_EQ(w + 2 * g.margin, g.width);
  EXPECT_EQ(lh, g.lineHeight);
  EXPECT_EQ(0, g.lineHeight % 2);
  EXPECT_EQ((int)(lh * 0.6), g.separatorHeight);
  EXPECT_EQ(2 * lh + g.separatorHeight + 2 * g.inset, g.height);
  // menuLayout stores each line's top in the line itself: 14, 44 and 62 here.
  EXPECT_EQ(g.inset, l.ml.lines[0]->top);
  EXPECT_EQ(g.inset + lh, l.ml.lines[1]->top);
  EXPECT_EQ(g.inset + lh + g.separatorHeight, l.ml.lines[2]->top);
  // Hit test over the bands.
  EXPECT_EQ(0, menuIdForXY(&l.ml, g.width, 5, g.inset));
  // The right edge is inclusive: x equal to the width still hits, one more does not. A separator
  // is reported by its index like other lines.
  EXPECT_EQ(1, menuIdForXY(&l.ml, g.width, g.width, g.inset + lh));
  EXPECT_EQ(-1, menuIdForXY(&l.ml, g.width, g.width + 1, g.inset));
  EXPECT_EQ(-1, menuIdForXY(&l.ml, g.width, -1, g.inset));
  EXPECT_EQ(-1, menuIdForXY(&l.ml, g.width, 5, 0)) << "the top inset is no line";

  menuDeleteAll(&l.ml);
  EXPECT_FALSE(menuLayout(&l.ml, fakeMeasure, nullptr, 30, &g));
}

TEST(MenuLines, PlacementStaysOnScreen) {
  const int screen[4] = {0, 0, 1280, 800};
  // Parent client area at (100, 50) on the screen, 1000 x 700; menu 200 x 300.
  struct {
    const char *name;
    // The point is relative to the parent's client area; ex and ey are screen coordinates, so x 10
    // becomes 110.
    int x, y;
    bool right, above;
    int ex, ey;
  } rows[] = {
      {"at the point", 10, 20, false, false, 110, 70},
      {"default place", 0, 0, false, false, 100 + 150, 50 + 200},
      {"opens left of a point near the right edge", 900, 20, false, false, 800, 70},
      {"pulled up at the bottom", 10, 600, false, false, 110, 450},
      {"above", 10, 400, false, true, 110, 150},
      {"aligned right", 300, 20, true, false, 200, 70},
      {"above at the top stays on screen", 10, 20, false, true, 110, 0},
      {"aligned right at the left stays on screen", 10, 20, true, false, 0, 70},
      {"far left of the parent stays on screen", -500, 20, false, false, 0, 70},
      {"beyond the screen's bottom", 10, 2000, false, false, 110, 450},
  };
  for (auto &r : rows) {
    int x, y;
    // A menu 200 wide at x 900 would end at 1100, past the parent's 1000, so it opens leftwards:
    // 100 + 900 - 200 = 800. With right set, its right edge lies on the point: 100 + 300 - 200 =
    // 200.
    menuPlace(r.x, r.y, 200, 300, r.right, r.above, 100, 50, 1000, 700, screen, &x, &y);
    EXPECT_EQ(r.ex, x) << r.name;
    EXPECT_EQ(r.ey, y) << r.name;
  }
  // A parent reaching beyond the screen: the menu is pulled back by the screen's edges.
  int x, y;
  // In x the menu fits the parent, 1250 + 200 = 1450 of 1600, so only the screen's edge moves it:
  // 1280 - 200 = 1080. In y the limit is 800 - 300 = 500.
  menuPlace(1250, 780, 200, 300, false, false, 0, 0, 1600, 1000, screen, &x, &y);
  EXPECT_EQ(1080, x);
  EXPECT_EQ(500, y);
}

}  // namespace
