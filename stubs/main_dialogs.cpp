// Stand-ins of the dialogs and windows the main window opens: they record their use.
#include "stubs/main_dialogs.h"

#include <string.h>

#include "ui/windata.h"

int prefDialog::nextResult = DIALOG_CANCEL;
const pref_values_st *prefDialog::edited = nullptr;
int prefDialog::opened = 0;

prefDialog::prefDialog(void *, int, const char *, const pref_values_st *live) {
  if (live) values = *live;
  else memset(&values, 0, sizeof values);
}

int prefDialog::ShowModal() {
  opened++;
  if (nextResult == DIALOG_OK && edited) values = *edited;
  return nextResult;
}

void prefDialog::Destroy() { delete this; }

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

wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *) { return nullptr; }
