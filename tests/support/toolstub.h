// A tool window without a window, for the registry's tests: it records what was asked of it.
#ifndef NAUTIVA_TESTS_SUPPORT_TOOLSTUB_H
#define NAUTIVA_TESTS_SUPPORT_TOOLSTUB_H
#include <string>

#include "uirules/toolwin.h"

// What every tool window has: an id, a title, a size, shown/minimised state, its geometry record.
class toolWindowStub : public toolWindow {
 public:
  toolWindowStub(void *, int id, const char *title, int width, int height)
      : id(id), title(title ? title : ""), width(width), height(height) {
    toolId = id;
  }
  bool Show(bool show = true) {
    bool changed = shown != show;
    shown = show;
    if (show) showCount++;
    return changed;
  }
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

#endif
