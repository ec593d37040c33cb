// The text viewer: a read-only window showing one local text file, titled with its name.
#ifndef NAUTIVA_UI_TEXTFRAME_H
#define NAUTIVA_UI_TEXTFRAME_H

#include <wx/frame.h>

#define ID_TEXTFRAME_PANEL 10072
#define ID_TEXTFRAME_TEXT 10073

class TextFrame : public wxFrame {
  wxDECLARE_CLASS(TextFrame);
  wxDECLARE_EVENT_TABLE();

 public:
  TextFrame();
  TextFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos = wxDefaultPosition,
            const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
  void Init() {}
  // Makes the frame and its controls, centred on its parent, with Ctrl+W closing it; true.
  bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
  void CreateControls();

  // Shows the text file at path under its name (see uirules/textrules.h); a file whose status cannot
  // be read changes nothing.
  void SetFile(const char *path);
  // Title and text as UTF-8 (null: that part unchanged; bytes that are not UTF-8 give an empty one).
  void SetText(const char *text, const char *title);
  // The text shown.
  wxString GetText() const;

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips() { return true; }

  void OnCloseClick(wxCommandEvent &event);
};

#endif
