// Stand-ins of the dialogs and windows the main window opens: they record their use.
#include "stubs/main_dialogs.h"

#include <string.h>

#include "ui/windata.h"

int aboutDialog::opened = 0;

aboutDialog::aboutDialog(void *, int, const char *) {}

int aboutDialog::ShowModal() {
  opened++;
  return DIALOG_OK;
}

void aboutDialog::Destroy() { delete this; }

infoFrame *infoFrame::window = nullptr;

infoFrame::infoFrame(void *, int id, const char *)
    : id(id), shown(false), infoX(0), infoY(0), setCount(0), panelBuilds(0), rect{-1, -1, -1, -1} {
  window = this;
  toolId = id;
}

bool infoFrame::ToolShow(bool show) {
  bool changed = shown != show;
  Show(show);
  return changed;
}

void infoFrame::ToolSetData(mxWindowData *data) {
  if (data) SetRect(data->x, data->y, data->w, data->h);
}

infoFrame::~infoFrame() {
  if (window == this) window = nullptr;
}

infoFrame *infoFrame::Find(int id) { return window && window->id == id ? window : nullptr; }

void infoFrame::Show(bool show) { shown = show; }

void infoFrame::SetInfo(int x, int y) {
  infoX = x;
  infoY = y;
  setCount++;
}

void infoFrame::UpdateInfoPanel() { panelBuilds++; }

void infoFrame::SetRect(int x, int y, int w, int h) {
  rect[0] = x;
  rect[1] = y;
  rect[2] = w;
  rect[3] = h;
}

int WptEdit::opened = 0;
wpoint_st *WptEdit::last = nullptr;

WptEdit::WptEdit(void *, int, const char *, int, int) : wpt(nullptr) {}

void WptEdit::SetWaypoint(wpoint_st *w) { wpt = w; }

int WptEdit::ShowModal() {
  opened++;
  last = wpt;
  return DIALOG_OK;
}

void WptEdit::Destroy() { delete this; }

wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *) { return nullptr; }
