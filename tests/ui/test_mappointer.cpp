// Pointer events reaching the main window's chart canvas: drags pan with the pointer, the double
// click and the touch double tap centre, the right button opens the chart popup, the wheel zooms or
// pans by whole steps, the on-chart buttons take what falls on them, and the position fields follow
// the view.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "routes/rtwpmgr.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/settings.h"
#include "uirules/statustext.h"
#include "uirules/zoom.h"

#define WXRIG_PROGRAM "test_ui_mappointer"
#include "tests/ui/wxrig.h"

namespace {

struct Opened {
  int number, x, y;
};
std::vector<Opened> opened;
void RecordMenu(mapViewFrame *, int number, int x, int y) { opened.push_back({number, x, y}); }

const unsigned kTouch = 0x1000, kWheelPans = 0x2000;

// A main window of 800 x 600 whose start-up did not run, with a working chart view over an empty
// chart database, centred on (-70.5, 41.25) at 1:100,000; frames drawn in the background report
// back as in the program, so the busy state ends by itself.
class Pointer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    assertions.clear();
    opened.clear();
    f = WxrigMainWindow();
    f->conf->redraw_fn = sendRedrawNotify;
    f->touchMenuHook = RecordMenu;
    f->initSpinner();
    WxrigStartChartView(f);
    if (HasFatalFailure()) return;
    RWPMgrInit(f->rwpMgr, f->conf);  // the mark and waypoints take clicks within the settings' limits
    f->values.zoomIndex = 10;
    viewReady = true;
    Settle();
  }
  void TearDown() override {
    if (!started) return;
    if (viewReady) {
      Settle();
      WxrigFreeChartView(f);
      RWPMgrFree(f->rwpMgr);
    }
    f->Destroy();
    Pump();
    EXPECT_TRUE(assertions.empty()) << assertions[0];
  }
  void Pump() { WxrigPump(); }
  // Waits until a frame drawn in the background has been painted (the busy state ends).
  void Settle() {
    for (int i = 0; i < 500; i++) {
      Pump();
      if (!f->busy) return;
      wxMilliSleep(10);
    }
    ADD_FAILURE() << "the window stayed busy";
  }
  void Send(wxEventType type, int x, int y, bool leftHeld = false, bool ctrl = false) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = leftHeld || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
    e.SetControlDown(ctrl);
    e.SetRawControlDown(ctrl);
    e.SetEventObject(f->canvas);
    f->canvas->GetEventHandler()->ProcessEvent(e);
  }
  void Wheel(int rotation, bool horizontal = false, int x = 400, int y = 300) {
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.m_x = x;
    e.m_y = y;
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    e.m_wheelAxis = horizontal ? wxMOUSE_WHEEL_HORIZONTAL : wxMOUSE_WHEEL_VERTICAL;
    e.SetEventObject(f->canvas);
    f->canvas->GetEventHandler()->ProcessEvent(e);
  }
  void LL(double x, double y, double *lon, double *lat) { ASSERT_EQ(viewGetLL(f->view, x, y, lon, lat, 0), 0); }
  // The chart point (lon, lat) now lies at window point (x1, y1), to a pixel.
  void ExpectMoved(double lon, double lat, int x1, int y1, const char *what) {
    double lon1, lat1, lonR, latR, lonD, latD;
    LL(x1, y1, &lon1, &lat1);
    LL(x1 + 1, y1, &lonR, &latR);  // one pixel right and down: the tolerance
    LL(x1, y1 + 1, &lonD, &latD);
    EXPECT_NEAR(lon1, lon, 1.5 * fabs(lonR - lon1)) << what << " (pixels off: " << (lon - lon1) / (lonR - lon1)
                                                    << ", " << (lat - lat1) / (latD - lat1) << ")";
    EXPECT_NEAR(lat1, lat, 1.5 * fabs(latD - lat1)) << what;
  }
  mapBubble *B(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }
  mapViewFrame *f = nullptr;
  bool viewReady = false;
};

TEST_F(Pointer, DragPansSoThatTheChartFollowsThePointer) {
  NEED_DISPLAY();
  double lon, lat;
  LL(300, 200, &lon, &lat);
  Send(wxEVT_LEFT_DOWN, 300, 200);
  Send(wxEVT_MOTION, 302, 201, true);  // the first drag event only sets the anchor
  ExpectMoved(lon, lat, 300, 200, "first drag event");
  Send(wxEVT_MOTION, 342, 231, true);
  ExpectMoved(lon, lat, 340, 230, "drag by (40, 30)");
  Settle();
  Send(wxEVT_MOTION, 262, 181, true);
  ExpectMoved(lon, lat, 260, 180, "drag back by (-80, -50)");
  Settle();
  Send(wxEVT_LEFT_UP, 262, 181);
  EXPECT_TRUE(f->tick.viewState & VS_USER_MOVED);  // following the ship pauses
  // After the release a motion without the button is a hover and moves nothing.
  Send(wxEVT_MOTION, 400, 400);
  ExpectMoved(lon, lat, 260, 180, "hover");
  EXPECT_EQ(f->lastPointer, wxPoint(400, 400));
  Settle();
}

TEST_F(Pointer, NothingMovesWhileTheWindowIsBusyDrawing) {
  NEED_DISPLAY();
  double lon, lat;
  LL(300, 200, &lon, &lat);
  Send(wxEVT_LEFT_DOWN, 300, 200);
  Send(wxEVT_MOTION, 300, 200, true);
  f->busy = true;
  Send(wxEVT_MOTION, 350, 200, true);
  ExpectMoved(lon, lat, 300, 200, "busy");
  f->busy = false;
  Send(wxEVT_MOTION, 360, 200, true);  // from the new anchor: only the last 10 pixels
  ExpectMoved(lon, lat, 310, 200, "after busy");
  Send(wxEVT_LEFT_UP, 360, 200);
  Settle();
}

TEST_F(Pointer, DoubleClickOnEmptyChartCentresThere) {
  NEED_DISPLAY();
  double lon, lat;
  LL(600, 450, &lon, &lat);
  Send(wxEVT_LEFT_DOWN, 600, 450);
  Send(wxEVT_LEFT_UP, 600, 450);
  ExpectMoved(lon, lat, 600, 450, "a single click");
  Send(wxEVT_LEFT_DCLICK, 600, 450);
  Send(wxEVT_LEFT_UP, 600, 450);
  ExpectMoved(lon, lat, 400, 300, "double click");
  Settle();
  // With touch controls the toolkit's double click is ignored.
  f->values.menuFlags |= kTouch;
  LL(100, 100, &lon, &lat);
  f->tick.tickCount = 50;
  Send(wxEVT_LEFT_DCLICK, 100, 100);
  ExpectMoved(lon, lat, 100, 100, "double click with touch controls");
}

TEST_F(Pointer, TouchDoubleTapCentresOnTheFirstTapWhenNothingTakesIt) {
  NEED_DISPLAY();
  f->values.menuFlags |= kTouch;
  // Near the pole, beyond the latitude limit: nothing on the chart can take the tap.
  double limit = f->conf->lat_limit;
  viewCenterLL2(f->view, 0, -70.5, limit, 0.5, 0.5);
  Settle();
  const int x0 = 300, y0 = 20;
  double lon, lat;
  LL(x0, y0, &lon, &lat);
  ASSERT_GT(lat, limit);
  struct {
    const char *what;
    int dx, dy, ticks;
    bool centres;
  } cases[] = {
      {"three ticks later", 0, 0, 3, false},
      {"16 pixels away", 16, 0, 1, false},
      {"two ticks later, 10 and 11 pixels away", 10, 11, 2, true},
  };
  int32_t t = 100;
  for (const auto &c : cases) {
    LL(x0, y0, &lon, &lat);
    f->tick.tickCount = t;
    Send(wxEVT_LEFT_DOWN, x0, y0);
    Send(wxEVT_LEFT_UP, x0, y0);
    ExpectMoved(lon, lat, x0, y0, c.what);  // a single tap moves nothing
    f->tick.tickCount = t + c.ticks;
    Send(wxEVT_LEFT_DOWN, x0 + c.dx, y0 + c.dy);
    Send(wxEVT_LEFT_UP, x0 + c.dx, y0 + c.dy);
    if (c.centres) {
      ExpectMoved(lon, lat, 400, 300, c.what);
      EXPECT_EQ(f->lastPointer, wxPoint(x0, y0)) << c.what;  // the first tap's point
    } else {
      ExpectMoved(lon, lat, x0, y0, c.what);
    }
    Settle();
    t += 10;
  }
}

TEST_F(Pointer, RightButtonOpensTheChartPopupAtThePointer) {
  NEED_DISPLAY();
  Send(wxEVT_RIGHT_DOWN, 120, 130);
  Pump();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].number, 2);
  EXPECT_EQ(opened[0].x, 120);
  EXPECT_EQ(opened[0].y, 130);
  // Middle press, middle and right releases and other double clicks only note the position.
  double lon, lat;
  LL(200, 200, &lon, &lat);
  for (wxEventType t : {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DCLICK})
    Send(t, 200, 250);
  Pump();
  EXPECT_EQ(opened.size(), 1u);
  ExpectMoved(lon, lat, 200, 200, "other buttons");
  EXPECT_EQ(f->lastPointer, wxPoint(200, 250));
}

TEST_F(Pointer, WheelZoomsByWholeStepsAsADeferredZoom) {
  NEED_DISPLAY();
  f->tick.tickCount = 40;
  struct {
    const char *what;
    std::vector<int> rotations;
    int from, to;
  } cases[] = {
      {"one notch in", {120}, 10, 9},
      {"one notch out", {-120}, 10, 11},
      {"trackpad fractions make one step", {30, 30, 30, 30}, 10, 9},
      {"three quarters of a step do nothing", {30, 30, 30}, 10, 10},
      {"a turn back drops the fraction", {90, -60, -60}, 10, 11},
      {"two notches at once", {240}, 10, 8},
      {"in at the largest scale", {120}, 0, 0},
      {"out at the smallest scale", {-120}, 19, 19},
  };
  for (const auto &c : cases) {
    f->pointer.wheel[0] = f->pointer.wheel[1] = 0;
    f->values.zoomIndex = c.from;
    f->tick.viewState &= ~VS_ZOOM;
    for (int r : c.rotations) Wheel(r);
    EXPECT_EQ(f->values.zoomIndex, c.to) << c.what;
    if (c.to != c.from) {
      EXPECT_TRUE(f->tick.viewState & VS_ZOOM) << c.what;
      EXPECT_EQ(f->tick.rescaleTick, 42) << c.what;  // two ticks on: quick steps add up to one rescale
      EXPECT_EQ(f->view->pending_scale, zoomLevels[c.to]) << c.what;
    } else {
      EXPECT_FALSE(f->tick.viewState & VS_ZOOM) << c.what;
    }
    Settle();
  }
}

TEST_F(Pointer, WheelPansWhenItDoesNotZoom) {
  NEED_DISPLAY();
  f->values.menuFlags |= kWheelPans;
  struct {
    const char *what;
    int rotation;
    bool horizontal;
    int dx, dy;  // where the chart point under the window centre goes
  } cases[] = {
      {"up", 120, false, 0, 50},
      {"down two notches", -240, false, 0, -100},
      {"right", 120, true, -50, 0},
      {"left", -120, true, 50, 0},
      {"a fraction", 60, false, 0, 0},
  };
  for (const auto &c : cases) {
    f->pointer.wheel[0] = f->pointer.wheel[1] = 0;
    double lon, lat;
    LL(400, 300, &lon, &lat);
    Wheel(c.rotation, c.horizontal);
    EXPECT_EQ(f->values.zoomIndex, 10) << c.what;
    ExpectMoved(lon, lat, 400 + c.dx, 300 + c.dy, c.what);
    Settle();
  }
}

TEST_F(Pointer, OnChartButtonsTakeWhatFallsOnThem) {
  NEED_DISPLAY();
  f->createUiOvl();
  f->updateInfoOvl();
  mapBubble *b = B(32);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->shown);
  int bx = b->x + b->width / 2, by = b->y + b->height / 2;
  double lon, lat;
  LL(bx, by, &lon, &lat);
  // A drag started and kept on the button pans nothing; its click steps the button sets.
  uint32_t sets = f->tick.uiState & 0x3u;
  Send(wxEVT_LEFT_DOWN, bx, by);
  Send(wxEVT_MOTION, bx + 1, by, true);
  Send(wxEVT_MOTION, bx + 3, by + 2, true);
  ExpectMoved(lon, lat, bx, by, "drag on a button");
  Send(wxEVT_LEFT_UP, bx + 3, by + 2);
  Pump();
  EXPECT_NE(f->tick.uiState & 0x3u, sets);
  EXPECT_EQ(f->lastPointer, wxPoint(bx + 3, by + 2));
  Settle();
  // With the buttons hidden by "CF", the same drag pans the chart.
  f->conf->chart_flags |= CONF_CF_NO_BUTTONS;
  Send(wxEVT_LEFT_DOWN, bx, by);
  Send(wxEVT_MOTION, bx - 1, by, true);
  Send(wxEVT_MOTION, bx - 21, by + 9, true);
  ExpectMoved(lon, lat, bx - 20, by + 9, "drag with the buttons hidden");
  Send(wxEVT_LEFT_UP, bx - 21, by + 9);
  Settle();
}

TEST_F(Pointer, PositionFieldsFollowTheViewWhenItMovesUnderThePointer) {
  NEED_DISPLAY();
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->conf->position_format = 2;
  f->updateStatusBar();
  ASSERT_NE(f->statusBar, nullptr);
  auto expectField = [&](int x, int y, const char *what) {
    double lon, lat;
    LL(x, y, &lon, &lat);
    char want[64];
    StatusPositionText(want, 41, 2, lon, lat);
    EXPECT_EQ(f->statusBar->GetStatusText(1), wxString::FromUTF8(want)) << what;
    EXPECT_NEAR(f->pointerLon, lon, 1e-9) << what;
    EXPECT_NEAR(f->pointerLat, lat, 1e-9) << what;
  };
  Send(wxEVT_MOTION, 400, 300);
  expectField(400, 300, "hover");
  wxString before = f->statusBar->GetStatusText(1);
  // Shift+Right: the chart moves 50 pixels under a pointer that stays.
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = WXK_RIGHT;
  key.m_shiftDown = true;
  f->OnKeyDown(key);
  expectField(400, 300, "key pan");
  EXPECT_NE(f->statusBar->GetStatusText(1), before);
  Settle();
  before = f->statusBar->GetStatusText(1);
  Send(wxEVT_LEFT_DOWN, 400, 300);
  Send(wxEVT_MOTION, 401, 300, true);
  Send(wxEVT_MOTION, 300, 200, true);
  expectField(300, 200, "drag");
  Send(wxEVT_LEFT_UP, 300, 200);
  Settle();
  // A double click centres the chart on the pointer's point.
  before = f->statusBar->GetStatusText(1);
  Send(wxEVT_LEFT_DCLICK, 300, 200);
  Send(wxEVT_LEFT_UP, 300, 200);
  expectField(300, 200, "double click");
  EXPECT_NE(f->statusBar->GetStatusText(1), before);
  Settle();
  // A zoom that comes later than the wheel event, from the tick.
  before = f->statusBar->GetStatusText(1);
  f->values.zoomIndex = 9;
  f->rescaleView(0, false);
  expectField(300, 200, "deferred zoom");
  EXPECT_NE(f->statusBar->GetStatusText(1), before);
  Settle();
  // A wheel pan moves the chart too.
  f->values.menuFlags |= kWheelPans;
  before = f->statusBar->GetStatusText(1);
  Wheel(-120);
  expectField(300, 200, "wheel pan");
  EXPECT_NE(f->statusBar->GetStatusText(1), before);
  Settle();
}

}  // namespace

// A Ctrl+click right after the pointer moved, while the window is still busy drawing and the
// hand still moves the mouse by a pixel or two between press and release, is a click: it makes
// its waypoint. Beyond a few pixels it is a drag and makes none.
TEST_F(Pointer, ClickRightAfterAMoveIsNeverLost) {
  NEED_DISPLAY();
  auto waypoints = [&] {
    int nw = 0, nr = 0, nt = 0;
    RWPMgrGetCounts(f->rwpMgr, &nw, &nr, &nt);
    return nw;
  };
  struct {
    int x, y;
    std::vector<std::pair<int, int>> drags;  // motions with the button down, from the press
    bool busy;
    int made;
  } cases[] = {
      {300, 200, {}, false, 1},
      {360, 220, {}, true, 1},
      {420, 240, {{1, 0}, {2, 1}, {1, -1}}, false, 1},
      {480, 260, {{0, 0}, {0, 0}}, true, 1},
      {540, 280, {{1, 0}, {3, 2}}, true, 1},
      {300, 400, {{1, 0}, {12, 0}}, false, 0},
  };
  for (auto &c : cases) {
    int before = waypoints();
    Send(wxEVT_MOTION, c.x - 40, c.y - 30);
    Send(wxEVT_MOTION, c.x, c.y);  // the hover's redraw may still be pending
    f->busy = c.busy;
    Send(wxEVT_LEFT_DOWN, c.x, c.y, false, true);
    int x = c.x, y = c.y;
    for (auto &d : c.drags) {
      x = c.x + d.first;
      y = c.y + d.second;
      Send(wxEVT_MOTION, x, y, true, true);
    }
    Send(wxEVT_LEFT_UP, x, y, false, true);
    f->busy = false;
    Settle();
    EXPECT_EQ(waypoints() - before, c.made) << c.x << "," << c.y;
  }
}
