// Window utilities: bitmaps from cairo surfaces and PNG data, message texts, window helpers.
#include "ui/wxmisc.h"

#include <wx/msgdlg.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <zlib.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "charts/picture.h"
#include "symbols/atlas.h"
#include "uirules/labeltext.h"
#include "uirules/winpos.h"
#include "ui/winstack.h"

// Turns cairo image surfaces and compressed PNG data into wxWidgets bitmaps, and gives the windows
// helpers for label texts, screen position, list refresh and file prompts. The bitmap functions
// all end in auxSurfaceBlock, which copies the pixels; the callers above it check the surface type
// and the bounds. Each returns a new bitmap that the caller must delete, or null on failure.
char *strAppBasePath;
char *strAppExePath;
char *confPath;

// Copies the block of the surface into a new bitmap.
static wxBitmap *auxSurfaceBlock(cairo_surface_t *surface, int x0, int y0, int w, int h, bool withAlpha) {
  // Cairo may still hold pending drawing; the flush makes sure the memory read below contains it.
  cairo_surface_flush(surface);
  unsigned char *data = cairo_image_surface_get_data(surface);
  if (!data) return nullptr;
  int stride = cairo_image_surface_get_stride(surface);
  wxBitmap *bmp = new wxBitmap(w, h, withAlpha ? 32 : 24);
  if (!bmp->IsOk()) {
    delete bmp;
    return nullptr;
  }
  bool ok = false;
  if (withAlpha) {
    wxAlphaPixelData pixels(*bmp);
    if (pixels) {
      // row stays at the start of a line while its copy p walks the pixels; OffsetY then moves row
      // down by one line.
      wxAlphaPixelData::Iterator row(pixels);
      for (int y = 0; y < h; y++) {
        wxAlphaPixelData::Iterator p = row;
        const uint32_t *src = (const uint32_t *)(data + (size_t)(y0 + y) * stride) + x0;
        for (int x = 0; x < w; x++, ++p) {
          // A pixel is one 32-bit number with alpha on top: 0x80402010 gives alpha 0x80, red 0x40,
          // green 0x20, blue 0x10. Shifting the number works on either byte order.
          uint32_t v = src[x];
          p.Red() = (v >> 16) & 0xff;
          p.Green() = (v >> 8) & 0xff;
          p.Blue() = v & 0xff;
          p.Alpha() = v >> 24;
        }
        row.OffsetY(pixels, 1);
      }
      ok = true;
    }
  } else {
    // The 24-bit form has no alpha channel, so the top byte of each pixel is dropped.
    wxNativePixelData pixels(*bmp);
    if (pixels) {
      wxNativePixelData::Iterator row(pixels);
      for (int y = 0; y < h; y++) {
        wxNativePixelData::Iterator p = row;
        const uint32_t *src = (const uint32_t *)(data + (size_t)(y0 + y) * stride) + x0;
        for (int x = 0; x < w; x++, ++p) {
          uint32_t v = src[x];
          p.Red() = (v >> 16) & 0xff;
          p.Green() = (v >> 8) & 0xff;
          p.Blue() = v & 0xff;
        }
        row.OffsetY(pixels, 1);
      }
      ok = true;
    }
  }
  if (!ok) {
    delete bmp;
    return nullptr;
  }
  return bmp;
}

wxBitmap *CairoSurface2Bitmap(cairo_surface_t *surface, bool withAlpha) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return nullptr;
  return auxSurfaceBlock(surface, 0, 0, w, h, withAlpha);
}

wxBitmap *CairoSurface2BitmapArea(cairo_surface_t *surface, int x, int y, int w, int h) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  // auxSurfaceBlock checks no bounds itself, so a block reaching outside the surface must be
  // stopped here.
  if (!BitmapAreaFits(x, y, w, h, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)))
    return nullptr;
  return auxSurfaceBlock(surface, x, y, w, h, true);
}

wxBitmap *S57IconCombine2Bitmap(icon_set_st *set, int id, int overlay, bool withAlpha) {
  if (!set) return nullptr;
  cairo_surface_t *s = S57IconCombine2Surf(set, id, overlay);
  if (!s) return nullptr;
  wxBitmap *bmp = CairoSurface2Bitmap(s, withAlpha);
  // The pixels have been copied by now, so the surface can go whether or not a bitmap came out.
  cairo_surface_destroy(s);
  return bmp;
}

wxBitmap *S57Icon2Bitmap(icon_set_st *set, int id, bool withAlpha) { return S57IconCombine2Bitmap(set, id, -1, withAlpha); }

wxBitmap *PNGData2Bitmap(const unsigned char *data, int length, int size) {
  if (!data || length <= 0 || size <= 0) return nullptr;
  // size is the expected inflated length, with 12 bytes to spare; data needing more makes
  // uncompress fail. On success cap becomes the real length: a size of 1000 offers 1012 bytes, and
  // if 990 are used, 990 go to the PNG reader.
  uLongf cap = (uLongf)size + 12;
  unsigned char *buf = (unsigned char *)malloc(cap);
  if (!buf) return nullptr;
  if (uncompress(buf, &cap, data, (uLong)length) != Z_OK) {
    free(buf);
    return nullptr;
  }
  cairo_surface_t *s = cairo_image_surface_create_from_png_data(buf, (int)cap);
  free(buf);
  if (!s) return nullptr;
  // Cairo reports errors through a non-null surface with a bad status, so the null test alone is
  // not enough.
  wxBitmap *bmp = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS ? CairoSurface2Bitmap(s, true) : nullptr;
  cairo_surface_destroy(s);
  return bmp;
}

wxString mxLabel(const char *text) { return wxString::FromUTF8(LabelEscape(text).c_str()); }

wxString mxLabel(const wxString &text) { return mxLabel(text.utf8_str().data()); }

wxString mxMsgText(const char *text) {
  wxString s = wxString::FromUTF8(text ? text : "");
  s.Replace("\n", " ");
  return s;
}

void mxCheckWindowPositionWx(int *rect) {
  // The screen size is handed over first because the position check works from it.
  mxSetScreenSize(wxSystemSettings::GetMetric(wxSYS_SCREEN_X), wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
  mxCheckWindowPosition(rect);
}

void mxListCtrlRefreshItems(wxListCtrl *list, int first, int count) {
  if (!list) return;
  if (list->GetItemCount() == 0) list->SetItemCount(1);
  // A count of zero or less still refreshes the row first. RefreshItems includes both ends, so
  // first 4 and count 3 cover rows 4 to 6.
  if (count <= 0) list->RefreshItem(first);
  else list->RefreshItems(first, first + count - 1);
  list->Refresh();
}

void mxWindowSetOnTop(wxWindow *window, bool onTop) {
  // Through the stacking, which holds it back while a modal dialog is up.
  WinStackWant(window, onTop);
}

bool mxCheckFileOverwrite(const char *path, wxWindow *parent) {
  struct stat st;
  // Any failure of stat counts as no file there, and the answer is yes without asking.
  if (!path || stat(path, &st) != 0) return true;
  return wxMessageBox(_("File exists. Overwrite?"), _("Confirm"), wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}

const char *mxGetOSString(void) {
  // The static buffer keeps the result valid after return, but the next call writes over it.
  static char buffer[1024];
  wxString os = wxGetOsDescription();
  snprintf(buffer, sizeof buffer, "%s", (const char *)os.utf8_str());
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}
