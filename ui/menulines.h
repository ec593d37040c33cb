// Touch-menu lines without a window: the line list, selection moves, key and pointer lookup,
// activation, the font fit and layout arithmetic, and the on-screen placement of a menu.
#ifndef NAUTIVA_UI_MENULINES_H
#define NAUTIVA_UI_MENULINES_H

#include <wx/string.h>

// Line flags.
#define ML_CHECKED 0x1
#define ML_TOGGLES 0x2
#define ML_DISABLED 0x4
#define ML_SUBMENU 0x8
#define ML_SEPARATOR 0x10

// Modifier set of a key (the toolkit's bits).
#define ML_MOD_ALT 1
#define ML_MOD_CONTROL 2
#define ML_MOD_SHIFT 4
#define ML_MOD_META 8
#define ML_MOD_RAW_CONTROL 16

struct menuLine {
  wxString text;
  wxString rightText;
  int flags;
  int commandId;  // -1 for a sub-menu line
  int subMenu;    // registry number opened by a sub-menu line; -1 otherwise
  int top, height;
  int keyCode;    // 0 for none
  int modifiers;
};

// Called after a change: layout true when lines came or went (the menu lays out again),
// false when only a mark, an enabling or the selection changed (a redraw is enough).
typedef void (*menu_changed_fn)(void *owner, bool layout);

struct menu_lines_st {
  menuLine **lines;
  int count;
  int selection;  // -1 for none
  menu_changed_fn changed;
  void *owner;
};

void MenuLinesInit(menu_lines_st *ml);
void MenuLinesFree(menu_lines_st *ml);

bool menuLineSelectable(const menuLine *line);

// With ML_SUBMENU in flags, id is the sub-menu number. Index of the new line, -1 without memory.
int menuAppendLine(menu_lines_st *ml, const wxString &text, const wxString &right, int id, int flags, int key,
                   int modifiers);
// Before index (index == count appends). 0; RC_BAD_ARGUMENT for an index outside 0..count or no memory.
int menuInsertLine(menu_lines_st *ml, int index, const wxString &text, const wxString &right, int id, int flags,
                   int key, int modifiers);
// 0; RC_BAD_ARGUMENT for an index outside 0..count-1.
int menuReplaceLine(menu_lines_st *ml, int index, const wxString &text, const wxString &right, int id, int flags,
                    int key, int modifiers);
// 0; RC_BAD_ARGUMENT out of range. The selection index stays as it is.
int menuDeleteLine(menu_lines_st *ml, int index);
int menuDeleteAll(menu_lines_st *ml);
int menuGetLineById(const menu_lines_st *ml, int commandId);
void menuCheckLine(menu_lines_st *ml, int index, bool check);
bool menuIsChecked(const menu_lines_st *ml, int index);
// Disabling the selected line moves the selection on as menuDown does (unless menuDisabled).
void menuEnableLine(menu_lines_st *ml, int index, bool enable, bool menuDisabled);
bool menuSetSelection(menu_lines_st *ml, int index);

// Selection moves: skip disabled lines and separators, wrap, and end at -1 when nothing is
// selectable. They never look outside 0..count-1, whatever the selection index holds.
void menuDown(menu_lines_st *ml);
void menuUp(menu_lines_st *ml);
void menuFirst(menu_lines_st *ml);
void menuLast(menu_lines_st *ml);

// Index of the line whose band holds y when 0 <= x <= width; -1 otherwise.
int menuIdForXY(const menu_lines_st *ml, int width, int x, int y);
// The first selectable line bound to exactly this key and modifier set; -1 when none.
int menuLineForKey(const menu_lines_st *ml, int key, int modifiers);

// What activating the selected line asks the window to do.
enum menuActionKind {
  maClose,    // no selection: close the top menu
  maSubMenu,  // open menu `id` one level deeper
  maCommand,  // post command `id` (value: 1/0 for a toggling line), then close all menus
};
struct menu_action_st {
  menuActionKind kind;
  int id;
  int value;
};
// Flips a toggling line's mark as a side effect.
menu_action_st menuActivate(menu_lines_st *ml);

// ---- layout arithmetic ----

// Measures text at a point size: width, height and descent.
typedef void (*menu_measure_fn)(void *ctx, int size, const wxString &text, int *w, int *h, int *descent);

// The target width of the font fit for a parent client width: 3 %, 30 to 40.
int menuTargetWidth(int parentClientWidth);
// Largest size below the one where text reaches target (from 4 up; at least 3).
int menuFontFit(menu_measure_fn measure, void *ctx, int target, const wxString &text);

struct menu_geometry_st {
  int width, height;
  int lineHeight, separatorHeight;
  int inset;   // above the first and below the last line
  int margin;  // left and right
  int fontSize;
};
// Lays the lines out for a target width: sets each line's band and the geometry. false when
// there are no lines (nothing changes).
bool menuLayout(menu_lines_st *ml, menu_measure_fn measure, void *ctx, int target, menu_geometry_st *g);

// Screen position of a menu of size (w, h) asked for at (x, y) in parent client coordinates
// ((0, 0): the default place). origin is the parent's client origin on the screen, (pw, ph) its
// client size, screen the display's usable rectangle (x, y, w, h). The result lies on screen
// whenever the menu fits the screen.
void menuPlace(int x, int y, int w, int h, bool alignRight, bool above, int originX, int originY, int pw, int ph,
               const int screen[4], int *outX, int *outY);

#endif
