// The main window's menu bar as a table of menus and items.
#include "uirules/menutable.h"

#include <stdio.h>
#include <string.h>

#include "uirules/cmdids.h"

namespace {

// Entries stand in the order of menu_table_index, which indexes them, so a new menu needs its
// title at the same place. The last three also serve as labels of the items that open those menus.
const char *kTitles[MB_COUNT] = {"&File", "&View", "&Routes", "&Ship", "&Instruments", "&Help",
                                 "[Z] Zoom", "Chart Types", "Chart Colors"};

// An item beyond MB_MAX_ITEMS is dropped without a sign to the caller. The longest menu built
// here, View, uses 16 of the 24 places.
void add(menu_spec_st *m, int id, int kind, const char *text, bool checked = false, int sub = -1) {
  if (m->count >= MB_MAX_ITEMS) return;
  menu_item_st *it = &m->items[m->count++];
  it->id = id;
  it->kind = kind;
  it->sub = sub;
  it->checked = checked;
  // A label longer than 63 bytes is cut. Going through "%s" keeps a percent sign in a label from
  // being read as a format.
  snprintf(it->text, sizeof it->text, "%s", text ? text : "");
}

void item(menu_spec_st *m, int id, const char *text) { add(m, id, MI_NORMAL, text); }
void separator(menu_spec_st *m) { add(m, -1, MI_SEPARATOR, ""); }
// The label is read from the opened menu's title, so MenuTableBuild has to set the titles before
// its first call of this.
void submenu(menu_table_st *t, menu_spec_st *m, int sub) { add(m, -1, MI_SUBMENU, t->menus[sub].title, false, sub); }

}  // namespace

void MenuTableBuild(menu_table_st *table, int32_t chartTypeFlags, int32_t paletteIndex, uint32_t showFlags) {
  // Leaves every count at 0, which is what add() starts from and what keeps the zoom and
  // instruments menus empty. It also makes a second build start afresh instead of appending.
  memset(table, 0, sizeof *table);
  for (int i = 0; i < MB_COUNT; i++) table->menus[i].title = kTitles[i];

  menu_spec_st *types = &table->menus[MB_CHART_TYPES];
  // Flags 0 check this item, 4 checks raster, 8 checks vector, and 12 checks raster only.
  add(types, ID_CTYPE_ALL, MI_RADIO, "&All Chart Types", chartTypeFlags == 0);
  add(types, ID_CTYPE_RASTER, MI_RADIO, "&Raster Charts", chartTypeFlags != 0 && (chartTypeFlags & 4));
  // One radio item checked: raster wins when both bits are set.
  add(types, ID_CTYPE_VECTOR, MI_RADIO, "&Vector Charts", (chartTypeFlags & 8) && !(chartTypeFlags & 4));

  menu_spec_st *colours = &table->menus[MB_CHART_COLORS];
  // An index outside 0 to 2 leaves all three colour items unchecked.
  add(colours, ID_PALETTE_DAY, MI_RADIO, "Day Colors", paletteIndex == 0);
  add(colours, ID_PALETTE_NIGHT, MI_RADIO, "Night Colors", paletteIndex == 1);
  add(colours, ID_PALETTE_TRAD, MI_RADIO, "Traditional Colors", paletteIndex == 2);

  menu_spec_st *help = &table->menus[MB_HELP];
  item(help, ID_ABOUT, "&About...\tF1");
  item(help, ID_HELP, "User Guide");

  menu_spec_st *file = &table->menus[MB_FILE];
  item(file, ID_MAP_VIEW, "Main Chart &View");
  item(file, ID_CHART_LIST, "&Chart Manager\tCtrl-O");
  item(file, ID_GRIB_MGR, "&Grib Manager\tCtrl-G");
  item(file, ID_TIDE_MGR, "&Tide Manager\tCtrl-T");
  item(file, ID_POI_MGR, "&POI List\tCtrl-A");
  item(file, ID_AIS_LIST, "&AIS Ship List\tCtrl-S");
  item(file, ID_IMAGE_MGR, "&Image Manager\tCtrl-B");
  item(file, ID_CHART_DOWNLOAD, "Chart Download\tCtrl-D");
  separator(file);
  item(file, ID_EXPORT_PDF, "Export Image");
  separator(file);
  item(file, ID_QUIT, "E&xit\tAlt-X");

  menu_spec_st *view = &table->menus[MB_VIEW];
  submenu(table, view, MB_ZOOM);
  item(view, ID_ZOOM_IN, "[+] Zoom In");
  item(view, ID_ZOOM_OUT, "[-] Zoom Out");
  separator(view);
  // The two escapes are the UTF-8 degree sign. The space after them matters: a hex escape takes in
  // every hex digit that follows, so a "C" directly behind it would become part of the number.
  item(view, ID_ROTATE_CCW, "[<] Rotate 10\xc2\xb0 CCW");
  item(view, ID_ROTATE_CW, "[>] Rotate 10\xc2\xb0 CW");
  item(view, ID_NORTH_UP, "[0] Rotate North Up");
  separator(view);
  item(view, ID_GOTO_POS, "[G] Go To Coordinates");
  separator(view);
  item(view, ID_INFO_WINDOW, "Chart Information\tCtrl-I");
  item(view, ID_PREFS, "Preferences\tCtrl-,");
  separator(view);
  submenu(table, view, MB_CHART_TYPES);
  submenu(table, view, MB_CHART_COLORS);
  separator(view);

  menu_spec_st *routes = &table->menus[MB_ROUTES];
  item(routes, ID_ROUTE_MGR, "&Route Manager\tCtrl-R");
  item(routes, ID_ROUTE_CLEAR, "[C] Clear Current Route");
  item(routes, ID_ROUTE_REVERSE, "[R] Reverse Current Route");

  menu_spec_st *ship = &table->menus[MB_SHIP];
  // Starts unchecked whatever the settings say; no argument of MenuTableBuild feeds it.
  add(ship, ID_LIVE_SHIP, MI_CHECK, "&Live Ship Mode");
  separator(ship);
  item(ship, ID_FOLLOW_SHIP, "[S] Go To Ship");
  // Bit 0x400 is inverted, unlike 0x1000 below: show flags of 0 give a checked "Keep Course Up"
  // and an unchecked "Show AIS Ships".
  add(ship, ID_COURSE_UP, MI_CHECK, "Keep Course &Up", !(showFlags & 0x400));
  separator(ship);
  add(ship, ID_AIS_SHOW, MI_CHECK, "&Show AIS Ships", (showFlags & 0x1000) != 0);
  item(ship, ID_AIS_LABELS_CLEAR, "Clear AIS &Labels");
  separator(ship);
  item(ship, ID_ALARMS, "Alarms && Settings\tShift-Alt-A");
  item(ship, ID_PORT_MGR, "Port Manager");
  item(ship, ID_NMEA_TERM, "NMEA Console");
}

int MenuInstrumentsTail(menu_item_st *items, int max) {
  // Built in a local menu first so that add() can be used, then copied as far as max allows. A max
  // of 2 gives the separator and the toggle; 0 or less writes nothing.
  menu_spec_st m = {};
  separator(&m);
  item(&m, ID_DIALS_ALL, "[H] Toggle All Instruments");
  // Added directly because submenu() needs a menu of the table. sub therefore stays -1, and the
  // caller has to attach the colour menu itself.
  add(&m, -1, MI_SUBMENU, "Instrument Colors");
  item(&m, ID_DIAL_LAYOUT, "Instrument Layout");
  int n = m.count < max ? m.count : max;
  if (n > 0) memcpy(items, m.items, (size_t)n * sizeof *items);
  return n > 0 ? n : 0;
}

const menu_item_st *MenuTableFind(const menu_table_st *table, int id, int *menu) {
  // Separators and submenus carry id -1, so searching for a negative id would return the first of
  // those.
  if (id < 0) return nullptr;
  // Menus are searched in table order and the first match wins. *menu is written only on a match,
  // so check the result before using it. The pointer returned points into the table and lasts only
  // as long as the table does.
  for (int m = 0; m < MB_COUNT; m++)
    for (int i = 0; i < table->menus[m].count; i++)
      if (table->menus[m].items[i].id == id) {
        if (menu) *menu = m;
        return &table->menus[m].items[i];
      }
  return nullptr;
}

void MenuTextAccel(const char *text, char *out, int n) {
  if (n <= 0) return;
  // "E&xit\tAlt-X" gives "Alt-X"; a null text or one without a tab gives "".
  const char *tab = text ? strchr(text, '\t') : nullptr;
  snprintf(out, n, "%s", tab ? tab + 1 : "");
}

void MenuTextShown(const char *text, char *out, int n) {
  if (n <= 0) return;
  int k = 0;
  // Stopping at n - 1 leaves room for the closing zero, so a long label is cut to fit.
  for (const char *p = text ? text : ""; *p && *p != '\t' && k < n - 1; p++) {
    if (*p == '&') {
      // A single "&" is skipped and the letter after it is copied on the next pass: "E&xit" gives
      // "Exit". For "&&" the pointer moves to the second one, which is copied, so "Alarms &&
      // Settings" gives "Alarms & Settings". An "&" at the very end is dropped, as p[1] is then
      // the closing zero.
      if (p[1] != '&') continue;
      p++;
    }
    out[k++] = *p;
  }
  out[k] = 0;
}
