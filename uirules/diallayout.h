// Window-free model of the instrument window layouts as the settings file stores them (CFrameSet > CDialFrame > DialRow > Dial).
#ifndef NAUTIVA_UIRULES_DIALLAYOUT_H
#define NAUTIVA_UIRULES_DIALLAYOUT_H

#include <mxml.h>

#define DIAL_MAX_FRAMES 10
#define DIAL_ROWS 4
#define DIAL_COLS 5

// One instrument window: its name (UTF-8), geometry, flags and the catalogue index of each cell
// (-1 empty).
struct dial_frame_conf_st {
  char name[128];
  int geometry[6];   // x, y, width, height, maximized, hidden
  int has_geometry;  // all six numbers were present
  int transparent, ontop, cycle;
  int cells[DIAL_ROWS][DIAL_COLS];
};

struct dial_layout_st {
  dial_frame_conf_st frames[DIAL_MAX_FRAMES];
  int count;
};

// Reads the rows and cells of a CDialFrame element into cells (all -1 first); names are looked up
// in the catalogue ignoring case, unknown names and elements beyond 4 rows or 5 cells are left
// out. Nothing happens unless node is an element.
void DialLayoutCellsLoad(int cells[DIAL_ROWS][DIAL_COLS], mxml_node_t *node);
// Writes four DialRow elements of five Dial elements each (a name on the filled cells) into a
// CDialFrame element. 0; -9 when an element cannot be made (saving stops there).
int DialLayoutCellsSave(const int cells[DIAL_ROWS][DIAL_COLS], mxml_node_t *node);
// Reads up to 10 CDialFrame children of a CFrameSet element. 0; -1 when node is not an element.
int DialLayoutLoad(dial_layout_st *layout, mxml_node_t *frameset);
// Writes the windows as CDialFrame children of a CFrameSet element. 0; -1 when an element
// cannot be made.
int DialLayoutSave(const dial_layout_st *layout, mxml_node_t *frameset);

#endif
