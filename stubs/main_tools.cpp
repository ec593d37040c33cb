#include "stubs/main_tools.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<toolWindowStub *> &live() {
  static std::vector<toolWindowStub *> windows;
  return windows;
}
}  // namespace

toolWindowStub::toolWindowStub(void *, int id, const char *title, int width, int height)
    : id(id), title(title ? title : ""), width(width), height(height) {
  live().push_back(this);
}

toolWindowStub::~toolWindowStub() {
  auto &w = live();
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

toolWindowStub *toolWindowStub::Find(int id) {
  for (toolWindowStub *w : live())
    if (w->id == id) return w;
  return nullptr;
}

void toolWindowStub::DestroyAll() {
  while (!live().empty()) delete live().back();
}

bool toolWindowStub::Show(bool show) {
  bool changed = shown != show;
  shown = show;
  if (show) showCount++;
  return changed;
}
