// The image viewer: one PNG picture from memory, a file or an HTTP(S) download, in a scrolling area sized to it.
#ifndef NAUTIVA_UI_IMAGEVIEW_H
#define NAUTIVA_UI_IMAGEVIEW_H

#include <wx/frame.h>

class wxScrolledWindow;
class wxPaintEvent;

#define ID_IMAGEVIEW_AREA 10174
#define ID_IMAGEVIEW_PANEL 10175

class ImageView : public wxFrame {
  wxDECLARE_CLASS(ImageView);
  wxDECLARE_EVENT_TABLE();

 public:
  ImageView();
  ImageView(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
            const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
  ~ImageView() override;
  void Init();
  // Makes the frame, centred on its parent, with Ctrl+W closing it; true.
  bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
  void CreateControls();

  // Shows the PNG picture in the bytes. False without data (nothing changes) or for bytes that are
  // no PNG picture of at most 8192 x 8192 pixels ("Invalid image data."; no picture from then on).
  bool LoadPNGData(unsigned char *data, int length);
  // The same for a file (at most 20 MB, a regular file).
  bool LoadPNGFile(const char *path);
  // Downloads an http or https address under a progress dialog and shows it; false with the
  // download's message, the previous picture kept.
  bool LoadPNGUrl(const char *url);
  // Sizes the picture area and the frame to the picture.
  void ResetBM();
  // The download progress callback (user: the progress dialog).
  static int imgDownloadStatusCB(int stage, int total, int done, void *user);

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips() { return true; }

  void OnCancelClick(wxCommandEvent &event);
  void OnPaint(wxPaintEvent &event);

  // Tests: shows a message box (text, caption) in place of the toolkit's; null: the toolkit's.
  static void (*messageHook)(const char *text, const char *caption);
  static int img_update_val;

  wxBitmap *picture;
  wxScrolledWindow *area;

 private:
  void message(const char *text, const char *caption);
};

#endif
