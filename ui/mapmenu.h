// Own-drawn touch menus: borderless popup frames in the chart palette, a registry of 100 by number
// and a stack of up to five open menus, operated by finger, mouse, wheel or keys.
#ifndef NAUTIVA_UI_MAPMENU_H
#define NAUTIVA_UI_MAPMENU_H

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "ui/menulines.h"

struct conf_st;
class mapMenu;

#define MM_MAX_MENUS 100
#define MM_STACK 5

// Strip pictures.
enum {
  mmStripSelected,
  mmStripSelectedChecked,
  mmStripChecked,
  mmStripDisabledChecked,
  mmStripSub,
  mmStripSelectedSub,
  mmStripDisabledSub,
  mmStripCount
};

// The child panel: paints and takes keys and mouse for its menu.
class mapMenuPanel : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(mapMenuPanel);

 public:
  mapMenuPanel() : menu(nullptr) {}
  explicit mapMenuPanel(mapMenu *menu);
  void OnKeyDown(wxKeyEvent &event);
  void OnMouse(wxMouseEvent &event);
  mapMenu *menu;
};

struct mGlob_st {
  bool initialised;
  mapMenu *menus[MM_MAX_MENUS];
  mapMenu *stack[MM_STACK];
  int top;  // -1 when no menu is open
};

extern mGlob_st mGlob;

typedef void (*menu_update_fn)(int number, void *userData);

class mapMenu : public wxFrame {
  wxDECLARE_ABSTRACT_CLASS(mapMenu);
  wxDECLARE_EVENT_TABLE();

 public:
  static void Initialize();
  // The registered menu; created (parent, id, conf) when missing and create is true. Null for a
  // number outside 0..99.
  static mapMenu *GetMenu(int number, bool create, wxWindow *parent, wxWindowID id, conf_st *conf);
  static mapMenu *FindMenu(int number);
  // Opens the menu at (x, y) in the parent's client coordinates ((0, 0): the default place).
  static void PopupMenu(int number, int x, int y, bool alignRight, bool above);
  // Closes the top menu, or every open menu; false when none was open.
  static bool Rollback(bool all);
  static void RedrawAll();
  static void DestroyAll();

  mapMenu(wxWindow *parent, wxWindowID id, int number, conf_st *conf, const wxPoint &pos = wxDefaultPosition);
  ~mapMenu() override;
  bool Create(wxWindow *parent, wxWindowID id, int number, conf_st *conf, const wxPoint &pos);
  bool Destroy() override;
  bool Show(bool show = true) override;
  bool Hide() { return Show(false); }
  bool Enable(bool enable = true) override;
  bool Disable() { return Enable(false); }
  void OnClose(wxCloseEvent &event);
  void OnPaint(wxPaintEvent &event);
  void OnKeyDown(wxKeyEvent &event);
  void OnMouse(wxMouseEvent &event);
  void menuSetUpdateFun(menu_update_fn fn, void *userData);

  // Lines (see ui/menulines.h); a change lays a shaped menu out again and redraws it when shown.
  int menuAppendLine(const wxString &text, const wxString &right, int id, int flags, int key, int modifiers);
  int menuInsertLine(int index, const wxString &text, const wxString &right, int id, int flags, int key,
                     int modifiers);
  int menuReplaceLine(int index, const wxString &text, const wxString &right, int id, int flags, int key,
                      int modifiers);
  int menuDeleteLine(int index);
  int menuDeleteAll();
  int menuGetLineById(int commandId);
  void menuCheckLine(int index, bool check);
  bool menuIsChecked(int index);
  void menuEnableLine(int index, bool enable);
  void menuDisableLine(int index) { menuEnableLine(index, false); }
  bool menuSetSelection(int index);
  void menuUp();
  void menuDown();
  void menuFirst();
  void menuLast();
  int menuIdForXY(int x, int y);
  void menuReturn();

  // Layout and drawing.
  void menuSetShape(int target, bool force);
  static void menuFontSizeForText(wxDC *dc, int target, const wxString &text, int *size, int *width, int *height);
  void menuDraw(wxDC *dc);
  void menuDrawDC(bool paint);

  mapMenuPanel *panel;
  menu_lines_st ml;  // lines, count and selection
  int number;
  conf_st *conf;
  bool shaped;
  bool shown;
  bool disabled;
  menu_update_fn updateFn;
  void *userData;
  menu_geometry_st geo;
  int lastTarget;
  wxBitmap *background;
  wxBitmap *strips[mmStripCount];

 private:
  void freePictures();
  void buildPictures();
  static void linesChanged(void *owner, bool layout);
  static void closeTop();
  void moveSelection(void (*move)(menu_lines_st *));
};

#endif
