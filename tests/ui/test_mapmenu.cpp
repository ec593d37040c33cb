// Touch menus and on-chart buttons on a real display: font fit for window widths, the open-menu stack,
// keys, mouse, activation and placement at the screen's edges.
#define WXRIG_PROGRAM "test_ui_mapmenu"
#include "tests/ui/wxrig.h"

#include <vector>

#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/frame.h>

#include "base/conf.h"

namespace {

#define NEED_DISPLAY() \
  if (!started) GTEST_SKIP() << "no display"

// A parent window that records the menu commands queued to it.
class Parent : public wxFrame {
 public:
  explicit Parent(int width) : wxFrame(nullptr, -1, "parent", wxPoint(0, 0), wxSize(width, 600)) {
    SetClientSize(width, 600);
    Bind(wxEVT_MENU, [this](wxCommandEvent &e) {
      ids.push_back(e.GetId());
      ints.push_back(e.GetInt());
    });
  }
  std::vector<int> ids, ints;
};

struct TouchMenuWindow : public ::testing::Test {
  conf_st conf = {};
  Parent *parent = nullptr;
  void SetUp() override {
    if (!started) return;
    assertions.clear();
    conf.palette = Palettes.palettes[0];
    parent = new Parent(1000);
    parent->Show();
  }
  void TearDown() override {
    if (!started) return;
    mapMenu::Rollback(true);
    mapMenu::DestroyAll();
    parent->Destroy();
    wxTheApp->ProcessIdle();
    // A toolkit assertion fails the test.
    EXPECT_TRUE(assertions.empty()) << (assertions.empty() ? "" : assertions[0]);
  }
  mapMenu *make(int number, int lines) {
    mapMenu *m = mapMenu::GetMenu(number, true, parent, -1, &conf);
    for (int i = 0; i < lines; i++) m->menuAppendLine(wxString::Format("Line %d", i), "", 300 + i, 0, 0, 0);
    return m;
  }
  void flush() {
    wxTheApp->ProcessPendingEvents();
  }
  static void key(mapMenu *m, int code, int mods = 0) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetControlDown(mods & 2);
    e.SetAltDown(mods & 1);
    e.SetShiftDown(mods & 4);
    m->OnKeyDown(e);
  }
  static void mouse(mapMenu *m, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    m->OnMouse(e);
  }
};

// Font fit for three main-window widths: the size is the largest whose "WW" stays below the
// target, and the menu grows with the window.
TEST_F(TouchMenuWindow, FontFitForThreeWindowWidths) {
  NEED_DISPLAY();
  struct {
    int width, target;
  } rows[] = {{1000, 30}, {1200, 36}, {2000, 40}};
  int lastFont = 0, lastWidth = 0;
  wxBitmap one(1, 1);
  wxMemoryDC dc(one);
  for (auto &r : rows) {
    parent->SetClientSize(r.width, 600);
    EXPECT_EQ(r.width, parent->GetClientSize().GetWidth());
    mapMenu *m = make(50, 0);
    m->menuAppendLine("Go To Coordinates", "G", 153, 0, 'G', 0);
    m->menuAppendLine("Drop Waypoint", "Space", 167, 0, ' ', 0);
    m->menuSetShape(0, false);
    ASSERT_TRUE(m->shaped);
    EXPECT_EQ(r.target, m->lastTarget);
    int size = 0, w = 0, h = 0;
    mapMenu::menuFontSizeForText(&dc, r.target, "WW", &size, &w, &h);
    EXPECT_EQ(size, m->geo.fontSize);
    EXPECT_LT(w, r.target) << r.width;
    dc.SetFont(wxFont(size + 1, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
    EXPECT_GE(dc.GetTextExtent("WW").GetWidth(), r.target) << "one point more reaches the target";
    EXPECT_GE(m->geo.fontSize, lastFont);
    EXPECT_GE(m->geo.width, lastWidth);
    EXPECT_EQ(0, m->geo.lineHeight % 2);
    EXPECT_EQ(m->GetClientSize(), wxSize(m->geo.width, m->geo.height));
    lastFont = m->geo.fontSize;
    lastWidth = m->geo.width;
    // A laid-out menu keeps its size when the window grows; showing it does not lay it out again.
    wxSize before = m->GetClientSize();
    parent->SetClientSize(r.width - 400, 600);
    m->Show(true);
    EXPECT_EQ(r.target, m->lastTarget);
    EXPECT_EQ(before, m->GetClientSize());
    m->Show(false);
    m->Destroy();
    wxTheApp->ProcessIdle();
  }
  // Text at 4 points already past a tiny target: size 3.
  int size = 0;
  mapMenu::menuFontSizeForText(&dc, 2, "WW", &size, nullptr, nullptr);
  EXPECT_EQ(3, size);
}

TEST_F(TouchMenuWindow, StackOfOpenMenus) {
  NEED_DISPLAY();
  mapMenu *a = make(10, 0);
  a->menuAppendLine("Zoom", "Z", 11, ML_SUBMENU, 'Z', 0);
  a->menuAppendLine("Info", "", 156, 0, 0, 0);
  mapMenu *b = make(11, 3);
  mapMenu::PopupMenu(10, 50, 50, false, false);
  EXPECT_TRUE(a->shown);
  EXPECT_EQ(0, mGlob.top);
  // Alt-free 'Z' opens the sub-menu over it; A is disabled and ignores keys.
  key(a, 'Z');
  EXPECT_TRUE(b->shown);
  EXPECT_EQ(1, mGlob.top);
  EXPECT_TRUE(a->disabled);
  key(a, WXK_DOWN);
  EXPECT_EQ(0, a->ml.selection) << "a disabled menu ignores keys";
  // Opening a menu that is open at any level does nothing.
  mapMenu::PopupMenu(10, 5, 5, false, false);
  mapMenu::PopupMenu(11, 5, 5, false, false);
  EXPECT_EQ(1, mGlob.top);
  // Escape in B closes B only and enables A.
  key(b, WXK_ESCAPE);
  EXPECT_FALSE(b->shown);
  EXPECT_TRUE(a->shown);
  EXPECT_FALSE(a->disabled);
  EXPECT_EQ(0, mGlob.top);
  EXPECT_TRUE(mapMenu::Rollback(false));
  EXPECT_FALSE(a->shown);
  EXPECT_FALSE(mapMenu::Rollback(true)) << "nothing open";

  // Five stacked, the sixth shown without being pushed; Rollback(true) closes the five.
  for (int i = 0; i < 6; i++) make(20 + i, 2);
  for (int i = 0; i < 6; i++) mapMenu::PopupMenu(20 + i, 10 + 10 * i, 10, false, false);
  EXPECT_EQ(MM_STACK - 1, mGlob.top);
  for (int i = 0; i < 6; i++) EXPECT_TRUE(mapMenu::FindMenu(20 + i)->shown) << i;
  for (int i = 0; i < 4; i++) EXPECT_TRUE(mapMenu::FindMenu(20 + i)->disabled) << i;
  EXPECT_TRUE(mapMenu::Rollback(true));
  EXPECT_EQ(-1, mGlob.top);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(mapMenu::FindMenu(20 + i)->shown) << i;
  EXPECT_TRUE(mapMenu::FindMenu(25)->shown);
  mapMenu::FindMenu(25)->Close();
  EXPECT_FALSE(mapMenu::FindMenu(25)->shown);
  EXPECT_EQ(nullptr, mapMenu::GetMenu(100, true, parent, -1, &conf));
  EXPECT_EQ(nullptr, mapMenu::FindMenu(-1));
}

TEST_F(TouchMenuWindow, KeysWheelAndMouse) {
  NEED_DISPLAY();
  mapMenu *m = make(30, 0);
  m->menuAppendLine("Quick Route 1", "", 159, ML_TOGGLES, 0, 0);
  m->menuAppendLine("", "", -1, ML_SEPARATOR, 0, 0);
  m->menuAppendLine("Clear Quick Routes", "Alt-C", 165, 0, 'C', 1);
  m->menuAppendLine("Clear Current Route", "C", 157, 0, 'C', 0);
  m->menuAppendLine("Off", "", 5, ML_DISABLED, 0, 0);
  mapMenu::PopupMenu(30, 20, 20, false, false);
  ASSERT_TRUE(m->shown);

  // Keys and the wheel walk the selectable lines only, round and round, never past the ends.
  struct {
    int code;
    int expected;
  } moves[] = {{WXK_DOWN, 0}, {WXK_DOWN, 2}, {WXK_DOWN, 3}, {WXK_DOWN, 0}, {WXK_UP, 3},
               {WXK_NUMPAD_UP, 2}, {WXK_PAGEDOWN, 3}, {WXK_PAGEUP, 0}, {WXK_NUMPAD_PAGEDOWN, 3}};
  for (auto &mv : moves) {
    key(m, mv.code);
    EXPECT_EQ(mv.expected, m->ml.selection) << mv.code;
  }
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  m->OnMouse(wheel);
  EXPECT_EQ(2, m->ml.selection) << "wheel up";
  wheel.m_wheelRotation = -120;
  for (int i = 0; i < 7; i++) {
    m->OnMouse(wheel);
    ASSERT_GE(m->ml.selection, 0);
    ASSERT_LT(m->ml.selection, m->ml.count);
    ASSERT_TRUE(menuLineSelectable(m->ml.lines[m->ml.selection]));
  }
  // A selection left beyond the last line by a deletion: moves stay inside.
  m->ml.selection = 9;
  key(m, WXK_DOWN);
  EXPECT_EQ(0, m->ml.selection);
  m->ml.selection = 9;
  key(m, WXK_UP);
  EXPECT_EQ(3, m->ml.selection);

  // Motion selects the line under the pointer; over the separator or a disabled line nothing.
  const menuLine *sep = m->ml.lines[1], *off = m->ml.lines[4], *cur = m->ml.lines[3];
  mouse(m, wxEVT_MOTION, 5, cur->top + 1);
  EXPECT_EQ(3, m->ml.selection);
  mouse(m, wxEVT_MOTION, 5, off->top + 1);
  EXPECT_EQ(3, m->ml.selection);
  // Release over a separator does nothing and leaves the menu open.
  mouse(m, wxEVT_LEFT_UP, 5, sep->top + 1);
  EXPECT_TRUE(m->shown);
  flush();
  EXPECT_TRUE(parent->ids.empty());

  // Plain C activates "Clear Current Route", Alt-C "Clear Quick Routes"; each closes the menu.
  key(m, 'C');
  flush();
  EXPECT_FALSE(m->shown);
  mapMenu::PopupMenu(30, 20, 20, false, false);
  key(m, 'C', 1);
  flush();
  EXPECT_EQ((std::vector<int>{157, 165}), parent->ids);

  // The toggling line posts 1 when it became checked, then 0.
  for (int i = 0; i < 2; i++) {
    mapMenu::PopupMenu(30, 20, 20, false, false);
    mouse(m, wxEVT_LEFT_UP, 5, m->ml.lines[0]->top + 1);
    flush();
  }
  EXPECT_EQ((std::vector<int>{157, 165, 159, 159}), parent->ids);
  EXPECT_EQ((std::vector<int>{0, 0, 1, 0}), parent->ints);

  // A release outside with nothing selected closes the menu without a command.
  mapMenu::PopupMenu(30, 20, 20, false, false);
  m->menuSetSelection(-1);
  mouse(m, wxEVT_LEFT_UP, -5, -5);
  flush();
  EXPECT_FALSE(m->shown);
  EXPECT_EQ(4u, parent->ids.size());
}

TEST_F(TouchMenuWindow, AllLinesDisabledReturnCloses) {
  NEED_DISPLAY();
  mapMenu *m = make(31, 0);
  m->menuAppendLine("A", "", 1, ML_DISABLED, 0, 0);
  m->menuAppendLine("", "", -1, ML_SEPARATOR, 0, 0);
  m->menuAppendLine("B", "", 2, ML_DISABLED, 0, 0);
  mapMenu::PopupMenu(31, 20, 20, false, false);
  for (int code : {WXK_DOWN, WXK_UP, WXK_PAGEUP, WXK_PAGEDOWN}) {
    key(m, code);
    EXPECT_EQ(-1, m->ml.selection) << code;
  }
  key(m, WXK_RETURN);
  flush();
  EXPECT_FALSE(m->shown);
  EXPECT_TRUE(parent->ids.empty());
}

TEST_F(TouchMenuWindow, MenusAtTheScreenEdgeStayOnScreen) {
  NEED_DISPLAY();
  wxRect screen = wxDisplay(0u).GetClientArea();
  mapMenu *m = make(32, 12);
  m->menuSetShape(0, false);
  // The parent reaches past the screen's bottom-right corner.
  parent->SetSize(screen.x + screen.width - 300, screen.y + screen.height - 200, 1200, 900);
  wxTheApp->ProcessIdle();
  wxSize pc = parent->GetClientSize();
  struct {
    int x, y;
    bool right, above;
  } points[] = {{pc.x - 1, pc.y - 1, false, false}, {1, 1, true, true}, {250, 150, false, false}, {5, pc.y - 5, true, false}};
  for (auto &p : points) {
    mapMenu::PopupMenu(32, p.x, p.y, p.right, p.above);
    wxRect r(m->GetPosition(), wxSize(m->geo.width, m->geo.height));
    EXPECT_TRUE(screen.Contains(r)) << p.x << "," << p.y << " gave " << r.x << "," << r.y << " " << r.width << "x"
                                    << r.height;
    mapMenu::Rollback(true);
  }
}

TEST_F(TouchMenuWindow, PaletteChangeRebuildsOpenMenus) {
  NEED_DISPLAY();
  mapMenu *m = make(33, 3);
  mapMenu::PopupMenu(33, 20, 20, false, false);
  wxBitmap *before = m->background;
  ASSERT_NE(nullptr, before);
  conf.palette = Palettes.palettes[1];
  mapMenu::RedrawAll();
  EXPECT_NE(nullptr, m->background);
  EXPECT_TRUE(m->shaped);
  // Lines added to a shaped menu lay it out again: it grows.
  int h = m->geo.height;
  m->menuAppendLine("One more", "", 9, 0, 0, 0);
  EXPECT_GT(m->geo.height, h);
  m->menuDeleteAll();
  EXPECT_FALSE(m->shaped);
  EXPECT_FALSE(m->shown);
  EXPECT_FALSE(m->Show(true)) << "no lines, no window";
}

// The on-chart buttons' font search on a real window.
TEST_F(TouchMenuWindow, BubbleFontSearch) {
  NEED_DISPLAY();
  mapBubble::Initialize();
  mapBubble *b = mapBubble::GetBubble(32, parent, &conf, true, bStyleButton | bStyleCentred);
  int size = 0, w = 0, th = 0;
  b->fontSizeForText(40, "WWW", &size, &w, &th, 0);
  EXPECT_LT(w, 40);
  wxBitmap one(1, 1);
  wxMemoryDC dc(one);
  dc.SetFont(wxFont(size + 1, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
  EXPECT_GE(dc.GetTextExtent("WWW").GetWidth(), 40);
  EXPECT_GT(th, 0);
  // Sized from the text: padding below 100 pixels, height 1.1 text heights but at least 2 more.
  b->setSize(wxString("WWW"), size);
  EXPECT_EQ(w + 6, b->width);
  EXPECT_GE(b->height, th + 2);
  EXPECT_EQ(size, b->fontSize);
  // Pictures come with a palette and a real size.
  b->updateView();
  for (wxBitmap *p : b->pictures) ASSERT_NE(nullptr, p);
  EXPECT_EQ(b->imageWidth, b->pictures[0]->GetWidth());
  mapBubble *label = mapBubble::GetBubble(1, parent, &conf, true, 0);
  label->setSize(40, 20, 10, 16);
  label->updateView();
  EXPECT_NE(nullptr, label->pictures[0]);
  EXPECT_EQ(nullptr, label->pictures[1]) << "labels have only the base picture";
  mapBubble::DestroyAll();
}

}  // namespace
