// Stand-ins for the tool windows: they only record what was asked of them.
#include "stubs/main_tools.h"

toolWindowStub::toolWindowStub(void *, int id, const char *title, int width, int height)
    : id(id), title(title ? title : ""), width(width), height(height) {
  toolId = id;
}

bool toolWindowStub::Show(bool show) {
  bool changed = shown != show;
  shown = show;
  if (show) showCount++;
  return changed;
}
