// The main window's status bar and on-chart overlays: information labels, zoom control, touch buttons, GRIB bar.
#include <math.h>
#include <wx/statusbr.h>

#include "base/gtime.h"
#include "base/units.h"
#include "charts/grid.h"
#include "routes/rtwpmgr.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/statustext.h"
#include "uirules/zoom.h"

// Shows the pointer position, and the distance and bearing between ship and pointer, in a status
// bar or in labels on the chart, and lays out the chart's buttons. setStatusLL feeds whichever
// display is in use and keeps VS_STATUS set while ship data is shown. updateInfoOvl sizes the
// labels by that bit, hands the next free row to updateZoomOvl and then calls updateUiOvl. Bubbles
// are found by number: 1 to 4 are labels, 5, 6 and 10 upwards the zoom control, 32 to 49 the touch
// buttons and GRIB bar. tick.uiState records the open button set and the pressed ship buttons.
#define SB_FIELDS 6

// The same flag makes updateInfoOvl hide the four labels, so bar and labels replace each other.
static bool auxBarWanted(const conf_st *conf) { return conf && (conf->chart_flags & CONF_CF_HIDE_SCALE); }
// A null conf counts as hidden, so code after this test may use conf without checking it again.
static bool auxButtonsHidden(const conf_st *conf) { return !conf || (conf->chart_flags & CONF_CF_NO_BUTTONS); }

void mapViewFrame::createStatusBar() {
  statusBar = new wxStatusBar(this, wxID_ANY, wxFULL_REPAINT_ON_RESIZE);
  // Field 0 has no width; wxFrame writes menu help there by default, so the visible texts use
  // fields 1 to 5: position, ship, scale, course and state.
  static const int widths[SB_FIELDS] = {0, -1, -1, -1, -1, -1};
  statusBar->SetFieldsCount(SB_FIELDS, widths);
  statusBar->SetStatusText(wxString::FromUTF8(" xxx.xxxxxx\xc2\xb0N xxx.xxxxxx\xc2\xb0S"), 1);
  statusBar->SetStatusText(" ", 2);
  statusBar->SetStatusText(" 1:xxxxxxxxx", 3);
  statusBar->SetStatusText(" North Up", 4);
  statusBar->SetStatusText(" Started.", 5);
  SetStatusBar(statusBar);
  Layout();
}

// The status bar is attached and takes the texts.
static bool auxBarShown(mapViewFrame *f) { return f->statusBar && f->GetStatusBar() == f->statusBar; }

void mapViewFrame::updateStatusBar() {
  if (auxBarWanted(conf)) {
    if (!statusBar) createStatusBar();
    // Attach the bar before filling it: the setStatus methods write only when auxBarShown finds it
    // attached to the frame.
    SetStatusBar(statusBar);
    statusBar->Show();
    setStatusScale();
    setStatusLL();
    if (statusCursor) {
      ClearCursor(-1);
      statusCursor = false;
    }
    statusBar->SetStatusText("", 5);
    statusBar->Refresh();
  } else if (statusBar) {
    statusBar->Hide();
    // The bar is detached but not destroyed, so the next switch back reuses it. Until then
    // auxBarShown is false and position texts go to the labels.
    SetStatusBar(nullptr);
  }
  Layout();
}

// Valid means bit 0x10000 set and bit 0x100 clear. Both are tested on one atomic load, so they
// belong to the same moment even if another thread writes the flags.
bool mapViewFrame::shipValid() {
  if (!shipLoop) return false;
  int32_t f = __atomic_load_n(&shipLoop->flags, __ATOMIC_RELAXED);
  return (f & 0x10000) && !(f & 0x100);
}

// Looks a bubble up without passing a canvas or settings. The result may be null, and the callers
// here test for it.
static mapBubble *auxBubble(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }

static void auxBubbleText(int id, const char *text) {
  mapBubble *b = auxBubble(id);
  if (b) b->setText(text);
}

// Does nothing until the view is ready, and then leaves the out parameters untouched, so callers
// should initialise them. Off the chart both stored and returned values are STATUS_UNKNOWN.
void mapViewFrame::setStatusLL(double *outLon, double *outLat) {
  if (!view || !(auxViewFlags(view) & VIEW_READY)) return;
  double lon = 0, lat = 0;
  viewGetLL(view, lastPointer.x, lastPointer.y, &lon, &lat, 0);
  lon = S57GridWrapLon(lon);  // a view across the date line reaches past 180 degrees
  bool off = StatusOffChart(lon, lat, conf ? conf->lat_limit : 0);
  // The stored position is the one under the pointer now: a pan, zoom or turn of the view moves the
  // chart under a pointer that stays where it is.
  pointerLon = off ? STATUS_UNKNOWN : lon;
  pointerLat = off ? STATUS_UNKNOWN : lat;
  if (outLon) *outLon = pointerLon;
  if (outLat) *outLat = pointerLat;
  bool bar = auxBarShown(this);
  // With the bar, an off-chart pointer blanks both fields and ends here. Without it the labels
  // still get their texts, made from STATUS_UNKNOWN.
  if (off) {
    if (bar) {
      statusBar->SetStatusText(" ", 1);
      statusBar->SetStatusText(" ", 2);
      return;
    }
  }
  int style = conf ? conf->position_format : 2;
  char text[64];
  if (bar) {
    StatusPositionText(text, 41, style, pointerLon, pointerLat);
    statusBar->SetStatusText(wxString::FromUTF8(text), 1);
  } else {
    StatusLatText(text, sizeof text, style, pointerLat);
    auxBubbleText(1, text);
    StatusLonText(text, sizeof text, style, pointerLon);
    auxBubbleText(2, text);
  }
  // Out-of-range start values: without a valid ship they fail the range test below and lead to the
  // branch that removes the ship data.
  double shipLat = -1000, shipLon = -1000, shipVar = 0;
  if (shipValid()) {
    // Copy the three values under one lock so they match each other, and release it before any
    // formatting or drawing.
    shipViewLock(&shipLoop->drawn);
    shipLat = shipLoop->drawn.lat;
    shipLon = shipLoop->drawn.lon;
    shipVar = shipLoop->drawn.magvar;
    shipViewUnlock(&shipLoop->drawn);
  }
  if (fabs(shipLat) <= 90 && fabs(shipLon) <= 180) {
    char dist[64], bearing[32];
    StatusShipTexts(dist, sizeof dist, bearing, sizeof bearing, conf->distance_unit, conf->course_unit,
                    shipLon, shipLat, shipVar, pointerLon, pointerLat);
    auxBubbleText(4, dist);
    auxBubbleText(3, bearing);
    if (bar) {
      StatusShipField(text, sizeof text, dist, bearing);
      // Runs only when ship data first appears. Later calls find VS_STATUS set and change just the
      // texts, which spares a new layout and chart drawing on each pointer move.
      statusBar->SetStatusText(wxString::FromUTF8(text), 2);
    } else if (!(tick.viewState & VS_STATUS)) {
      // The labels widen for distance and bearing: the flag first, so the layout sees it.
      tick.viewState |= VS_STATUS;
      updateInfoOvl();
      S57ViewDrawD(view, 0);
      drawView(false);
    }
    tick.viewState |= VS_STATUS;
  } else {
    // The reverse step, also done once: the labels return to their narrow layout, and the chart is
    // redrawn only if the labels are in use.
    if (tick.viewState & VS_STATUS) {
      tick.viewState &= ~VS_STATUS;
      updateInfoOvl();
      if (!bar) {
        S57ViewDrawD(view, 0);
        drawView(false);
      }
    }
    if (bar) statusBar->SetStatusText(" ", 2);
  }
}

void mapViewFrame::setStatusScale() {
  if (!auxBarShown(this) || !grid) return;
  char text[32];
  StatusScaleText(text, sizeof text, grid->scale);
  statusBar->SetStatusText(text, 3);
}

void mapViewFrame::setStatusCourse() {
  if (!auxBarShown(this) || !grid) return;
  char text[48];
  StatusCourseText(text, sizeof text, grid->rotation);
  statusBar->SetStatusText(wxString::FromUTF8(text), 4);
}

// statusCursor pairs each StartCursor with one ClearCursor, so repeated busy calls don't stack
// cursors. The cursor changes even when no bar is attached; a null text empties field 5.
void mapViewFrame::setStatusText(const char *text, bool isBusy) {
  if (!isBusy && statusCursor) {
    ClearCursor(-1);
    statusCursor = false;
  } else if (isBusy && !statusCursor) {
    StartCursor(wxCURSOR_WATCH);
    statusCursor = true;
  }
  if (auxBarShown(this)) statusBar->SetStatusText(wxString::FromUTF8(text ? text : ""), 5);
}

// Client size of the chart canvas.
static void auxCanvasSize(mapViewFrame *f, int *w, int *h) {
  wxSize s = f->canvas->GetClientSize();
  *w = s.GetWidth();
  *h = s.GetHeight();
}

void mapViewFrame::updateInfoOvl() {
  // Slot 0 stays unused so that the index equals the bubble number: 1 latitude, 2 longitude, 3
  // bearing, 4 distance.
  mapBubble *b[5] = {nullptr};
  for (int id = 1; id <= 4; id++) b[id] = mapBubble::GetBubble(id, canvas, conf, true, 0);
  if (!b[1] || !b[2] || !b[3] || !b[4]) return;
  if (!conf || (conf->chart_flags & CONF_CF_HIDE_SCALE)) {
    for (int id = 1; id <= 4; id++) b[id]->Show(false);
    // Zeros tell updateZoomOvl to choose its own margin, as no labels stand above it.
    updateZoomOvl(0, 0);
    updateUiOvl();
    mapBubble::UpdateAll();
    return;
  }
  int cw, ch;
  auxCanvasSize(this, &cw, &ch);
  bool ship = (tick.viewState & VS_STATUS) != 0;
  int W = OvlInfoWidth(cw, ch, ship);
  int m = OvlRound(W * 0.05);
  char lonT[64], distT[64], combined[160];
  // Sizes come from fixed long sample texts, not the live values, so the labels keep their size
  // while the pointer moves.
  Long2String(lonT, sizeof lonT, conf->position_format, "\xc2\xb0", 0, -179.0);
  Dist2String(distT, sizeof distT, conf->distance_unit, 1, 20037508.342789244);
  const char *bearT = "380DT";
  snprintf(combined, sizeof combined, "%s %s", distT, bearT);
  if (!ship) {
    b[1]->setSize(W, wxString::FromUTF8(lonT));
    b[2]->setSize(W, wxString::FromUTF8(lonT));
  } else {
    // Sized first with distance and bearing on one line to find a font that fits; labels 4 and 3
    // then take that font.
    b[1]->setSize(W, wxString::FromUTF8(combined));
    b[4]->setSize(wxString::FromUTF8(distT), b[1]->fontSize);
    b[3]->setSize(wxString(bearT), b[1]->fontSize);
    int t = b[4]->width + b[3]->width;
    // Adds 5 pixels or 5 percent: a total of 80 becomes 85, and 200 becomes 210.
    int ww = t < 100 ? t + 5 : (int)(t * 1.05);
    // Read before the calls below, which resize the very bubble these values come from.
    int h1 = b[1]->height, f1 = b[1]->fontSize;
    double th = (int)b[1]->textHeight;
    b[1]->setSize(ww, h1, f1, th);
    b[2]->setSize(ww, h1, f1, th);
  }
  int h = b[1]->height;
  b[1]->setPosition(m, m);
  b[2]->setPosition(m, m + OvlRound(1.2 * h + 1));
  b[1]->Show(true);
  b[2]->Show(true);
  // Each row takes 1.2 label heights plus a pixel. With m 10 and h 20 the rows start at 10, 35 and
  // 60, and the zoom control gets 60, or 85 when the ship row is used.
  int y = m + OvlRound(2.4 * h + 2);
  if (ship) {
    b[4]->setPosition(m, y);
    // Lines the bearing up with the right edge of the labels above: with label width 200, margin
    // 10 and bearing width 60 it starts at 150 and ends at 210.
    b[3]->setPosition(OvlRound(1.05 * b[1]->width) - b[3]->width, y);
    b[4]->Show(true);
    b[3]->Show(true);
    y = m + OvlRound(3.6 * h + 3);
  } else {
    b[3]->Show(false);
    b[4]->Show(false);
  }
  updateZoomOvl(y, m);
  updateUiOvl();
  mapBubble::UpdateAll();
}

// Zero for top or left means no preference. The bubbles are requested and given their commands
// before the hidden test, so they exist even while the buttons are switched off.
void mapViewFrame::updateZoomOvl(int top, int left) {
  mapBubble *plus = mapBubble::GetBubble(6, canvas, conf, true, bStyleButton | bStyleTop);
  mapBubble *minus = mapBubble::GetBubble(5, canvas, conf, true, bStyleButton | bStyleBottom);
  if (!plus || !minus) return;
  plus->setEvent(this, ID_ZOOM_IN);
  plus->setIconPainter(mbIconPlus);
  minus->setEvent(this, ID_ZOOM_OUT);
  minus->setIconPainter(mbIconMinus);
  mapBubble *level[numZoomLevels];
  for (int i = 0; i < numZoomLevels; i++) {
    // Numbers run from 10 and must stay below 32, where the touch buttons begin.
    // updateZoomOvlLevel uses the same offset.
    level[i] = mapBubble::GetBubble(10 + i, canvas, conf, true,
                                    bStyleButton | bStyleBottom | bStyleTop | bStyleRadio);
    if (!level[i]) return;
    level[i]->setEvent(this, ID_ZOOM_LEVEL + i);
    level[i]->setGroup(1);
  }
  if (auxButtonsHidden(conf)) {
    plus->Show(false);
    minus->Show(false);
    for (int i = 0; i < numZoomLevels; i++) level[i]->Show(false);
    return;
  }
  int cw, ch;
  auxCanvasSize(this, &cw, &ch);
  if (left == 0) left = OvlMargin(cw, ch);
  if (top == 0) top = left;
  int s = OvlZoomButton(cw, ch);
  plus->setSize(s, (int)(0.8 * s), 0, 0);
  minus->setSize(s, (int)(0.8 * s), 0, 0);
  for (int i = 0; i < numZoomLevels; i++) level[i]->setSize(s, (int)(0.3 * s), 0, 0);
  // The parts stack without gaps, each y advancing by the height just placed. With top 60 and left
  // 10 the plus button starts at 80.
  int y = top + 2 * left;
  plus->setPosition(left, y);
  y += plus->height;
  for (int i = 0; i < numZoomLevels; i++) {
    level[i]->setPosition(left, y);
    level[i]->Show(true);
    y += level[i]->height;
  }
  minus->setPosition(left, y);
  plus->Show(true);
  minus->Show(true);
}

void mapViewFrame::updateZoomOvlLevel() {
  mapBubble *b = auxBubble(10 + values.zoomIndex);
  if (b) b->setDown(true);
}

// The touch buttons: id, style, text, painter, command.
struct ui_button_st {
  int id, style;
  const char *text;
  iconPainter painter;
  int command;
};

// Numbers matter more than order, since other methods work on ranges: 33 to 39 are the first set,
// 40 to 45 the second, 46 to 49 the GRIB bar. 43 is unused. A null text or painter, or a command
// of 0, is simply not set.
static const ui_button_st uiButtons[] = {
    {32, 0x21, nullptr, mbIconUiOn, ID_UI_BUTTONS},
    {33, 0x221, "WPT", nullptr, ID_UI_WPT_EDIT},
    {34, 0x221, "RT", nullptr, ID_UI_RT_EDIT},
    {35, 0x21, "ESC", nullptr, ID_UI_ESC},
    {36, 0x21, "DEL", nullptr, ID_UI_DELETE},
    {37, 0x21, "RT", mbIconClear, ID_UI_RT_CLEAR},
    {38, 0x21, "RT", mbIconArrowL, ID_MENU_QROUTES},
    {39, 0x21, "Info", mbIconArrowL, ID_MENU_MISC},
    {40, 0x21, "Nav", mbIconArrowL, ID_MENU_NAV},
    {41, 0x21, "GO", mbIconArrowL, ID_MENU_GOTO},
    {42, 0x21, "Ship", mbIconArrowL, ID_MENU_SHIP},
    {44, 0x221, nullptr, mbIconAnchor, ID_ANCHOR_SET},
    {45, 0x221, nullptr, mbIconMOB, ID_MOB},
    {46, 0x21, nullptr, mbIconRev, ID_GRIB_PREV},
    {47, 0x20, nullptr, nullptr, 0},
    {48, 0x21, nullptr, mbIconFwd, ID_GRIB_NEXT},
    {49, 0x21, nullptr, mbIconClear, ID_GRIB_CLOSE},
};

void mapViewFrame::createUiOvl() {
  for (const ui_button_st &u : uiButtons) {
    mapBubble *b = mapBubble::GetBubble(u.id, canvas, conf, true, u.style);
    if (!b) continue;
    if (u.text) b->setText(u.text);
    if (u.painter) b->setIconPainter(u.painter);
    if (u.command) b->setEvent(this, u.command);
  }
  mapBubble *b;
  // Both depend on a ship, so they start disabled until auxShipButton sees a valid one.
  if ((b = auxBubble(44))) b->Enable(false);
  if ((b = auxBubble(45))) b->Enable(false);
  updateUiOvl();
}

// Sizes and places the buttons, but shows only 32. Which of the others are visible is left to
// showUiOvl and showGRIBOvl.
void mapViewFrame::updateUiOvl() {
  if (auxButtonsHidden(conf)) {
    for (int id = 32; id <= 49; id++) {
      mapBubble *b = auxBubble(id);
      if (b) b->Show(false);
    }
    return;
  }
  mapBubble *b32 = auxBubble(32);
  if (!b32) return;
  int cw, ch;
  auxCanvasSize(this, &cw, &ch);
  int m = OvlMargin(cw, ch), s = OvlUiButton(cw, ch);
  int F = 0, tw = 0, T = 0;
  // One font, fitted to a wide sample, serves all square buttons so their captions match.
  b32->fontSizeForText(s, "WWW", &F, &tw, &T, 0);
  for (int id = 32; id <= 45; id++) {
    mapBubble *b = auxBubble(id);
    if (b) b->setSize(s, s, F, T);
  }
  int x = cw - m - s;
  b32->setPosition(x, m);
  int y = (int)(b32->height + 2 * m);
  for (int id = 33; id <= 39; id++) {
    mapBubble *b = auxBubble(id);
    if (!b) continue;
    b->setPosition(x, y);
    y += m + b->height;
  }
  mapBubble *b39 = auxBubble(39);
  // Starts again at the top of the same column: showUiOvl hides one set before showing the other,
  // so they can share the space.
  y = (int)(2 * m + (b39 ? b39->height : s));
  for (int id = 40; id <= 45; id++) {
    mapBubble *b = auxBubble(id);
    if (!b) continue;
    b->setPosition(x, y);
    y += m + b->height;
  }
  b32->Show(true);
  int g = (int)(0.8 * s);
  y = ch - 5 * m - g;
  // Roughly centres a row of seven button widths and three gaps. With cw 800, s 40 and m 8 it runs
  // from 252 to 556.
  x = (int)(cw * 0.5 - (m + 3.5 * s));
  for (int id = 46; id <= 49; id++) {
    mapBubble *b = auxBubble(id);
    if (!b) continue;
    if (id == 47) {
      int f47 = 0, w47 = 0, t47 = 0;
      // Clock units other than 2 reserve room for two more letters after the time.
      const char *tmpl = conf->clock_unit == 2 ? "yyyy.mm.dd hh:mm" : "yyyy.mm.dd hh:mm xx";
      b->fontSizeForText(4 * s, tmpl, &f47, &w47, &t47, 0);
      b->setSize(4 * s, g, f47, t47);
    } else {
      b->setSize(s, g, F, T);
    }
    b->setPosition(x, y);
    x += m + b->width;
  }
}

static void auxShowRange(int first, int last, bool show) {
  for (int id = first; id <= last; id++) {
    mapBubble *b = auxBubble(id);
    if (b) b->Show(show);
  }
}

// Each call steps through a cycle: no set, 33 to 39, 40 to 45, none again. Bits 0x1 and 0x2 of
// uiState name the open set and are not set together here.
void mapViewFrame::showUiOvl() {
  if (tick.uiState & 0x1u) {
    auxShowRange(33, 39, false);
    DoEditMode(0);  // leaving the edit set leaves the editing mode
    auxShowRange(40, 45, true);
    tick.uiState &= ~0x1u;
    tick.uiState |= 0x2u;
  } else if (tick.uiState & 0x2u) {
    auxShowRange(40, 45, false);
    tick.uiState &= ~0x2u;
  } else {
    auxShowRange(33, 39, true);
    tick.uiState |= 0x1u;
  }
  drawView(false);
}

void mapViewFrame::showGRIBOvl(bool show) {
  // Only showing is refused; hiding still works when the buttons are switched off.
  if (show && auxButtonsHidden(conf)) return;
  auxShowRange(46, 49, show);
  drawView(false);
}

void mapViewFrame::setGRIBOvlInfo() {
  if (!gribData || auxButtonsHidden(conf)) return;
  grib_item_st *step = GribGetItem(gribData, gribData->current);
  mapBubble *b = auxBubble(47);
  if (!step || !b) return;
  char text[64];
  Time2String(text, sizeof text, 4, (time_t)step->valid_time, conf ? conf->time_zone : 0, 0,
              conf ? conf->clock_unit : 2, 24);
  b->setText(text);
}

// One ship-bound button: enabled with a valid ship, down while cond holds, command after it.
static void auxShipButton(int id, bool valid, bool cond, uint32_t bit, int cmdOn, int cmdOff, uint32_t *uiState) {
  mapBubble *b = auxBubble(id);
  if (!b) return;
  if (valid) {
    if (b->isDisabled()) b->Enable(true);
    // The bit remembers the pressed state, so the button and its command change only when cond
    // changes. The next click then sends the opposite command, such as ID_ANCHOR_CLEAR after
    // ID_ANCHOR_SET.
    if (cond && !(*uiState & bit)) {
      b->setDown(true);
      *uiState |= bit;
      b->setEvent(b->target, cmdOn);
    } else if (!cond && (*uiState & bit)) {
      b->setDown(false);
      *uiState &= ~bit;
      b->setEvent(b->target, cmdOff);
    }
  } else if (!b->isDisabled()) {
    b->Enable(false);
    *uiState &= ~bit;
  }
}

void mapViewFrame::updateUiAnchor() {
  // This 0x1000 belongs to the ship's flags; the 0x1000u passed below is a separate bit in
  // tick.uiState.
  bool anchor = shipLoop && (__atomic_load_n(&shipLoop->flags, __ATOMIC_RELAXED) & 0x1000);
  auxShipButton(44, shipValid(), anchor, 0x1000u, ID_ANCHOR_CLEAR, ID_ANCHOR_SET, &tick.uiState);
}

void mapViewFrame::updateUiMOB() {
  bool mob = rwpMgr && rwpMgr->target != nullptr;  // the man-overboard waypoint
  auxShipButton(45, shipValid(), mob, 0x2000u, ID_NAV_STOP, ID_MOB, &tick.uiState);
}

void mapViewFrame::updateUiOnShip() {
  updateUiAnchor();
  updateUiMOB();
  // Mirrors ship validity into uiState, apart from the pressed bits the two calls above maintain.
  if (shipValid()) tick.uiState |= 0x100000u;
  else tick.uiState &= ~0x100000u;
}
