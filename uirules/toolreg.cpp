// The registry of tool windows by window id (window-free: the makers hold the toolkit calls).
#include "uirules/toolreg.h"

#include <string.h>

#include "base/log.h"
#include "base/rc.h"
#include "uirules/windata.h"

// Keeps a fixed table of window classes and makes live windows from it on demand. Initialise the
// table before adding classes, because a class's record index is checked against the record count
// set here. Opening looks first on the live list, which windows join in their constructor, and
// runs the class's maker only when the id is not there. Destroying takes a window off that list
// before ending it, and filling the records walks the same list.
void ToolRegInit(tool_reg_st *reg, mxWindowData *records, int count) {
  if (!reg) return;
  memset(reg, 0, sizeof *reg);
  reg->records = records;
  // A null array or a count of 0 or less gives 0 records, so ToolRegAdd then accepts only classes
  // whose record is -1.
  reg->record_count = records && count > 0 ? count : 0;
}

int ToolRegAdd(tool_reg_st *reg, const tool_class_st *cls) {
  if (!reg || !cls || cls->id <= 0 || !cls->make || cls->record < -1 || cls->record >= reg->record_count)
    return RC_BAD_ARGUMENT;
  if (ToolRegClass(reg, cls->id)) return RC_EXISTS;
  if (reg->count >= TOOL_REG_MAX) return RC_TOO_LARGE;
  reg->classes[reg->count++] = *cls;
  return RC_OK;
}

int ToolRegAddTable(tool_reg_st *reg, const tool_class_st *classes, int n) {
  if (!classes && n > 0) return RC_BAD_ARGUMENT;
  for (int i = 0; i < n; i++) {
    int rc = ToolRegAdd(reg, &classes[i]);
    if (rc != RC_OK) {
      rc_log_output(1, "UI: tool window %d not registered (%d)", classes[i].id, rc);
      return rc;
    }
  }
  return RC_OK;
}

const tool_class_st *ToolRegClass(const tool_reg_st *reg, int id) {
  if (!reg) return nullptr;
  for (int i = 0; i < reg->count; i++)
    if (reg->classes[i].id == id) return &reg->classes[i];
  return nullptr;
}

toolWindow *ToolRegFind(int id) {
  for (toolWindow *w : toolWindowLive())
    if (w->toolId == id) return w;
  return nullptr;
}

toolWindow *ToolRegOpen(tool_reg_st *reg, int id, wxWindow *parent, const tool_records_st *records) {
  toolWindow *w = ToolRegFind(id);
  // For a window already live, parent and records are ignored and its geometry is not applied
  // again.
  if (w) return w;
  const tool_class_st *cls = ToolRegClass(reg, id);
  if (!cls) return nullptr;
  tool_records_st none;
  memset(&none, 0, sizeof none);
  w = cls->make(parent, cls, records ? records : &none);
  if (!w) {
    rc_log_output(1, "UI: tool window %d could not be made", id);
    return nullptr;
  }
  // Set after the maker returns, so ToolRegFind can find the window from here on.
  w->toolId = id;
  // The index needs no check here: ToolRegAdd refused a record at or above record_count.
  if (cls->record >= 0) w->ToolSetData(&reg->records[cls->record]);
  if (cls->flags & TOOL_F_CENTRE) w->ToolCentre();
  return w;
}

bool ToolRegShow(int id) {
  toolWindow *w = ToolRegFind(id);
  if (!w) return false;
  w->ToolShow(true);
  return true;
}

void ToolRegDestroy(int id) {
  toolWindow *w = ToolRegFind(id);
  if (!w) return;
  w->ToolForget();
  w->ToolDestroy();
}

void ToolRegDestroyAll(void) {
  // A reference, not a copy: ToolForget shrinks this same vector, which is what ends the loop.
  std::vector<toolWindow *> &live = toolWindowLive();
  while (!live.empty()) {
    toolWindow *w = live.back();
    w->ToolForget();  // first: the window may be freed by the next call
    w->ToolDestroy();
  }
}

int ToolRegFillRecords(const tool_reg_st *reg, int *filled) {
  if (!reg || !filled) return 0;
  int n = 0;
  for (toolWindow *w : toolWindowLive()) {
    const tool_class_st *cls = ToolRegClass(reg, w->toolId);
    if (!cls || cls->record < 0) continue;
    if (w->ToolGetData()) {
      filled[cls->record] = 1;
      n++;
    }
  }
  return n;
}
