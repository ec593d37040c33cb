// Stand-in for the vector chart side's set-up and clean-up: the shared palettes, fonts, symbols and magnetic model.
#ifndef NAUTIVA_STUBS_MAIN_S57_H
#define NAUTIVA_STUBS_MAIN_S57_H

// Stands for s57/ s57init: S57Init, S57Cleanup. S57Init sets up the magnetic model, the chart
// palettes, the fonts of the folder's "fonts" subfolder, the chart symbol atlases, the instrument
// palettes and the information atlases, in that order; the first non-zero code is returned.
int S57Init(const char *app_path);
int S57Cleanup(void);

#endif
