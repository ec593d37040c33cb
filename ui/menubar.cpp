// The main window's menu bar: native menus built once at start-up from the menu table.
#include <wx/menu.h>

#include "uirules/cmdids.h"
#include "ui/mapview.h"
#include "uirules/menutable.h"

namespace {

// Appends the table's items to a native menu; submenus come from subs by table index.
void fillMenu(wxMenu *menu, const menu_spec_st *spec, wxMenu *const subs[MB_COUNT]) {
  for (int i = 0; i < spec->count; i++) {
    const menu_item_st &it = spec->items[i];
    wxString text = wxString::FromUTF8(it.text);
    switch (it.kind) {
      case MI_SEPARATOR: menu->AppendSeparator(); break;
      case MI_SUBMENU:
        if (it.sub >= 0 && it.sub < MB_COUNT && subs[it.sub]) menu->AppendSubMenu(subs[it.sub], text);
        break;
      case MI_CHECK: menu->AppendCheckItem(it.id, text)->Check(it.checked); break;
      case MI_RADIO: menu->AppendRadioItem(it.id, text); break;
      default: menu->Append(it.id, text, wxEmptyString, wxITEM_NORMAL); break;
    }
  }
  // A radio group's check is set once all its items are in.
  for (int i = 0; i < spec->count; i++)
    if (spec->items[i].kind == MI_RADIO && spec->items[i].checked) menu->Check(spec->items[i].id, true);
}

}  // namespace

void mapViewFrame::createMenus() {
  menu_table_st table;
  MenuTableBuild(&table, conf ? conf->chart_type_flags : 0, conf ? conf->palette_index : 0,
                 conf ? conf->show_flags : 0);
  // 1.
  fileMenu = new wxMenu();
  viewMenu = new wxMenu();
  helpMenu = new wxMenu();
  routesMenu = new wxMenu();
  // 2. The touch menus; the zoom one also makes the zoom submenu.
  createTouchMenus();
  // 3.
  wxMenu *subs[MB_COUNT] = {};
  subs[MB_ZOOM] = zoomSubMenu;
  subs[MB_CHART_TYPES] = new wxMenu();
  subs[MB_CHART_COLORS] = new wxMenu();
  fillMenu(subs[MB_CHART_TYPES], &table.menus[MB_CHART_TYPES], subs);
  fillMenu(subs[MB_CHART_COLORS], &table.menus[MB_CHART_COLORS], subs);
  // 4.
  fillMenu(helpMenu, &table.menus[MB_HELP], subs);
  fillMenu(fileMenu, &table.menus[MB_FILE], subs);
  fillMenu(viewMenu, &table.menus[MB_VIEW], subs);
  fillMenu(routesMenu, &table.menus[MB_ROUTES], subs);
  // 5.
  shipMenu = new wxMenu();
  fillMenu(shipMenu, &table.menus[MB_SHIP], subs);
  dialsMenu = new wxMenu();
  // 6.
  wxMenuBar *bar = new wxMenuBar();
  bar->Append(fileMenu, wxString::FromUTF8(table.menus[MB_FILE].title));
  bar->Append(viewMenu, wxString::FromUTF8(table.menus[MB_VIEW].title));
  bar->Append(routesMenu, wxString::FromUTF8(table.menus[MB_ROUTES].title));
  bar->Append(shipMenu, wxString::FromUTF8(table.menus[MB_SHIP].title));
  bar->Append(dialsMenu, wxString::FromUTF8(table.menus[MB_INSTRUMENTS].title));
  bar->Append(helpMenu, wxString::FromUTF8(table.menus[MB_HELP].title));
  // 7.
  updateDialMenu();
  updateZoomMenu();
  updateLiveShipMenuItems();
  SetMenuBar(bar);
}
