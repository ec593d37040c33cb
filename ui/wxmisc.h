// Window utilities every window uses: surface and picture conversion to bitmaps, message texts, window position, lists, stay-on-top.
#ifndef NAUTIVA_UI_WXMISC_H
#define NAUTIVA_UI_WXMISC_H

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/listctrl.h>
#include <wx/string.h>
#include <wx/window.h>

#include "uirules/blockfit.h"

struct icon_set_st;

extern char *strAppBasePath;  // resource folder
extern char *strAppExePath;   // the program's full path
extern char *confPath;        // per-user settings folder

// New bitmap of the surface (32-bit with alpha, else 24-bit); null on failure. Caller owns it.
wxBitmap *CairoSurface2Bitmap(cairo_surface_t *surface, bool withAlpha);
// New 32-bit bitmap of the w x h block at (x, y); null unless the block lies inside the surface.
wxBitmap *CairoSurface2BitmapArea(cairo_surface_t *surface, int x, int y, int w, int h);
wxBitmap *S57Icon2Bitmap(icon_set_st *set, int id, bool withAlpha);
wxBitmap *S57IconCombine2Bitmap(icon_set_st *set, int id, int overlay, bool withAlpha);
// Inflates zlib-compressed PNG bytes into a 32-bit bitmap with alpha; null on any failure.
wxBitmap *PNGData2Bitmap(const unsigned char *data, int length, int size);
// A label text from data or from the program's own messages (UTF-8), for SetLabel or the making
// of a static text, check box or button: its "&" shown as itself, never as a shortcut marker.
wxString mxLabel(const char *text);
wxString mxLabel(const wxString &text);
// The UTF-8 text with every line end replaced by a blank.
wxString mxMsgText(const char *text);
// Pulls the rectangle back onto the screen (toolkit metrics).
void mxCheckWindowPositionWx(int *rect);
void mxListCtrlRefreshItems(wxListCtrl *list, int first, int count);
// Stay on top (or not), held back while a modal dialog is up (ui/winstack.h).
void mxWindowSetOnTop(wxWindow *window, bool onTop);
bool mxCheckFileOverwrite(const char *path, wxWindow *parent);
const char *mxGetOSString(void);

#endif
