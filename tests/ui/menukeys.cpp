// A program of the window scripts: the keys that reach a menu bar item by its shown labels, from
// the program's own menu table, so that a script names "Ship" "Port Manager" and not a place.
// usage: nv-menukeys MENU ITEM
// Prints two lines: the keys to the menu (F10, then Right for each menu before it) and the keys to
// the item once that menu is shown (Down to it, then Return; Right for a submenu, which opens it;
// Up from the end to the instrument menu's fixed items);
// an empty ITEM: the menu alone, the second line empty.
// Exits 1 when the bar has no such menu or item.
#include <stdio.h>
#include <string.h>

#include <string>

#include "uirules/menutable.h"

namespace {

std::string shown(const char *text) {
  char out[96];
  MenuTextShown(text, out, sizeof out);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: nv-menukeys MENU ITEM\n");
    return 2;
  }
  menu_table_st table;
  MenuTableBuild(&table, 0, 0, 0);
  for (int m = 0; m < MB_BAR_COUNT; m++) {
    if (shown(table.menus[m].title) != argv[1]) continue;
    std::string toMenu = "F10";
    for (int k = 0; k < m; k++) toMenu += " Right";
    if (!*argv[2]) {  // the menu alone
      printf("%s\n\n", toMenu.c_str());
      return 0;
    }
    // The instrument menu starts with one item per window: its fixed items are reached from its end.
    if (m == MB_INSTRUMENTS) {
      menu_item_st tail[8];
      int n = MenuInstrumentsTail(tail, 8);
      for (int i = 0; i < n; i++) {
        if (tail[i].kind == MI_SEPARATOR || shown(tail[i].text) != argv[2]) continue;
        std::string toItem;
        for (int k = i; k < n; k++)
          if (tail[k].kind != MI_SEPARATOR) toItem += toItem.empty() ? "Up" : " Up";
        printf("%s\n%s %s\n", toMenu.c_str(), toItem.c_str(), tail[i].kind == MI_SUBMENU ? "Right" : "Return");
        return 0;
      }
    }
    std::string toItem;
    const menu_spec_st &spec = table.menus[m];
    for (int i = 0; i < spec.count; i++) {
      const menu_item_st &it = spec.items[i];
      if (it.kind == MI_SEPARATOR) continue;  // the keys pass over separators
      toItem += toItem.empty() ? "Down" : " Down";
      if (shown(it.text) == argv[2]) {
        printf("%s\n%s %s\n", toMenu.c_str(), toItem.c_str(), it.kind == MI_SUBMENU ? "Right" : "Return");
        return 0;
      }
    }
    fprintf(stderr, "nv-menukeys: no item \"%s\" in menu \"%s\"\n", argv[2], argv[1]);
    return 1;
  }
  fprintf(stderr, "nv-menukeys: no menu \"%s\"\n", argv[1]);
  return 1;
}
