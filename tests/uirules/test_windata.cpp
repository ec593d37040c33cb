// Window geometry and list-column widths: text form, settings elements and rectangles pulled back onto the screen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "support/testutil.h"
#include "uirules/windata.h"
#include "uirules/winpos.h"

TEST(WindowData, RectanglesComeBackOnScreen) {
  struct Case {
    int in[4];
    int out[4];
  } cases[] = {
      {{-1, -1, -1, -1}, {-1, -1, -1, -1}},
      {{-300, 50, 200, 3}, {0, 50, 200, 5}},
      {{1500, 950, 800, 600}, {640, 10, 800, 600}},
      {{100, -700, 300, 500}, {100, 10, 300, 500}},
      {{10, 10, 5000, 3000}, {10, 10, 1440, 900}},
      {{200, 100, 640, 480}, {200, 100, 640, 480}},
  };
  for (auto &c : cases) {
    int r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    mxCheckWindowPositionWH(r, 1440, 900);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r[i], c.out[i]) << c.in[0] << "," << c.in[1] << " field " << i;
  }
}

// The main window comes back whole on the screen area it was on (here 1280 x 800 below a 24-pixel
// panel): larger than the area it shrinks to it, past an edge it moves back; never saved stays.
TEST(WindowData, MainWindowIsKeptWholeOnTheScreen) {
  const struct {
    int in[4], want[4];
  } cases[] = {
      {{60, 40, 1000, 640}, {60, 40, 1000, 640}},      // on the screen: untouched
      {{10, 120, 1270, 705}, {10, 95, 1270, 705}},     // the bottom edge below the screen
      {{700, 500, 1000, 640}, {280, 160, 1000, 640}},  // right and below
      {{-300, -50, 800, 600}, {0, 24, 800, 600}},      // left of and above the area (under the panel)
      {{5, 30, 2000, 1000}, {0, 24, 1280, 776}},       // larger than the area
      {{-1, -1, 1270, 680}, {-1, -1, 1270, 680}},      // never saved: centred by the caller
  };
  for (const auto &c : cases) {
    int r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    mxFitWindowOnScreen(r, 0, 24, 1280, 776);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r[i], c.want[i]) << c.in[0] << "," << c.in[1] << " item " << i;
  }
  int r[4] = {3000, 3000, 100, 100};
  mxFitWindowOnScreen(r, 0, 0, 0, 0);  // no area known: unchanged
  EXPECT_EQ(r[0], 3000);
  mxFitWindowOnScreen(nullptr, 0, 0, 1280, 800);
}

TEST(WindowData, TextFormOfColumnWidths) {
  struct Case {
    const char *text;
    int count;   // -1: unchanged (the record holds 9:9)
    int first;
  } cases[] = {
      {"2:10,20,30,40", 2, 10}, {"101:1,2", -1, 0}, {"3,4", -1, 0},   {"3:7,8", 2, 7},
      {"0:", 0, 0},             {"-1:5", -1, 0},    {nullptr, -1, 0},
  };
  for (auto &c : cases) {
    mxListCtrlSize s;
    int nine = 9;
    s.SetWidths(&nine, 1);
    s.FromString(c.text);
    SCOPED_TRACE(c.text ? c.text : "null");
    if (c.count < 0) {
      EXPECT_EQ(s.count, 1);
      EXPECT_EQ(s.widths[0], 9);
    } else {
      EXPECT_EQ(s.count, c.count);
      if (c.count > 0) {
        EXPECT_EQ(s.widths[0], c.first);
      }
    }
  }
  mxListCtrlSize s;
  int w[3] = {80, 120, 5};
  s.SetWidths(w, 3);
  char *text = s.ToString();
  EXPECT_STREQ(text, "3:80,120,5");
  free(text);
  mxListCtrlSize empty;
  text = empty.ToString();
  EXPECT_STREQ(text, "0:");
  free(text);
}

TEST(WindowData, ElementRoundTripAndOffScreenWindowReturns) {
  mxSetScreenSize(1440, 900);
  mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "CNautiva");
  mxWindowData d;
  d.x = 2600;  // left of the screen's right edge by far: off every screen
  d.y = 1200;
  d.w = 400;
  d.h = 300;
  int a[2] = {40, 50}, b[3] = {1, 2, 3};
  d.GetOrAddLC(0)->SetWidths(a, 2);
  d.GetOrAddLC(2)->SetWidths(b, 3);
  d.SaveData(parent, "RWP");
  d.SaveData(parent, "RWP");  // replaces, never duplicates
  int elements = 0;
  for (mxml_node_t *c = mxmlGetFirstChild(parent); c; c = mxmlGetNextSibling(c)) elements++;
  EXPECT_EQ(elements, 1);
  mxWindowData e;
  e.LoadData(parent, "RWP");
  EXPECT_EQ(e.x, 1440 - 400);
  EXPECT_EQ(e.y, 10);
  EXPECT_EQ(e.w, 400);
  EXPECT_EQ(e.h, 300);
  ASSERT_EQ(e.countLC, 2);
  ASSERT_NE(e.FindLC(2), nullptr);
  EXPECT_EQ(e.FindLC(2)->count, 3);
  EXPECT_EQ(e.FindLC(2)->widths[2], 3);
  // A copy is deep.
  mxWindowData copy(e);
  e.DestroyArrLC();
  ASSERT_NE(copy.FindLC(0), nullptr);
  EXPECT_EQ(copy.FindLC(0)->widths[1], 50);
  // A missing element leaves the record; an element without w and h keeps them at -1.
  mxWindowData f;
  f.LoadData(parent, "GWP");
  EXPECT_EQ(f.x, -1);
  mxml_node_t *g = mxmlNewElement(parent, "TWP");
  mxmlElementSetAttr(g, "x", "30");
  mxmlElementSetAttr(g, "y", "40");
  f.LoadData(parent, "TWP");
  EXPECT_EQ(f.x, 30);
  EXPECT_EQ(f.y, 40);
  EXPECT_EQ(f.w, -1);
  EXPECT_EQ(f.h, -1);
  mxmlDelete(parent);
}

TEST(WindowData, DuplicateTagsBothLoadAndTheFirstIsFound) {
  mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "CNautiva");
  mxml_node_t *e = mxmlNewElement(parent, "SWP");
  mxml_node_t *c1 = mxmlNewElement(e, "CS");
  mxmlElementSetAttr(c1, "id", "0");
  mxmlElementSetAttr(c1, "v", "1:11");
  mxml_node_t *c2 = mxmlNewElement(e, "CS");
  mxmlElementSetAttr(c2, "id", "0");
  mxmlElementSetAttr(c2, "v", "1:22");
  mxWindowData d;
  d.LoadData(parent, "SWP");
  EXPECT_EQ(d.countLC, 2);
  EXPECT_EQ(d.FindLC(0)->widths[0], 11);
  mxmlDelete(parent);
}
