// Stand-ins for the tool windows the main window opens; no window is made. Each
// records what was asked of it, so callers can be checked, and offers the window registry its maker.
#ifndef NAUTIVA_STUBS_MAIN_TOOLS_H
#define NAUTIVA_STUBS_MAIN_TOOLS_H
#include <stdint.h>
#include <string>

#include "ui/toolwin.h"

// What every stand-in window has: an id, a title, a size, shown/minimised state, its geometry record.
class toolWindowStub : public toolWindow {
 public:
  toolWindowStub(void *parent, int id, const char *title, int width, int height);
  bool Show(bool show = true);
  bool IsShown() const { return shown; }
  void Iconize(bool on) { iconized = on; }
  bool IsIconized() const { return iconized; }
  void Raise() {}
  void CentreOnScreen() { centred = true; }
  void SetWindowData(void *record) { windowData = record; }

  bool ToolShow(bool show) override { return Show(show); }
  bool ToolIsShown() const override { return shown; }
  void ToolCentre() override { CentreOnScreen(); }
  void ToolSetData(mxWindowData *data) override { SetWindowData(data); }
  void ToolDestroy() override { delete this; }

  int id;
  std::string title;
  int width, height;
  bool shown = false, iconized = false, centred = false;
  void *windowData = nullptr;  // the remembered geometry handed over before the first Show
  int showCount = 0;
};

// The registry's maker of a stand-in of class T: T(parent, id, title) or, with a size,
// T(parent, id, title, width, height).
template <class T>
toolWindow *toolStubMake(wxWindow *parent, const tool_class_st *cls, const tool_records_st *) {
  return new T(parent, cls->id, cls->title);
}
template <class T>
toolWindow *toolStubMakeSized(wxWindow *parent, const tool_class_st *cls, const tool_records_st *) {
  return new T(parent, cls->id, cls->title, cls->width, cls->height);
}

#endif
