// On-chart buttons and labels: registry, sizing, cairo pictures, drawing and the mouse state machine.
#include "ui/mapbubble.h"

#include <math.h>
#include <string.h>

#include <wx/dcclient.h>
#include <wx/font.h>

#include "base/conf.h"
#include "symbols/palette.h"
#include "ui/wxmisc.h"

// Buttons and labels drawn over a window share one registry, mbGlob, which holds them by id and in
// a list whose order decides drawing and hit testing. A bubble joins it in its constructor and
// leaves it in its destructor. Size has to be set before updateView renders the cairo pictures;
// drawMe then puts these on a device context or asks the window to repaint. Pointer events run
// through OnPointer, which changes the down states and queues menu events for the bubble's target.
// The registry also remembers the last confirmed button of a radio group.
mbGlob_st mbGlob;

namespace {

const rgb_st *mbColour(conf_st *conf, int id) {
  if (!conf || !conf->palette) return nullptr;
  return &conf->palette[id];
}

void mbSetSource(cairo_t *cr, conf_st *conf, int id) {
  const rgb_st *c = mbColour(conf, id);
  if (c)
    cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
  else
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
}

// Scales the palette's 0 to 1 components to bytes, cutting fractions: 0.5 gives 127. The palette's
// alpha is dropped and the result is opaque.
wxColour mbWxColour(conf_st *conf, int id) {
  const rgb_st *c = mbColour(conf, id);
  if (!c) return wxColour(0, 0, 0);
  return wxColour((unsigned char)(c->r * 255.0f), (unsigned char)(c->g * 255.0f), (unsigned char)(c->b * 255.0f), 255);
}

wxFont mbFont(int size) {
  return wxFont(size, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial");
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int roundAway(double v) { return (int)(v < 0 ? -floor(-v + 0.5) : floor(v + 0.5)); }

// Both edges count as inside: a bubble at x 5 with width 10 is hit from 5 through 15.
bool contains(const mapBubble *b, int x, int y) {
  return x >= b->x && x <= b->x + b->width && y >= b->y && y <= b->y + b->height;
}

void release(mapBubble *b, bool redraw) {
  b->state &= ~bStateDown;
  if (redraw) b->drawMe(nullptr, false, false);
}

void press(mapBubble *b) {
  b->state |= bStateDown;
  b->drawMe(nullptr, false, false);
}

// Releases the shown down radio buttons of the group other than keep.
void releaseGroup(int group, mapBubble *keep, bool shownOnly) {
  // A null keep releases the whole group. Slots may be empty, because a destroyed bubble leaves a
  // null in the list.
  for (int i = 0; i < mbGlob.listLength; i++) {
    mapBubble *b = mbGlob.list[i];
    if (!b || b == keep || !(b->style & bStyleRadio) || b->group != group || !b->isDown()) continue;
    if (shownOnly && !b->shown) continue;
    release(b, true);
  }
}

// The icon colour of a picture kind.
int iconColour(int kind) { return kind == mbPicPressed ? 34 : kind == mbPicDisabled ? 36 : 35; }

// The caller owns the context and must destroy it. The source is already the icon colour: 34 on a
// pressed button, whose body drawBitmap fills with 35, and 35 on a normal one, whose body is 34.
cairo_t *iconContext(cairo_surface_t *surface, int kind, mapBubble *b) {
  cairo_t *cr = cairo_create(surface);
  mbSetSource(cr, b->settings, iconColour(kind));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  return cr;
}

// Takes half the button's width; the line is never thinner than 2, and a half width of 20 gives 3.
double arrowWidth(double s) { return s < 15 ? 2.0 : 0.15 * s; }

}  // namespace

// ---- registry ----

void mapBubble::Initialize() {
  // Flag 0x1 marks the registry as set up. Every constructor comes through here, so without this
  // test a new bubble would wipe the ones already registered.
  if (mbGlob.flags & 0x1) return;
  memset(&mbGlob, 0, sizeof(mbGlob));
  mbGlob.flags = 0x1;
}

// An existing bubble is returned as it is; window, settings and style matter only when a new one
// is made. The constructor registers it, and DestroyAll deletes it if nobody did before.
mapBubble *mapBubble::GetBubble(int id, wxWindow *window, conf_st *settings, bool create, int style) {
  if (id < 0 || id >= MB_MAX_BUBBLES) return nullptr;
  if (mbGlob.bubbles[id]) return mbGlob.bubbles[id];
  if (!create) return nullptr;
  return new mapBubble(id, window, settings, style);
}

void mapBubble::DrawAll(wxDC *dc, bool paint) {
  if (!(mbGlob.flags & 0x1)) return;
  for (int i = 0; i < mbGlob.listLength; i++)
    if (mbGlob.list[i]) mbGlob.list[i]->drawMe(dc, paint, true);
}

// Renders the pictures again from the current palette and sizes; it does not draw them.
void mapBubble::UpdateAll() {
  if (!(mbGlob.flags & 0x1)) return;
  for (int i = 0; i < mbGlob.listLength; i++)
    if (mbGlob.list[i]) mbGlob.list[i]->updateView();
}

void mapBubble::DestroyAll() {
  if (!(mbGlob.flags & 0x1)) return;
  // The destructor nulls the slot but leaves listLength alone, so the index stays valid during the
  // walk.
  for (int i = 0; i < mbGlob.listLength; i++) delete mbGlob.list[i];  // the destructor clears the slot
  for (int i = 0; i < MB_MAX_BUBBLES; i++) delete mbGlob.bubbles[i];  // those left out of the list
  mbGlob.listLength = 0;
  // Flag 0x1 stays set, so the registry can take new bubbles without another setup.
  mbGlob.flags &= ~0x2;
}

bool mapBubble::OnMouse(wxMouseEvent &event) {
  mbPointerAction action = mbOther;
  if (event.LeftDClick())
    action = mbLeftDClick;
  else if (event.LeftDown())
    action = mbLeftDown;
  else if (event.LeftUp())
    action = mbLeftUp;
  else if (event.Moving() || event.Dragging())
    action = mbMotion;
  // Any mouse button counts as held, not just the left one.
  bool held = event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() || event.Aux1IsDown() ||
              event.Aux2IsDown();
  return OnPointer(action, event.GetX(), event.GetY(), held);
}

// Returns true when the pointer is on a shown button, even a disabled one, and false when it is on
// none; labels are not hit. Flag 0x2 means a press is being followed, from the first press until a
// left-up on a button or until the pointer leaves them all.
bool mapBubble::OnPointer(mbPointerAction action, int x, int y, bool buttonHeld) {
  if (!(mbGlob.flags & 0x1)) return false;
  mapBubble *t = nullptr;
  bool disabledHit = false;
  // The first enabled button in list order wins. A disabled one is only noted, so an enabled
  // button overlapping it can still be found.
  for (int i = 0; i < mbGlob.listLength && !t; i++) {
    mapBubble *b = mbGlob.list[i];
    if (!b || !b->shown || !b->isButton() || !contains(b, x, y)) continue;
    if (b->isDisabled())
      disabledHit = true;
    else
      t = b;
  }

  if (mbGlob.flags & 0x2) {
    // The pointer has moved onto a button during a press: others that were pressed on the way come
    // up again. Toggles keep their state, and so do radio buttons unless the button hit belongs to
    // the same group.
    if (t) {
      for (int i = 0; i < mbGlob.listLength; i++) {
        mapBubble *b = mbGlob.list[i];
        if (!b || b == t || !b->shown || !b->isButton() || !b->isDown()) continue;
        if (b->style & bStyleToggle) continue;
        if ((b->style & bStyleRadio) && !((t->style & bStyleRadio) && t->group == b->group)) continue;
        release(b, true);
      }
    } else {
      for (int i = 0; i < mbGlob.listLength; i++) {
        mapBubble *b = mbGlob.list[i];
        if (!b || !b->shown || !b->isButton() || !b->isDown()) continue;
        if (b->style & (bStyleRadio | bStyleToggle)) continue;
        release(b, true);
      }
      // Dragging off the buttons cancels an unconfirmed radio choice. If A is the confirmed button
      // and B is pressed but not let go, B comes up here and A goes down again.
      for (int g = 0; g < mbGlob.groupCount && g < MB_MAX_GROUPS; g++) {
        mapBubble *s = mbGlob.groupSelection[g];
        if (!s) continue;
        releaseGroup(s->group, s, false);
        if (!s->isDown()) press(s);
      }
    }
  }

  if (!t) {
    // Flag 0x2 is kept, so a press dragged across a disabled button is still followed on the far
    // side.
    if (disabledHit) return true;
    mbGlob.flags &= ~0x2;
    return false;
  }

  bool radio = (t->style & bStyleRadio) != 0, toggle = (t->style & bStyleToggle) != 0;
  // Motion with a button held presses like a click, which lets a drag slide from one button to the
  // next.
  if (action == mbLeftDown || (action == mbMotion && buttonHeld)) {
    mbGlob.flags |= 0x2;
    if (radio) {
      releaseGroup(t->group, t, true);
      press(t);
    } else if (toggle) {
      // A toggle flips and sends its event on the press itself. Held motion is left out, or it
      // would flip back and forth with each movement.
      if (action == mbLeftDown) {
        t->state ^= bStateDown;
        t->redraw();
        t->sendEvent();
      }
    } else {
      press(t);
    }
  } else if (action == mbLeftUp) {
    // Letting go confirms the radio button: only now does it become the group's selection, the one
    // a cancelled drag returns to.
    if (radio && t->isDown()) {
      if (t->group >= 0 && t->group < MB_MAX_GROUPS) mbGlob.groupSelection[t->group] = t;
      t->sendEvent();
    } else if (!radio && !toggle && t->isDown()) {
      // A plain button fires on release, and only if it is still down at that moment.
      release(t, true);
      t->sendEvent();
    }
    mbGlob.flags &= ~0x2;
  } else if (action == mbLeftDClick) {
    press(t);
    t->sendEvent();
  }
  return true;
}

// ---- one bubble ----

mapBubble::mapBubble(int id, wxWindow *window, conf_st *settings, int style)
    : id(id), group(0), width(0), height(0), imageWidth(0), imageHeight(0), imageX(0), imageY(0), x(0), y(0),
      textHeight(0), fontSize(0), radius(0), window(window), settings(settings), shown(false), hasText(false),
      pictures{nullptr, nullptr, nullptr, nullptr}, style(style), state(0), target(nullptr), command(0),
      centre{0, 0}, painter(nullptr) {
  Initialize();
  if (id < 0 || id >= MB_MAX_BUBBLES) return;
  // An id has one owner, so the earlier bubble is deleted. This must come before the slot is
  // taken, because its destructor clears the entry if it still points to itself.
  if (mbGlob.bubbles[id] && mbGlob.bubbles[id] != this) delete mbGlob.bubbles[id];
  mbGlob.bubbles[id] = this;
  // Empty list slots are reused before the list grows, so a new bubble may be drawn ahead of older
  // ones.
  for (int i = 0; i < mbGlob.listLength; i++) {
    if (!mbGlob.list[i]) {
      mbGlob.list[i] = this;
      return;
    }
  }
  if (mbGlob.listLength < MB_MAX_BUBBLES) mbGlob.list[mbGlob.listLength++] = this;
}

mapBubble::~mapBubble() {
  if (id >= 0 && id < MB_MAX_BUBBLES && mbGlob.bubbles[id] == this) mbGlob.bubbles[id] = nullptr;
  for (int i = 0; i < mbGlob.listLength; i++)
    if (mbGlob.list[i] == this) mbGlob.list[i] = nullptr;
  // A selection left pointing here would be used by the next cancelled drag in OnPointer.
  for (int g = 0; g < MB_MAX_GROUPS; g++)
    if (mbGlob.groupSelection[g] == this) mbGlob.groupSelection[g] = nullptr;
  for (int i = 0; i < 4; i++) {
    delete pictures[i];
    pictures[i] = nullptr;
  }
}

// A tenth and a half of the text height, or of the bubble height when there is no text, with 3 for
// anything under 20. Text of height 24 gives 3.6; no text and a height of 40 gives 6.
void mapBubble::setRadius(double th, int h) {
  if (th >= 20)
    radius = 0.15 * th;
  else if (th >= 1)
    radius = 3;
  else
    radius = h >= 20 ? 0.15 * h : 3;
}

void mapBubble::setSize(int w, int h, int font, double th) {
  width = w;
  height = h;
  fontSize = font;
  textHeight = th;
  // A text height between 0 and 1 counts as none.
  setRadius(th > 0 && th < 1 ? 0 : th, h);
  // The picture has a margin of 2 on each side for the outline, which is centred on the edge: the
  // 2.8 wide stroke reaches 1.4 outside.
  imageWidth = w + 4;
  imageHeight = h + 4;
  imageX = imageY = 2;
}

// Adds 6 to narrow text and 6 percent to text from 100 up: 80 gives 86, 150 gives 159. The height
// grows by a tenth but by at least 2, so 30 gives 33 and 15 gives 17.
void mapBubble::fitText(int tw, int th, int fs) {
  width = tw < 100 ? tw + 6 : (int)(tw * 1.06);
  height = (int)(1.1 * th);
  if (height - th < 2) height = th + 2;
  radius = th >= 20 ? 0.15 * th : 3;
  fontSize = fs;
  textHeight = th;
  imageWidth = width + 4;
  imageHeight = height + 4;
  imageX = imageY = 2;
}

void mapBubble::setSize(const wxString &t, int font) {
  int fs = 0, tw = 0, th = 0;
  fontSizeForText(0, t, &fs, &tw, &th, font);
  fitText(tw, th, font);
}

// The width w is a target for the text and only selects the font size. The bubble's final width
// comes from the measured text plus the padding of fitText.
void mapBubble::setSize(int w, const wxString &t) {
  int fs = 0, tw = 0, th = 0;
  fontSizeForText(w, t, &fs, &tw, &th, 0);
  fitText(tw, th, fs);
}

void mapBubble::fontSizeForText(int targetWidth, const wxString &t, int *outFontSize, int *outTextWidth,
                                int *outTextHeight, int font) {
  // The results are zeroed first so that a bubble without a window yields zeros. A nonzero font is
  // measured directly and targetWidth is ignored.
  if (outFontSize) *outFontSize = 0;
  if (outTextWidth) *outTextWidth = 0;
  if (outTextHeight) *outTextHeight = 0;
  if (!window) return;
  wxClientDC dc(window);
  wxCoord w = 0, h = 0, descent = 0, leading = 0;
  if (font == 0) {
    // An empty text never reaches a width; the search gives up at a size no screen needs.
    int size = 4;
    for (; size < 400; size++) {
      dc.SetFont(mbFont(size));
      dc.GetTextExtent(t, &w, &h);
      if (w >= targetWidth) break;
    }
    // The loop stops at the first size that reaches the target, so one less is the largest that
    // stays below it. If size 4 is already too wide, the answer is 3.
    font = size - 1;
  }
  dc.SetFont(mbFont(font < 1 ? 1 : font));
  dc.GetTextExtent(t, &w, &h, &descent, &leading);
  if (outFontSize) *outFontSize = font;
  if (outTextWidth) *outTextWidth = w;
  // Height above the baseline plus a fifth: a line of 20 with descent 4 and no leading gives 19.
  if (outTextHeight) *outTextHeight = (int)((h - descent - leading) * 1.2);
}

// Only stores the place; nothing is repainted at the old or the new position.
void mapBubble::setPosition(int px, int py) {
  x = px;
  y = py;
}

void mapBubble::setText(const char *utf8) {
  text = utf8 ? wxString::FromUTF8(utf8) : wxString();
  // The flag is set during the redraw even for a null text, because drawMe2 reaches drawText only
  // with it set, and for a label that call fills the text area with background. Afterwards a null
  // text switches text drawing off.
  hasText = true;
  redraw();
  hasText = utf8 != nullptr;
}

// Returns the previous state and repaints nothing.
bool mapBubble::Show(bool show) {
  bool old = shown;
  shown = show;
  return old;
}

// The bubble does not own the target, which has to stay valid for as long as events can be sent.
void mapBubble::setEvent(wxEvtHandler *t, int cmd) {
  target = t;
  command = cmd;
}

void mapBubble::setGroup(int g) {
  if (g < 0 || g >= MB_MAX_GROUPS) return;
  group = g;
  // groupCount is one more than the highest group used, the bound for the walk over selections in
  // OnPointer.
  if (mbGlob.groupCount < g + 1) mbGlob.groupCount = g + 1;
}

// Sends no event. A radio button can only be put down this way, taking its group's selection with
// it; a plain button is left unchanged.
void mapBubble::setDown(bool down) {
  if (!isButton() || isDisabled()) return;
  if ((style & bStyleRadio) && down) {
    releaseGroup(group, this, false);
    mbGlob.groupSelection[group] = this;
    press(this);
  } else if (style & bStyleToggle) {
    if (down)
      state |= bStateDown;
    else
      state &= ~bStateDown;
    redraw();
  }
}

// Works on radio buttons only and returns whether the state changed. Other buttons of the group
// are not released here, unlike in setDown.
bool mapBubble::setToggle(bool on) {
  if (!(style & bStyleRadio) || isDisabled()) return false;
  if (on && !isDown()) {
    state |= bStateDown;
    if (group >= 1 && group < mbGlob.groupCount) mbGlob.groupSelection[group] = this;
  } else if (!on && isDown()) {
    state &= ~bStateDown;
  } else {
    return false;
  }
  redraw();
  return true;
}

bool mapBubble::Enable(bool on) {
  if (isDisabled() && on) {
    state &= ~bStateDisabled;
  } else if (!isDisabled() && !on) {
    // The down state has to go too: drawMe2 tests it before the disabled state and would show the
    // pressed picture.
    state &= ~bStateDown;
    state |= bStateDisabled;
    if (group >= 1 && group < mbGlob.groupCount) mbGlob.groupSelection[group] = nullptr;
  } else {
    return false;
  }
  redraw();
  return true;
}

// With a device context it draws straight away. With paint set it opens its own paint context,
// which is valid only inside a paint handler. Otherwise it requests a repaint, and base then has
// no effect.
void mapBubble::drawMe(wxDC *dc, bool paint, bool base) {
  if (!shown) return;
  if (dc) {
    drawMe2(dc, base);
    return;
  }
  if (!window) return;
  if (paint) {
    wxPaintDC pdc(window);
    drawMe2(&pdc, base);
    return;
  }
  // GTK draws only inside a paint pass: ask for one over this bubble and run it now.
  window->RefreshRect(wxRect(x - imageX, y - imageY, imageWidth, imageHeight), false);
  window->Update();
}

void mapBubble::sendEvent() {
  if (!target) return;
  // The event carries the address of this member, not a copy, so the bubble must live until the
  // handler has run, and a later event overwrites the values. For x 100 and width 40 the centre is
  // 122, the 2 being added on top of the half width.
  centre[0] = width / 2 + x + 2;
  centre[1] = height / 2 + y + 2;
  wxCommandEvent *ev = new wxCommandEvent(wxEVT_MENU, command);
  // QueueEvent takes ownership of the event, so it is not deleted here.
  ev->SetClientData(centre);
  target->QueueEvent(ev);
}

// ---- pictures ----

namespace {

// bStyleBottom rounds only the lower corners and bStyleTop only the upper ones; both together give
// a plain rectangle. Angles grow clockwise on screen since y points down: 0 is right and half pi
// is down.
void shapePath(cairo_t *cr, int style, double x0, double y0, double x1, double y1, double r) {
  bool bottom = style & bStyleBottom, top = style & bStyleTop;
  cairo_new_path(cr);
  if (bottom && top) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  } else if (bottom) {
    cairo_move_to(cr, x1, y0);
    cairo_line_to(cr, x1, y1 - r);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_line_to(cr, x0 + r, y1);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_line_to(cr, x0, y0);
    cairo_close_path(cr);
  } else if (top) {
    cairo_move_to(cr, x0, y1);
    cairo_line_to(cr, x0, y0 + r);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_line_to(cr, x1 - r, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, 1.5 * M_PI, 2 * M_PI);
    cairo_line_to(cr, x1, y1);
    cairo_close_path(cr);
  } else {
    cairo_move_to(cr, x0 + r, y0);
    cairo_line_to(cr, x1 - r, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, 1.5 * M_PI, 2 * M_PI);
    cairo_line_to(cr, x1, y1 - r);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_line_to(cr, x0 + r, y1);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_line_to(cr, x0, y0 + r);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
  }
}

// The thick outline of a button's base picture, open along the square edges.
void thickOutline(cairo_t *cr, int style, double x0, double y0, double x1, double y1, double r) {
  bool bottom = style & bStyleBottom, top = style & bStyleTop;
  cairo_new_path(cr);
  // With both styles just the two vertical sides are stroked; the thin outline from drawBitmap is
  // all that the horizontal edges get.
  if (bottom && top) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x0, y1);
    cairo_move_to(cr, x1, y0);
    cairo_line_to(cr, x1, y1);
  } else if (bottom) {
    cairo_move_to(cr, x1, y0);
    cairo_line_to(cr, x1, y1 - r);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_line_to(cr, x0 + r, y1);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_line_to(cr, x0, y0);
  } else if (top) {
    cairo_move_to(cr, x0, y1);
    cairo_line_to(cr, x0, y0 + r);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_line_to(cr, x1 - r, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, 1.5 * M_PI, 2 * M_PI);
    cairo_line_to(cr, x1, y1);
  } else {
    shapePath(cr, style, x0, y0, x1, y1, r);
  }
}

}  // namespace

// Returns a surface the caller must destroy, or null if cairo could not make it. A pressed body is
// filled with 35 and has no outline; the other kinds are filled with 34 and outlined in 35.
cairo_surface_t *mapBubble::drawBitmap(int kind) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, imageWidth, imageHeight);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t *cr = cairo_create(s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  double x0 = imageX, y0 = imageY, x1 = imageX + width, y1 = imageY + height;
  shapePath(cr, style, x0, y0, x1, y1, radius);
  if (kind == mbPicPressed) {
    mbSetSource(cr, settings, 35);
    cairo_fill(cr);
  } else {
    mbSetSource(cr, settings, 34);
    // Preserving the path lets the stroke below reuse the same shape.
    cairo_fill_preserve(cr);
    mbSetSource(cr, settings, 35);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    if (kind == mbPicBase && isButton()) {
      thickOutline(cr, style, x0, y0, x1, y1, radius);
      cairo_set_line_width(cr, 2.8);
      cairo_stroke(cr);
    }
  }
  cairo_destroy(cr);
  // The painter opens its own context on the surface, so it runs after this one is finished and
  // draws over the body.
  if (painter) painter(s, kind, this);
  cairo_surface_flush(s);
  return s;
}

// Has to run after a change of size, style, painter or palette, since drawMe2 shows the stored
// pictures. Without a palette, or below 2 by 2, they stay null and the bubble is not drawn.
void mapBubble::updateView() {
  for (int i = 0; i < 4; i++) {
    delete pictures[i];
    pictures[i] = nullptr;
  }
  if (!settings || !settings->palette || width < 2 || height < 2) return;
  // pictures[] order: base, pressed, released, disabled.
  static const int kinds[4] = {mbPicBase, mbPicReleased, mbPicPressed, mbPicDisabled};
  // Indexed by the kind value, so a new kind needs an entry here as well as room in pictures.
  static const int slot[5] = {-1, 0, 2, 1, 3};
  for (int k : kinds) {
    // A label has no states and gets the base picture alone.
    if (k != mbPicBase && !isButton()) break;
    cairo_surface_t *s = drawBitmap(k);
    if (!s) continue;
    pictures[slot[k]] = CairoSurface2Bitmap(s, true);
    cairo_surface_destroy(s);
  }
}

void mapBubble::drawMe2(wxDC *dc, bool base) {
  if (!pictures[0]) return;
  // The base goes underneath and the state picture is drawn over it with its transparency.
  if (base) dc->DrawBitmap(*pictures[0], x - imageX, y - imageY, true);
  if (isButton()) {
    wxBitmap *p = isDown() ? pictures[1] : isDisabled() ? pictures[3] : pictures[2];
    if (p) dc->DrawBitmap(*p, x - imageX, y - imageY, true);
  }
  if (hasText) drawText(dc);
}

void mapBubble::drawText(wxDC *dc) {
  if (fontSize < 2) return;
  dc->SetFont(mbFont(fontSize));
  int bg = 34, fg = 35;
  if (isDown()) {
    bg = 35;
    fg = 34;
  } else if (isDisabled()) {
    fg = 36;
  }
  wxCoord tw = 0, h = 0, descent = 0, leading = 0;
  dc->GetTextExtent(text, &tw, &h, &descent, &leading);
  int th = h - descent - leading;
  // The text area is inset to stay clear of the rounded corners. With radius 5, x 100 and width 80
  // the inset is 3, so it starts at 103 and is 74 wide.
  double q = 0.6 * radius;
  int x0 = roundAway(x + q), w0 = roundAway(width - 2 * q);
  if (!isButton()) {
    wxColour c = mbWxColour(settings, bg);
    dc->SetPen(wxPen(c, 1));
    dc->SetBrush(wxBrush(c));
    // A label clears its text area before the fit test, so a text that is too long leaves it blank
    // instead of showing the old words.
    dc->DrawRectangle(x0, roundAway(y + q), w0, roundAway(height - 2 * q));
  }
  if (!(tw < width - 2 && th <= height + 2)) return;
  // Without bStyleCentred the text is aligned right. In an area from 103 that is 74 wide, a text
  // of 40 starts at 120 when centred and at 136 otherwise.
  int tx = (style & bStyleCentred) ? (int)((w0 - tw) / 2.0) + x0 : x0 + w0 - 1 - tw;
  int ty = (int)((height - textHeight) / 2.0) + y;
  dc->SetTextForeground(mbWxColour(settings, fg));
  dc->SetTextBackground(mbWxColour(settings, bg));
  dc->DrawText(text, tx, ty);
}

// ---- icon painters ----

void mbIconMinus(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  cairo_t *cr = iconContext(surface, kind, b);
  // The bar is half the button's width long: a width of 40 gives a bar of 20 with thickness 6.
  cairo_set_line_width(cr, s < 10 ? 3 : 0.3 * s);
  cairo_move_to(cr, cx - s / 2, cy);
  cairo_line_to(cr, cx + s / 2, cy);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconPlus(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_width(cr, s < 10 ? 3 : 0.3 * s);
  cairo_move_to(cr, cx - s / 2, cy);
  cairo_line_to(cr, cx + s / 2, cy);
  cairo_move_to(cr, cx, cy - s / 2);
  cairo_line_to(cr, cx, cy + s / 2);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconUiOn(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  double r = b->width * 0.25, lw = s < 15 ? 2 : 0.15 * s;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_width(cr, lw);
  // Runs clockwise from 36 degrees round to the right-hand side, leaving a gap just below the
  // arrowhead's end.
  cairo_arc(cr, cx, cy, r, 36 * M_PI / 180, 2 * M_PI);
  cairo_stroke(cr);
  // Arrowhead at the 0-degree end, pointing along the direction of travel (down).
  double ex = cx + r, ey = cy;
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, ex, ey + 1.3 * lw);
  cairo_line_to(cr, ex - 1.1 * lw, ey);
  cairo_line_to(cr, ex + 1.1 * lw, ey);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconClear(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, hh = b->height * 0.5;
  double r = 0.4 * b->height, lw = hh < 15 ? 2 : 0.15 * hh;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_width(cr, lw);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  // Makes half the slash 0.7 of the radius long at 45 degrees: radius 16 gives 11.2, or about 7.9
  // along each axis.
  double d = 0.7 * r * M_SQRT1_2;
  cairo_set_line_width(cr, 0.7 * lw);
  cairo_move_to(cr, cx + d, cy - d);
  cairo_line_to(cr, cx - d, cy + d);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconArrowL(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  // The shaft lies below the middle and the head extends 1.3 line widths to the left of it.
  double w = arrowWidth(s), ly = cy + 0.3 * b->height, lx = cx - 0.55 * s;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_width(cr, w);
  cairo_move_to(cr, lx, ly);
  cairo_line_to(cr, cx + 0.7 * s, ly);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, lx - 1.3 * w, ly);
  cairo_line_to(cr, lx, ly - 1.1 * w);
  cairo_line_to(cr, lx, ly + 1.1 * w);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconAnchor(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  // Offsets are in fortieths of the width, so the anchor scales with the button.
  double u = b->width / 40.0;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_width(cr, arrowWidth(s));
  // Flukes: from straight down out to 160 and to 20 degrees, each with a barb.
  double r = 15 * u;
  cairo_arc(cr, cx, cy, r, M_PI / 2, 160 * M_PI / 180);
  double bx = cx + r * cos(160 * M_PI / 180), by = cy + r * sin(160 * M_PI / 180);
  cairo_move_to(cr, bx, by);
  cairo_line_to(cr, bx + 4 * u, by + 2 * u);
  // Starts a separate piece; otherwise cairo would join the end of the first barb to the start of
  // the second arc.
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, cx, cy, r, M_PI / 2, 20 * M_PI / 180);
  bx = cx + r * cos(20 * M_PI / 180);
  by = cy + r * sin(20 * M_PI / 180);
  cairo_move_to(cr, bx, by);
  cairo_line_to(cr, bx - 4 * u, by + 2 * u);
  // Shank and stock.
  cairo_move_to(cr, cx, cy - 10 * u);
  cairo_line_to(cr, cx, cy + 15 * u);
  // Whole-number rounding applies to the stock's height and half length.
  double sy = floor(cy - 6 * u), sw = ceil(6 * u);
  cairo_move_to(cr, cx - sw, sy);
  cairo_line_to(cr, cx + sw, sy);
  cairo_stroke(cr);
  // The ring's lowest point, 10 units above the centre, meets the top of the shank.
  cairo_arc(cr, cx, cy - 13 * u, 3 * u, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconMOB(cairo_surface_t *surface, int kind, mapBubble *b) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  double u = b->width / 30.0;
  cairo_t *cr = iconContext(surface, kind, b);
  // Drawn in a group because the clear operator below would otherwise punch a hole through the
  // button's body as well.
  cairo_push_group(cr);
  mbSetSource(cr, b->settings, iconColour(kind));
  // The clip trims the cross to the outer circle. It is undone before the outlines, whose outer
  // half would be cut off.
  cairo_save(cr);
  cairo_arc(cr, cx, cy, 10 * u, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_rectangle(cr, cx - 3 * u, cy - 10 * u, 6 * u, 20 * u);
  cairo_rectangle(cr, cx - 10 * u, cy - 3 * u, 20 * u, 6 * u);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  // Clearing the inner disc leaves four blocks between radius 6 and 10.
  cairo_arc(cr, cx, cy, 6 * u, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_line_width(cr, s < 10 ? 1 : 0.1 * s);
  cairo_arc(cr, cx, cy, 10 * u, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, 6 * u, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// With dir 1 the flat side is on the right and the tip points left; -1 mirrors it. At width 40 the
// tip and the flat side are each 8 from the centre.
static void triangle(cairo_surface_t *surface, int kind, mapBubble *b, double dir) {
  double cx = b->imageX + b->width * 0.5, cy = b->imageY + b->height * 0.5, s = b->width * 0.5;
  double d = 0.2 * b->width;
  cairo_t *cr = iconContext(surface, kind, b);
  cairo_set_line_width(cr, arrowWidth(s));
  cairo_move_to(cr, cx + dir * d, cy + d);
  cairo_line_to(cr, cx + dir * d, cy - d);
  cairo_line_to(cr, cx - dir * d, cy);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void mbIconRev(cairo_surface_t *surface, int kind, mapBubble *b) { triangle(surface, kind, b, 1); }

void mbIconFwd(cairo_surface_t *surface, int kind, mapBubble *b) { triangle(surface, kind, b, -1); }
