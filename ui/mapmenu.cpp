// Own-drawn touch menus: registry and stack, popup, keys and mouse, layout, pictures and drawing.
#include "ui/mapmenu.h"

#include <cairo.h>
#include <string.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include "base/conf.h"
#include "symbols/palette.h"
#include "ui/wxmisc.h"

// Runs numbered popup menus as borderless frames that draw themselves. This shared state holds the
// registry of menus by number and the stack of open ones, where opening a submenu disables those
// below it. Changes to a menu's lines come back through linesChanged, which lays the menu out
// again and repaints it. Layout measures the text and prepares bitmaps, and painting only combines
// these with the text. Choosing a command queues a menu event to the parent window and closes the
// whole stack.
mGlob_st mGlob;

namespace {

// Sizes below 1 are raised to 1, so a font fit that shrinks too far still yields a usable font.
wxFont menuFont(int size) {
  return wxFont(size < 1 ? 1 : size, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial");
}

void setSource(cairo_t *cr, conf_st *conf, int id) {
  if (conf && conf->palette) {
    const rgb_st &c = conf->palette[id];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
}

// Scales palette components from 0..1 to 0..255 and truncates, so 0.5 becomes 127. Without a
// palette it falls back to black, as setSource does.
wxColour wxColourOf(conf_st *conf, int id) {
  if (!conf || !conf->palette) return *wxBLACK;
  const rgb_st &c = conf->palette[id];
  return wxColour((unsigned char)(c.r * 255.0f), (unsigned char)(c.g * 255.0f), (unsigned char)(c.b * 255.0f));
}

// Measuring callback handed to menuFontFit and menuLayout; ctx must be a wxDC. It leaves the
// measured font selected in that context.
void dcMeasure(void *ctx, int size, const wxString &text, int *w, int *h, int *d) {
  wxDC *dc = (wxDC *)ctx;
  dc->SetFont(menuFont(size));
  wxCoord cw = 0, ch = 0, cd = 0;
  dc->GetTextExtent(text, &cw, &ch, &cd);
  *w = cw;
  *h = ch;
  *d = cd;
}

bool onStack(mapMenu *m) {
  for (int i = 0; i <= mGlob.top; i++)
    if (mGlob.stack[i] == m) return true;
  return false;
}

}  // namespace

// ---- panel ----

wxIMPLEMENT_DYNAMIC_CLASS(mapMenuPanel, wxPanel);

mapMenuPanel::mapMenuPanel(mapMenu *menu) : wxPanel(menu, -1, wxDefaultPosition, wxDefaultSize, 0), menu(menu) {
  // Tells wx not to erase the background itself, since menuDraw covers the whole panel; erasing
  // first would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_KEY_DOWN, &mapMenuPanel::OnKeyDown, this);
  Bind(wxEVT_LEFT_DOWN, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_MIDDLE_DOWN, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_MIDDLE_UP, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_MIDDLE_DCLICK, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_RIGHT_DOWN, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_RIGHT_UP, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_RIGHT_DCLICK, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_MOTION, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_ENTER_WINDOW, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_LEAVE_WINDOW, &mapMenuPanel::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &mapMenuPanel::OnMouse, this);
}

void mapMenuPanel::OnKeyDown(wxKeyEvent &event) {
  if (menu)
    menu->OnKeyDown(event);
  else
    event.Skip();
}

void mapMenuPanel::OnMouse(wxMouseEvent &event) {
  if (menu)
    menu->OnMouse(event);
  else
    event.Skip();
}

// ---- registry ----

wxIMPLEMENT_ABSTRACT_CLASS(mapMenu, wxFrame);

wxBEGIN_EVENT_TABLE(mapMenu, wxFrame)
  EVT_CLOSE(mapMenu::OnClose)
  EVT_KEY_DOWN(mapMenu::OnKeyDown)
  EVT_MOUSE_EVENTS(mapMenu::OnMouse)
wxEND_EVENT_TABLE()

void mapMenu::Initialize() {
  // Repeated calls must return here, or the memset would wipe menus that are already registered.
  if (mGlob.initialised) return;
  memset(&mGlob, 0, sizeof(mGlob));
  // An empty stack is -1, not 0, because top is the index of the uppermost open menu.
  mGlob.top = -1;
  mGlob.initialised = true;
}

// An existing menu is returned as it is, and parent, id and conf are then ignored. A new one
// enters the registry through Create, called by its constructor.
mapMenu *mapMenu::GetMenu(int number, bool create, wxWindow *parent, wxWindowID id, conf_st *conf) {
  if (number < 0 || number >= MM_MAX_MENUS) return nullptr;
  Initialize();
  if (mGlob.menus[number] || !create) return mGlob.menus[number];
  return new mapMenu(parent, id, number, conf);
}

mapMenu *mapMenu::FindMenu(int number) {
  if (number < 0 || number >= MM_MAX_MENUS || !mGlob.initialised) return nullptr;
  return mGlob.menus[number];
}

// x and y are in the parent's client coordinates. A number that isn't registered, or a menu
// already on the stack, is ignored, so a menu can't be stacked twice.
void mapMenu::PopupMenu(int number, int x, int y, bool alignRight, bool above) {
  mapMenu *m = FindMenu(number);
  if (!m || onStack(m)) return;
  // The callback runs before the layout and placement, so lines it changes are counted in the size
  // used below.
  if (m->updateFn) m->updateFn(number, m->userData);
  if (!m->shaped) m->menuSetShape(0, false);
  wxWindow *parent = m->GetParent();
  if (!parent) return;
  int pw = 0, ph = 0;
  parent->GetClientSize(&pw, &ph);
  wxPoint origin = parent->ClientToScreen(wxPoint(0, 0));
  int screen[4] = {0, 0, 0, 0};
  int d = wxDisplay::GetFromWindow(parent);
  // A parent that lies on no display gives wxNOT_FOUND; display 0 is used then.
  wxRect area = wxDisplay(d == wxNOT_FOUND ? 0 : d).GetClientArea();
  screen[0] = area.x;
  screen[1] = area.y;
  screen[2] = area.width;
  screen[3] = area.height;
  int sx = 0, sy = 0;
  menuPlace(x, y, m->geo.width, m->geo.height, alignRight, above, origin.x, origin.y, pw, ph, screen, &sx, &sy);
  if (mGlob.top < MM_STACK - 1) {
    // Menus below stay visible but ignore keys and mouse until closeTop enables the next one
    // again.
    for (int i = 0; i <= mGlob.top; i++) mGlob.stack[i]->Enable(false);
    mGlob.stack[++mGlob.top] = m;
  }
  m->Enable(true);
  m->Move(sx, sy);
  m->Show(true);
  m->Raise();
  m->panel->SetFocus();
}

void mapMenu::closeTop() {
  if (mGlob.top < 0) return;
  mapMenu *m = mGlob.stack[mGlob.top];
  // The entry is popped before Close, so OnClose finds nothing to unstack and, if a menu remains
  // below, leaves the focus alone for the lines that follow.
  mGlob.stack[mGlob.top--] = nullptr;
  m->Close();
  if (mGlob.top >= 0) {
    mapMenu *below = mGlob.stack[mGlob.top];
    below->Enable(true);
    below->panel->SetFocus();
  }
}

bool mapMenu::Rollback(bool all) {
  if (!mGlob.initialised || mGlob.top < 0) return false;
  // Closes from the top down: with three menus open, all set to true runs closeTop three times,
  // while false closes just the uppermost.
  do closeTop();
  while (all && mGlob.top >= 0);
  return true;
}

void mapMenu::RedrawAll() {
  if (!mGlob.initialised) return;
  for (mapMenu *m : mGlob.menus) {
    if (!m) continue;
    // The layout is forced because the width may be unchanged while the colours differ. Hidden
    // menus are rebuilt too, ready for their next popup.
    m->menuSetShape(0, true);
    if (m->shown) m->menuDrawDC(false);
  }
}

void mapMenu::DestroyAll() {
  if (!mGlob.initialised) return;
  // Emptying the stack first leaves unstack nothing to shift while the menus unregister.
  mGlob.top = -1;
  for (mapMenu *&m : mGlob.menus)
    if (m) m->Destroy();  // unregisters itself
}

// ---- life ----

mapMenu::mapMenu(wxWindow *parent, wxWindowID id, int number, conf_st *conf, const wxPoint &pos)
    : panel(nullptr), number(-1), conf(nullptr), shaped(false), shown(false), disabled(false), updateFn(nullptr),
      userData(nullptr), geo(), lastTarget(0), background(nullptr), strips{} {
  // The line list and its callback are set up before Create, which builds the windows; panel stays
  // null until then.
  MenuLinesInit(&ml);
  ml.changed = linesChanged;
  ml.owner = this;
  Create(parent, id, number, conf, pos);
}

bool mapMenu::Create(wxWindow *parent, wxWindowID id, int num, conf_st *c, const wxPoint &pos) {
  Initialize();
  if (!wxFrame::Create(parent, id, wxEmptyString, pos, wxDefaultSize,
                       wxBORDER_NONE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR))
    return false;
  wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
  panel = new mapMenuPanel(this);
  sizer->Add(panel, 1, wxEXPAND);
  SetSizer(sizer);
  panel->Bind(wxEVT_PAINT, &mapMenu::OnPaint, this);
  // A number outside the range still gives a working window, but number stays -1 and FindMenu
  // can't reach it.
  if (num >= 0 && num < MM_MAX_MENUS) {
    number = num;
    mGlob.menus[num] = this;
  }
  conf = c;
  return true;
}

namespace {
// Removes a menu from any depth and closes the gap: A, B, C without B becomes A, C, with top going
// from 2 to 1. A menu that isn't stacked changes nothing.
void unstack(mapMenu *m) {
  for (int i = 0; i <= mGlob.top; i++) {
    if (mGlob.stack[i] != m) continue;
    for (int j = i; j < mGlob.top; j++) mGlob.stack[j] = mGlob.stack[j + 1];
    mGlob.stack[mGlob.top--] = nullptr;
    break;
  }
}
void unregister(mapMenu *m) {
  // The slot is cleared only if it still holds this menu, so a newer menu under the same number
  // keeps its place.
  if (m->number >= 0 && m->number < MM_MAX_MENUS && mGlob.menus[m->number] == m) mGlob.menus[m->number] = nullptr;
  unstack(m);
}
}  // namespace

bool mapMenu::Destroy() {
  // wx deletes a frame later, so the menu leaves the registry now and can't be looked up in
  // between. The destructor's second call then finds nothing to do.
  unregister(this);
  return wxFrame::Destroy();
}

mapMenu::~mapMenu() {
  unregister(this);
  freePictures();
  // Cut the callback first, so freeing the lines can't trigger a layout or repaint of a menu being
  // destroyed.
  ml.changed = nullptr;
  MenuLinesFree(&ml);
}

// Returns whether the menu is visible afterwards, not whether the state changed. A menu that can't
// be laid out, such as one without lines, stays hidden and gives false.
bool mapMenu::Show(bool show) {
  if (show) {
    if (shown) return true;
    if (!shaped) menuSetShape(0, false);
    if (!shaped) return false;
    wxFrame::Show(true);
    shown = true;
    return true;
  }
  if (shown) wxFrame::Show(false);
  shown = false;
  return false;
}

bool mapMenu::Enable(bool enable) {
  // Only the flag changes and the window itself stays enabled; the key and mouse handlers test the
  // flag.
  disabled = !enable;
  return enable;
}

void mapMenu::OnClose(wxCloseEvent &) {
  // Closing only hides the frame, so the menu stays registered with its lines and layout and can
  // pop up again.
  Hide();
  shown = false;
  // A close from outside (the window manager) also takes the menu off the stack.
  unstack(this);
  // With a menu still open below, the focus goes there (closeTop), not through the parent.
  if (mGlob.top < 0 && GetParent()) GetParent()->SetFocus();
}

void mapMenu::OnPaint(wxPaintEvent &event) {
  menuDrawDC(true);
  event.Skip();
}

void mapMenu::menuSetUpdateFun(menu_update_fn fn, void *data) {
  updateFn = fn;
  userData = data;
}

// ---- keys and mouse ----

void mapMenu::OnKeyDown(wxKeyEvent &event) {
  if (disabled) return;
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
      menuReturn();
      return;
    case WXK_ESCAPE:
      // A menu shown outside the stack has no entry to pop, so it closes itself directly.
      if (mGlob.top >= 0 && mGlob.stack[mGlob.top] == this)
        closeTop();
      else
        Close();
      return;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      menuUp();
      return;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      menuDown();
      return;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      menuFirst();
      return;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      menuLast();
      return;
    default:
      break;
  }
  // Keys not used for navigation are tried as line shortcuts; a match is selected and then
  // activated as if Return had been pressed.
  int i = ::menuLineForKey(&ml, event.GetKeyCode(), event.GetModifiers());
  if (i < 0) {
    event.Skip();
    return;
  }
  menuSetSelection(i);
  menuReturn();
}

void mapMenu::OnMouse(wxMouseEvent &event) {
  if (disabled) return;
  int x = event.GetX(), y = event.GetY();
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    if (event.GetWheelDelta() < 0) return;
    // Only the sign of the rotation counts, so each wheel event moves one step however far the
    // wheel turned.
    if (event.GetWheelRotation() > 0)
      menuUp();
    else if (event.GetWheelRotation() < 0)
      menuDown();
    return;
  }
  if (event.Moving() || event.Dragging()) {
    int i = menuIdForXY(x, y);
    if (i < 0) {
      event.Skip();
      return;
    }
    // Testing for a new index avoids selecting and redrawing again on every small movement within
    // one line.
    if (menuLineSelectable(ml.lines[i]) && i != ml.selection) menuSetSelection(i);
    return;
  }
  if (event.LeftUp()) {
    int i = menuIdForXY(x, y);
    if (i >= 0) {
      if (!menuLineSelectable(ml.lines[i])) return;
      menuSetSelection(i);
      menuReturn();
      return;
    }
    // A release outside the menu acts on the current selection. The far edges count as inside:
    // with a width of 200, x = 200 is in and 201 is out.
    if (x < 0 || y < 0 || x > geo.width || y > geo.height) menuReturn();
    event.Skip();
    return;
  }
  if (event.MiddleDown()) menuReturn();
  event.Skip();
}

// ---- lines ----

void mapMenu::linesChanged(void *owner, bool layout) {
  mapMenu *m = (mapMenu *)owner;
  // Before the first layout there is nothing to redo, so a menu can be filled line by line without
  // measuring each time.
  if (layout && m->shaped) m->menuSetShape(0, true);
  if (m->shown) m->menuDrawDC(false);
}

int mapMenu::menuAppendLine(const wxString &t, const wxString &r, int id, int flags, int key, int mods) {
  return ::menuAppendLine(&ml, t, r, id, flags, key, mods);
}
int mapMenu::menuInsertLine(int index, const wxString &t, const wxString &r, int id, int flags, int key, int mods) {
  return ::menuInsertLine(&ml, index, t, r, id, flags, key, mods);
}
int mapMenu::menuReplaceLine(int index, const wxString &t, const wxString &r, int id, int flags, int key, int mods) {
  return ::menuReplaceLine(&ml, index, t, r, id, flags, key, mods);
}
int mapMenu::menuDeleteLine(int index) { return ::menuDeleteLine(&ml, index); }
int mapMenu::menuDeleteAll() {
  // Hidden first, because a menu without lines has no layout to show.
  Hide();
  return ::menuDeleteAll(&ml);
}
int mapMenu::menuGetLineById(int id) { return ::menuGetLineById(&ml, id); }
void mapMenu::menuCheckLine(int index, bool check) { ::menuCheckLine(&ml, index, check); }
bool mapMenu::menuIsChecked(int index) { return ::menuIsChecked(&ml, index); }
void mapMenu::menuEnableLine(int index, bool enable) { ::menuEnableLine(&ml, index, enable, disabled); }
bool mapMenu::menuSetSelection(int index) { return ::menuSetSelection(&ml, index); }

void mapMenu::moveSelection(void (*move)(menu_lines_st *)) {
  if (disabled) return;
  int before = ml.selection;
  move(&ml);
  // Redraws only if the index really moved, so a step that leaves the selection where it was costs
  // nothing.
  if (ml.selection != before && shown) menuDrawDC(false);
}

void mapMenu::menuUp() { moveSelection(::menuUp); }
void mapMenu::menuDown() { moveSelection(::menuDown); }
void mapMenu::menuFirst() { moveSelection(::menuFirst); }
void mapMenu::menuLast() { moveSelection(::menuLast); }
int mapMenu::menuIdForXY(int x, int y) { return ::menuIdForXY(&ml, geo.width, x, y); }

void mapMenu::menuReturn() {
  menu_action_st a = menuActivate(&ml);
  if (a.kind == maClose) {
    if (mGlob.top >= 0 && mGlob.stack[mGlob.top] == this)
      closeTop();
    else
      Close();
    return;
  }
  wxWindow *parent = GetParent();
  if (a.kind == maSubMenu) {
    if (!parent) return;
    // PopupMenu expects parent client coordinates, so the screen position is converted. The
    // submenu opens 10 pixels right and down: from (40, 60) it asks for (50, 70).
    wxPoint p = parent->ScreenToClient(GetPosition());
    PopupMenu(a.id, p.x + 10, p.y + 10, false, false);
    return;
  }
  if (parent) {
    // Queued rather than sent, so the command runs after the menus have closed. The queue owns the
    // event.
    wxCommandEvent *ev = new wxCommandEvent(wxEVT_MENU, a.id);
    ev->SetInt(a.value);
    parent->GetEventHandler()->QueueEvent(ev);
  }
  // Must be read before Rollback, which empties the stack; a menu that wasn't on it still has to
  // close itself.
  bool stacked = onStack(this);
  Rollback(true);
  if (!stacked) Close();
}

// ---- layout and pictures ----

void mapMenu::menuFontSizeForText(wxDC *dc, int target, const wxString &text, int *size, int *width, int *height) {
  if (!dc || !size) return;
  *size = menuFontFit(dcMeasure, dc, target, text);
  int w = 0, h = 0, d = 0;
  // Measures once more at the chosen size to fill the optional width and height.
  dcMeasure(dc, *size, text, &w, &h, &d);
  if (width) *width = w;
  if (height) *height = h;
}

void mapMenu::freePictures() {
  delete background;
  // The pointers are nulled because menuDraw takes a null as a sign that no pictures are ready.
  background = nullptr;
  for (wxBitmap *&b : strips) {
    delete b;
    b = nullptr;
  }
}

// Lays the menu out for a target width, where 0 means deriving it from the parent's client width.
// On failure shaped becomes false, which keeps Show from displaying the menu.
void mapMenu::menuSetShape(int target, bool force) {
  if (!conf) return;
  if (target == 0) {
    if (!GetParent()) return;
    target = menuTargetWidth(GetParent()->GetClientSize().GetWidth());
  }
  // An unchanged width needs no work unless forced. Callers that changed lines or colours must
  // force it, since the width doesn't reveal those changes.
  if (!force && target == lastTarget && shaped) return;
  freePictures();
  if (ml.count == 0) {
    shaped = false;
    return;
  }
  // Measuring needs no visible window: a memory context measures as the panel would.
  wxBitmap one(1, 1);
  wxMemoryDC dc(one);
  if (!menuLayout(&ml, dcMeasure, &dc, target, &geo)) {
    shaped = false;
    return;
  }
  dc.SelectObject(wxNullBitmap);
  SetClientSize(geo.width, geo.height);
  if (panel) panel->SetSize(0, 0, geo.width, geo.height);
  // Needs the new geometry, as the bitmaps are created at exactly these sizes.
  buildPictures();
  lastTarget = target;
  shaped = true;
}

namespace {

// Draws two triangles pointing inwards, one in each margin. With W = 200, L = 30 and M = 20 the
// left one has corners (6, 3), (16, 15) and (6, 27), and the right one mirrors it at x = 194 and
// 184.
void checkMarks(cairo_t *cr, double W, double L, double M) {
  cairo_move_to(cr, 0.3 * M, 0.1 * L);
  cairo_line_to(cr, 0.8 * M, 0.5 * L);
  cairo_line_to(cr, 0.3 * M, 0.9 * L);
  cairo_close_path(cr);
  cairo_move_to(cr, W - 0.3 * M, 0.1 * L);
  cairo_line_to(cr, W - 0.8 * M, 0.5 * L);
  cairo_line_to(cr, W - 0.3 * M, 0.9 * L);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A single triangle in the right margin pointing right; with the same numbers its tip is at (194,
// 15).
void arrow(cairo_t *cr, double W, double L, double M) {
  cairo_move_to(cr, W - 0.8 * M, 0.1 * L);
  cairo_line_to(cr, W - 0.3 * M, 0.5 * L);
  cairo_line_to(cr, W - 0.8 * M, 0.9 * L);
  cairo_close_path(cr);
  cairo_fill(cr);
}

}  // namespace

void mapMenu::buildPictures() {
  int W = geo.width, H = geo.height, L = geo.lineHeight;
  double M = geo.margin;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(s);
  // White goes underneath because palette colours carry alpha and may let it show through.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_rectangle(cr, 0, 0, W, H);
  setSource(cr, conf, 37);
  // Keeps the rectangle as the current path, so the stroke below can outline it. Half of the
  // 4-pixel line falls outside the image, leaving 2 visible.
  cairo_fill_preserve(cr);
  setSource(cr, conf, 38);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  background = CairoSurface2Bitmap(s, false);
  cairo_surface_destroy(s);

  // Fill, mark (0 none, 1 check marks, 2 arrow), mark colour, side edges.
  static const int rows[mmStripCount][4] = {
      {38, 0, 0, 0},  {38, 1, 37, 0}, {37, 1, 38, 1}, {37, 1, 39, 1},
      {37, 2, 38, 1}, {38, 2, 37, 0}, {37, 2, 39, 1},
  };
  // k indexes both rows and strips, so the table must keep the order of the strip constants that
  // menuDraw uses.
  for (int k = 0; k < mmStripCount; k++) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, L);
    cr = cairo_create(s);
    setSource(cr, conf, rows[k][0]);
    cairo_paint(cr);
    if (rows[k][1]) {
      setSource(cr, conf, rows[k][2]);
      if (rows[k][1] == 1)
        checkMarks(cr, W, L, M);
      else
        arrow(cr, W, L, M);
    }
    // Strips filled with colour 37 cover the menu's frame, so its sides are drawn again here.
    // Those filled with 38 already have the frame's colour. The lines overshoot by 5 so that no
    // line end shows.
    if (rows[k][3]) {
      setSource(cr, conf, 38);
      cairo_set_line_width(cr, 4);
      cairo_move_to(cr, 0, -5);
      cairo_line_to(cr, 0, L + 5);
      cairo_move_to(cr, W, -5);
      cairo_line_to(cr, W, L + 5);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    strips[k] = CairoSurface2Bitmap(s, false);
    cairo_surface_destroy(s);
  }
}

void mapMenu::menuDraw(wxDC *dc) {
  // The pictures are built and freed together, so one strip stands for them all; without them
  // nothing is drawn.
  if (!dc || !background || !strips[mmStripSelected]) return;
  dc->DrawBitmap(*background, 0, 0, false);
  dc->SetFont(menuFont(geo.fontSize));
  wxCoord wW = 0, hW = 0;
  dc->GetTextExtent("W", &wW, &hW);
  int W = geo.width, L = geo.lineHeight, M = geo.margin;
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (int i = 0; i < ml.count; i++) {
    const menuLine *l = ml.lines[i];
    int T = l->top;
    wxCoord tw = 0, th = 0, d = 0, wr = 0, wl = 0;
    dc->GetTextExtent(l->text, &tw, &th, &d);
    if (!l->rightText.empty()) {
      dc->GetTextExtent(l->rightText, &wr, nullptr);
      dc->GetTextExtent(l->rightText.Last(), &wl, nullptr);
    }
    bool sub = l->flags & ML_SUBMENU, checked = l->flags & ML_CHECKED;
    int strip = -1, colour;
    // The order sets priority: selection beats the other states, and a submenu arrow beats check
    // marks. A strip of -1 leaves the background showing.
    if (i == ml.selection) {
      strip = sub ? mmStripSelectedSub : checked ? mmStripSelectedChecked : mmStripSelected;
      colour = 37;
    } else if (l->flags & ML_SEPARATOR) {
      colour = 39;
    } else if (l->flags & ML_DISABLED) {
      colour = 39;
      strip = sub ? mmStripDisabledSub : checked ? mmStripDisabledChecked : -1;
    } else {
      colour = 38;
      strip = sub ? mmStripSub : checked ? mmStripChecked : -1;
    }
    if (strip >= 0 && strips[strip]) dc->DrawBitmap(*strips[strip], 0, T, false);
    wxColour c = wxColourOf(conf, colour);
    if (l->flags & ML_SEPARATOR) {
      dc->SetPen(wxPen(c, 2));
      int y = (int)(T + geo.separatorHeight * 0.5);
      dc->DrawLine(M, y, W - M, y);
      continue;
    }
    dc->SetTextForeground(c);
    int y = T - (int)((L - th) * 0.5 - d * 0.5 + 1.0);
    dc->DrawText(l->text, M, y);
    // Centres the last character in a cell as wide as "W", so shortcut letters line up. With W =
    // 200, M = 20, wr = 40, wl = 8 and wW = 14, x is 137 and the last letter spans 169 to 177, the
    // middle of the cell from 166 to 180.
    if (!l->rightText.empty()) dc->DrawText(l->rightText, (int)(W - M - wr + (wl - wW) * 0.5), y);
  }
}

void mapMenu::menuDrawDC(bool paint) {
  if (!panel) return;
  if (paint) {
    // wxPaintDC may only be created while handling a paint event, so OnPaint alone passes true.
    wxPaintDC dc(panel);
    menuDraw(&dc);
    return;
  }
  // GTK draws only inside a paint pass.
  panel->Refresh(false);
  // Runs the pending paint at once, which comes back here through OnPaint with paint set.
  panel->Update();
}
