// On-chart buttons and labels ("bubbles"): a static registry of 100, pictures painted once with
// cairo in the chart palette, and a press/toggle/radio state machine fed by the chart's mouse events.
#ifndef NAUTIVA_UI_MAPBUBBLE_H
#define NAUTIVA_UI_MAPBUBBLE_H

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/window.h>

struct conf_st;
class mapBubble;

#define MB_MAX_BUBBLES 100
#define MB_MAX_GROUPS 10

// Style bits.
enum buttonStyle {
  bStyleButton = 0x1,    // takes mouse events; pressed, released and disabled pictures
  bStyleBottom = 0x2,    // rounded bottom corners, square top (bottom piece of a stack)
  bStyleTop = 0x4,       // rounded top corners, square bottom (top piece); with 0x2: rectangle
  bStyleCentred = 0x20,  // text centred horizontally; else right-aligned
  bStyleRadio = 0x100,   // at most one of its group stays down; the group remembers it
  bStyleToggle = 0x200,  // each press flips it
};

// State bits.
enum buttonState {
  bStateDown = 0x1,
  bStateDisabled = 0x2,
};

// Picture kinds.
enum {
  mbPicBase = 1,
  mbPicReleased = 2,
  mbPicPressed = 3,
  mbPicDisabled = 4,
};

// Pointer actions of the window-free mouse entry (OnPointer).
enum mbPointerAction {
  mbLeftDown,
  mbLeftUp,
  mbLeftDClick,
  mbMotion,  // motion; pass buttonHeld when any mouse button is down
  mbOther,
};

// Paints an icon onto one picture (kind 2, 3 or 4; also 1 for labels with a painter).
typedef void (*iconPainter)(cairo_surface_t *surface, int kind, mapBubble *bubble);

// The registry. flags: 0x1 initialised, 0x2 a press is in progress.
struct mbGlob_st {
  int flags;
  mapBubble *bubbles[MB_MAX_BUBBLES];  // by id
  mapBubble *list[MB_MAX_BUBBLES];     // drawing (and hit-test) order; empty slots are null
  int listLength;
  mapBubble *groupSelection[MB_MAX_GROUPS];
  int groupCount;  // highest group used plus one
};

extern mbGlob_st mbGlob;

class mapBubble {
 public:
  // Registry. Before Initialize, DrawAll, UpdateAll and DestroyAll do nothing.
  static void Initialize();
  // The bubble with that id; created when missing and create is true (the other arguments are
  // used only then). Null for an id outside 0..99, or when missing and create is false.
  static mapBubble *GetBubble(int id, wxWindow *window, conf_st *settings, bool create, int style);
  static void DrawAll(wxDC *dc, bool paint);
  static void UpdateAll();
  static void DestroyAll();
  // Offers a chart mouse event to the buttons; true when they took it.
  static bool OnMouse(wxMouseEvent &event);
  // The same without a toolkit event (OnMouse calls it).
  static bool OnPointer(mbPointerAction action, int x, int y, bool buttonHeld);

  // Fills and registers the bubble as GetBubble does; the destructor unregisters it.
  mapBubble(int id, wxWindow *window, conf_st *settings, int style);
  ~mapBubble();

  void setSize(int width, int height, int fontSize, double textHeight);
  void setSize(const wxString &text, int fontSize);
  void setSize(int width, const wxString &text);
  // Font size and measured text for a target width; fontSize 0 searches for the largest size
  // whose text width stays below targetWidth. Needs a window to measure on; without one every
  // result is 0.
  void fontSizeForText(int targetWidth, const wxString &text, int *outFontSize, int *outTextWidth,
                       int *outTextHeight, int fontSize);
  void setPosition(int x, int y);
  void setText(const char *utf8);
  bool Show(bool show);  // returns the previous value
  void setEvent(wxEvtHandler *target, int command);
  void setGroup(int group);  // 0..9
  void setDown(bool down);
  bool setToggle(bool on);  // true when the state changed
  bool Enable(bool on);     // true when the state changed
  void setIconPainter(iconPainter painter) { this->painter = painter; }

  void drawMe(wxDC *dc, bool paint, bool base);
  void updateView();
  cairo_surface_t *drawBitmap(int kind);
  void drawMe2(wxDC *dc, bool base);
  void drawText(wxDC *dc);
  void sendEvent();

  bool isButton() const { return (style & bStyleButton) != 0; }
  bool isDown() const { return (state & bStateDown) != 0; }
  bool isDisabled() const { return (state & bStateDisabled) != 0; }

  // Fields, in record order.
  int id;
  int group;
  int width, height;
  int imageWidth, imageHeight;  // width + 4, height + 4
  int imageX, imageY;           // 2, 2
  int x, y;                     // top-left of the shape in the chart window
  double textHeight;
  int fontSize;  // below 2 no text is drawn
  double radius;
  wxWindow *window;
  conf_st *settings;
  bool shown;
  wxString text;
  bool hasText;
  wxBitmap *pictures[4];  // base, pressed, released, disabled
  int style;
  int state;
  wxEvtHandler *target;  // null for labels
  int command;
  int centre[2];  // handed along with the command (client data)
  iconPainter painter;

 private:
  // The box round text of textWidth x textHeight pixels set in fontSize.
  void fitText(int textWidth, int textHeight, int fontSize);
  void redraw() { drawMe(nullptr, false, false); }
  void setRadius(double textHeight, int height);
};

// Icon painters.
void mbIconMinus(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconPlus(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconUiOn(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconClear(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconArrowL(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconAnchor(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconMOB(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconRev(cairo_surface_t *surface, int kind, mapBubble *bubble);
void mbIconFwd(cairo_surface_t *surface, int kind, mapBubble *bubble);

#endif
