// The main window's menu bar as a table: menus, items, texts with accelerators, kinds and first check states.
#ifndef NAUTIVA_UIRULES_MENUTABLE_H
#define NAUTIVA_UIRULES_MENUTABLE_H

#include <stdint.h>

enum menu_item_kind {
  MI_NORMAL = 0,
  MI_CHECK,
  MI_RADIO,
  MI_SEPARATOR,
  MI_SUBMENU,  // sub names another menu of the table
};

// The menus of the table; the first MB_BAR_COUNT stand on the bar in this order.
enum menu_table_index {
  MB_FILE = 0,
  MB_VIEW,
  MB_ROUTES,
  MB_SHIP,
  MB_INSTRUMENTS,  // filled by the instrument menu builder
  MB_HELP,
  MB_BAR_COUNT,
  MB_ZOOM = MB_BAR_COUNT,  // filled by the zoom menu builder
  MB_CHART_TYPES,
  MB_CHART_COLORS,
  MB_COUNT
};

#define MB_MAX_ITEMS 24

struct menu_item_st {
  int id;            // command id; -1 for separators and submenus
  int kind;          // menu_item_kind
  int sub;           // MI_SUBMENU: the menu_table_index it opens; -1 otherwise
  bool checked;      // check and radio items: the first state
  char text[64];     // toolkit label (UTF-8): "&" mnemonic, "&&" a single "&", accelerator after a tab
};

struct menu_spec_st {
  const char *title;  // "&File"
  int count;
  menu_item_st items[MB_MAX_ITEMS];
};

struct menu_table_st {
  menu_spec_st menus[MB_COUNT];
};

// Fills the table from the settings' chart type flags ("CTF"), palette index ("PA") and show flags ("SF").
// Cannot fail; the zoom and instruments menus are left empty for their builders.
void MenuTableBuild(menu_table_st *table, int32_t chartTypeFlags, int32_t paletteIndex, uint32_t showFlags);

// The items the instrument menu builder appends after one item per instrument window, in order: a
// separator, the toggle of all windows, the colour submenu (its radio items are the builder's) and
// the layout editor. Writes at most max of them to items; returns how many it wrote.
int MenuInstrumentsTail(menu_item_st *items, int max);

// The item with a command id, searching every menu; null when none has it. *menu gets its menu index.
const menu_item_st *MenuTableFind(const menu_table_st *table, int id, int *menu);

// The accelerator part of a label (after the tab), "" when none; written to out (size n).
void MenuTextAccel(const char *text, char *out, int n);
// The label as shown: the text before the tab with "&" marks removed and "&&" shown as "&".
void MenuTextShown(const char *text, char *out, int n);

#endif
