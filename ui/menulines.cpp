// Touch-menu lines without a window: list operations, selection moves, lookup, layout and placement.
#include "ui/menulines.h"

#include <stdlib.h>

#include <new>

#include "base/rc.h"

namespace {

// The callback is optional: MenuLinesInit leaves it null, so a list works with no window attached.
void notify(menu_lines_st *ml, bool layout) {
  if (ml->changed) ml->changed(ml->owner, layout);
}

menuLine *newLine(const wxString &text, const wxString &right, int id, int flags, int key, int modifiers) {
  menuLine *l = new (std::nothrow) menuLine();
  if (!l) return nullptr;
  l->text = text;
  l->rightText = right;
  l->flags = flags;
  // id goes into one of two fields and the other gets -1, so a command lookup cannot mistake a
  // sub-menu number for a command id.
  if (flags & ML_SUBMENU) {
    l->subMenu = id;
    l->commandId = -1;
  } else {
    l->subMenu = -1;
    l->commandId = id;
  }
  l->top = l->height = 0;
  l->keyCode = key;
  l->modifiers = modifiers;
  return l;
}

bool inRange(const menu_lines_st *ml, int index) { return index >= 0 && index < ml->count; }

// Searches from start in steps of dir (wrapping), at most count + 1 steps.
void searchFrom(menu_lines_st *ml, int start, int dir) {
  // An empty list is settled first: menuLast then passes start -1, and the modulo below would
  // divide by zero.
  int n = ml->count;
  if (n <= 0) {
    ml->selection = -1;
    return;
  }
  int i = start;
  for (int step = 0; step <= n; step++) {
    if (menuLineSelectable(ml->lines[i])) {
      ml->selection = i;
      return;
    }
    // Adding n keeps the left side of % from going negative when moving up: with n = 4 and i = 0,
    // (0 - 1 + 4) % 4 gives 3.
    i = (i + dir + n) % n;
  }
  ml->selection = -1;
}

}  // namespace

void MenuLinesInit(menu_lines_st *ml) {
  ml->lines = nullptr;
  ml->count = 0;
  ml->selection = -1;
  ml->changed = nullptr;
  ml->owner = nullptr;
}

void MenuLinesFree(menu_lines_st *ml) {
  for (int i = 0; i < ml->count; i++) delete ml->lines[i];
  free(ml->lines);
  ml->lines = nullptr;
  ml->count = 0;
}

bool menuLineSelectable(const menuLine *line) { return line && !(line->flags & (ML_DISABLED | ML_SEPARATOR)); }

int menuInsertLine(menu_lines_st *ml, int index, const wxString &text, const wxString &right, int id, int flags,
                   int key, int modifiers) {
  if (index < 0 || index > ml->count) return RC_BAD_ARGUMENT;
  menuLine *l = newLine(text, right, id, flags, key, modifiers);
  if (!l) return RC_BAD_ARGUMENT;
  // A separate pointer keeps the old array reachable if realloc fails; only the new line is then
  // dropped and the list is unchanged.
  menuLine **grown = (menuLine **)realloc(ml->lines, sizeof(menuLine *) * (ml->count + 1));
  if (!grown) {
    delete l;
    return RC_BAD_ARGUMENT;
  }
  ml->lines = grown;
  for (int i = ml->count; i > index; i--) ml->lines[i] = ml->lines[i - 1];
  ml->lines[index] = l;
  ml->count++;
  notify(ml, true);
  return 0;
}

int menuAppendLine(menu_lines_st *ml, const wxString &text, const wxString &right, int id, int flags, int key,
                   int modifiers) {
  int index = ml->count;
  return menuInsertLine(ml, index, text, right, id, flags, key, modifiers) == 0 ? index : -1;
}

int menuReplaceLine(menu_lines_st *ml, int index, const wxString &text, const wxString &right, int id, int flags,
                    int key, int modifiers) {
  if (!inRange(ml, index)) return RC_BAD_ARGUMENT;
  // Built before the old line is deleted: a failed allocation keeps the old line, and text or
  // right may even refer to the old line's own strings.
  menuLine *l = newLine(text, right, id, flags, key, modifiers);
  if (!l) return RC_BAD_ARGUMENT;
  delete ml->lines[index];
  ml->lines[index] = l;
  notify(ml, true);
  return 0;
}

int menuDeleteLine(menu_lines_st *ml, int index) {
  if (!inRange(ml, index)) return RC_BAD_ARGUMENT;
  delete ml->lines[index];
  for (int i = index; i < ml->count - 1; i++) ml->lines[i] = ml->lines[i + 1];
  ml->count--;
  notify(ml, true);
  return 0;
}

int menuDeleteAll(menu_lines_st *ml) {
  for (int i = 0; i < ml->count; i++) delete ml->lines[i];
  ml->count = 0;
  notify(ml, true);
  return 0;
}

int menuGetLineById(const menu_lines_st *ml, int commandId) {
  for (int i = 0; i < ml->count; i++)
    if (ml->lines[i]->commandId == commandId) return i;
  return -1;
}

void menuCheckLine(menu_lines_st *ml, int index, bool check) {
  if (!inRange(ml, index)) return;
  if (check)
    ml->lines[index]->flags |= ML_CHECKED;
  else
    ml->lines[index]->flags &= ~ML_CHECKED;
  notify(ml, false);
}

bool menuIsChecked(const menu_lines_st *ml, int index) {
  return inRange(ml, index) && (ml->lines[index]->flags & ML_CHECKED);
}

void menuEnableLine(menu_lines_st *ml, int index, bool enable, bool menuDisabled) {
  if (!inRange(ml, index)) return;
  if (enable) {
    ml->lines[index]->flags &= ~ML_DISABLED;
  } else {
    ml->lines[index]->flags |= ML_DISABLED;
    // The line is already marked disabled here, so the search passes over it and ends at -1 if no
    // other line can be selected. menuDown sends no notification; the call below covers both
    // changes.
    if (index == ml->selection && !menuDisabled) menuDown(ml);
  }
  notify(ml, false);
}

// An index outside the list clears the selection and counts as success. False means that the line
// is disabled or a separator, and the old selection then stays. The owner is notified only when
// the selection really changes.
bool menuSetSelection(menu_lines_st *ml, int index) {
  if (inRange(ml, index)) {
    if (!menuLineSelectable(ml->lines[index])) return false;
    if (ml->selection == index) return true;
    ml->selection = index;
    notify(ml, false);
    return true;
  }
  if (ml->selection != -1) {
    ml->selection = -1;
    notify(ml, false);
  }
  return true;
}

void menuDown(menu_lines_st *ml) {
  int s = ml->selection;
  searchFrom(ml, (s < 0 || s >= ml->count - 1) ? 0 : s + 1, 1);
}

void menuUp(menu_lines_st *ml) {
  int s = ml->selection;
  searchFrom(ml, (s <= 0 || s >= ml->count) ? ml->count - 1 : s - 1, -1);
}

void menuFirst(menu_lines_st *ml) { searchFrom(ml, 0, 1); }

void menuLast(menu_lines_st *ml) { searchFrom(ml, ml->count - 1, -1); }

int menuIdForXY(const menu_lines_st *ml, int width, int x, int y) {
  if (x < 0 || x > width) return -1;
  // Bands include their top but not their bottom, so touching lines never both match. Disabled
  // lines and separators are returned too.
  for (int i = 0; i < ml->count; i++) {
    const menuLine *l = ml->lines[i];
    if (l->top <= y && y < l->top + l->height) return i;
  }
  return -1;
}

int menuLineForKey(const menu_lines_st *ml, int key, int modifiers) {
  if (key == 0) return -1;
  for (int i = 0; i < ml->count; i++) {
    const menuLine *l = ml->lines[i];
    if (menuLineSelectable(l) && l->keyCode != 0 && l->keyCode == key && l->modifiers == modifiers) return i;
  }
  return -1;
}

menu_action_st menuActivate(menu_lines_st *ml) {
  menu_action_st a = {maClose, -1, 0};
  if (!inRange(ml, ml->selection)) return a;
  menuLine *l = ml->lines[ml->selection];
  if (l->flags & ML_TOGGLES) {
    // Flipped before value is worked out below, so the command carries the new state: an unchecked
    // line sends 1. The callback must not remove the line, since l is used again afterwards.
    l->flags ^= ML_CHECKED;
    notify(ml, false);
  }
  if (l->flags & ML_SUBMENU) {
    a.kind = maSubMenu;
    a.id = l->subMenu;
    return a;
  }
  a.kind = maCommand;
  a.id = l->commandId;
  a.value = (l->flags & ML_TOGGLES) ? ((l->flags & ML_CHECKED) ? 1 : 0) : 0;
  return a;
}

// ---- layout ----

int menuTargetWidth(int parentClientWidth) {
  int t = (int)(parentClientWidth * 0.03);
  if (t < 30) t = 30;
  if (t > 40) t = 40;
  return t;
}

int menuFontFit(menu_measure_fn measure, void *ctx, int target, const wxString &text) {
  int size = 4;
  // An empty text never reaches the target; stop at a size no screen needs.
  for (; size < 400; size++) {
    int w = 0, h = 0, d = 0;
    measure(ctx, size, text, &w, &h, &d);
    if (w >= target) break;
  }
  // The loop stops at the first size that reaches the target, so one less is the last that stayed
  // below it. If 15 is the first to reach it the result is 14; if 4 already does, 3; if none does,
  // 399.
  return size - 1;
}

bool menuLayout(menu_lines_st *ml, menu_measure_fn measure, void *ctx, int target, menu_geometry_st *g) {
  if (ml->count <= 0) return false;
  wxString ref;
  int best = -1, lines = 0, separators = 0;
  for (int i = 0; i < ml->count; i++) {
    const menuLine *l = ml->lines[i];
    if (l->flags & ML_SEPARATOR) {
      separators++;
      continue;
    }
    lines++;
    wxString m = l->rightText.empty() ? l->text : l->text + "WWW" + l->rightText;
    int w = 0, h = 0, d = 0;
    // Size 16 serves only to find the widest line; that text is measured again once the real font
    // size is known.
    measure(ctx, 16, m, &w, &h, &d);
    if (w > best) {
      best = w;
      ref = m;
    }
  }
  if (lines == 0) ref = "W";  // separators only: a narrow menu of thin lines
  g->fontSize = menuFontFit(measure, ctx, target, "WW");
  int w = 0, h = 0, d = 0;
  measure(ctx, g->fontSize, ref, &w, &h, &d);
  g->inset = (int)(h * 0.5);
  g->margin = (int)(w * 0.1);
  if (g->margin < 10) g->margin = 10;
  g->width = w + 2 * g->margin;
  g->lineHeight = (int)(h * 1.05);
  // With a text height of 20 the line height is 21, made even as 22, and separators get 13. Three
  // lines and one separator then total 66 + 13 + 2 * 10 = 99.
  if (g->lineHeight & 1) g->lineHeight++;
  g->separatorHeight = (int)(g->lineHeight * 0.6);
  int top = g->inset;
  for (int i = 0; i < ml->count; i++) {
    menuLine *l = ml->lines[i];
    l->top = top;
    l->height = (l->flags & ML_SEPARATOR) ? g->separatorHeight : g->lineHeight;
    top += l->height;
  }
  g->height = g->lineHeight * lines + g->separatorHeight * separators + 2 * g->inset;
  return true;
}

void menuPlace(int x, int y, int w, int h, bool alignRight, bool above, int originX, int originY, int pw, int ph,
               const int screen[4], int *outX, int *outY) {
  // Tested before the origin is added, since (0, 0) in parent coordinates is what asks for the
  // default. The menu is centred on a quarter of the parent's width: pw 800 and w 200 give x 100.
  if (x == 0 && y == 0) {
    x = (int)(pw * 0.25 - w * 0.5);
    y = (int)((ph - h) * 0.5);
  }
  x += originX;
  y += originY;
  int right = pw + originX, bottom = ph + originY;
  if (above) y -= h;
  if (alignRight) x -= w;
  // At the right edge the menu moves left by its full width instead of sliding just inside: right
  // 800, w 200 and x 700 give 500.
  if (x + w >= right) x -= w;
  if (y + h >= bottom) y = bottom - h;
  // Whatever the parent's limits gave, the menu stays on the screen.
  if (screen && screen[2] > 0 && screen[3] > 0) {
    if (x + w > screen[0] + screen[2]) x = screen[0] + screen[2] - w;
    if (y + h > screen[1] + screen[3]) y = screen[1] + screen[3] - h;
    // Left and top are corrected last, so a menu larger than the screen keeps its top-left corner
    // visible.
    if (x < screen[0]) x = screen[0];
    if (y < screen[1]) y = screen[1];
  }
  *outX = x;
  *outY = y;
}
