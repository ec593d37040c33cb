// The chart view set-up the command-line tools share: settings, grid, chart symbols, tile loader and view as the program has them by default.
#ifndef NAUTIVA_TOOLS_COMMON_TOOLVIEW_H
#define NAUTIVA_TOOLS_COMMON_TOOLVIEW_H

struct cell_mgr_st;
struct conf_st;
struct grid_st;
struct icon_set_st;
struct loader_st;
struct view_st;

// Default view of the tools: the world map alone at 0,0, 1:50,000,000, 1024 x 768.
#define TOOL_VIEW_SCALE 50000000
#define TOOL_VIEW_WIDTH 1024
#define TOOL_VIEW_HEIGHT 768

// Fills the zero-filled settings and grid for a view of width x height in palette pal (0 day,
// 1 night, 2 dusk) with the chart folder chart_dir (copied). The overlays draw with the global
// chart symbol set of the palette; only where there is none a set of the tool's own is made
// (*icons, owned by the caller, freed with ToolViewFree; null otherwise). The palettes, fonts and
// symbols must be set up (S57Init or S57InitDrawing). 0; RC_NO_MEMORY when memory runs out.
int ToolViewSettings(conf_st *conf, grid_st *grid, icon_set_st **icons, int pal, int width, int height,
                     const char *chart_dir);
// Starts the tile loader over the chart database (already initialised) and the view of width x
// height on it. 0, or the failing call's code with a message on standard error naming tool.
int ToolViewStart(const char *tool, loader_st *loader, view_st *view, cell_mgr_st *db, grid_st *grid,
                  conf_st *conf, int width, int height);
// Frees what the two calls above made (each pointer may be null); the records stay allocated.
void ToolViewFree(view_st *view, loader_st *loader, cell_mgr_st *db, conf_st *conf, icon_set_st *icons);

#endif
