// The registry of tool windows by window id: the main window makes, finds, shows and ends every tool window through it.
#ifndef NAUTIVA_UIRULES_TOOLREG_H
#define NAUTIVA_UIRULES_TOOLREG_H

#include "uirules/toolwin.h"

#define TOOL_REG_MAX 48

// The classes the main window can make, and its remembered geometry records (not owned).
struct tool_reg_st {
  tool_class_st classes[TOOL_REG_MAX];
  int count;
  mxWindowData *records;
  int record_count;
};

// Empties the registry and gives it the main window's geometry records (records may be null when
// count is 0). Cannot fail.
void ToolRegInit(tool_reg_st *reg, mxWindowData *records, int count);
// Adds a class (copied; its texts must outlive the registry). RC_BAD_ARGUMENT for a null argument,
// an id of 0 or less, no maker or a record outside the registry's records; RC_EXISTS when the id
// has a class; RC_TOO_LARGE when full.
int ToolRegAdd(tool_reg_st *reg, const tool_class_st *cls);
// Adds n classes in order; the first failure's code (the classes before it stay).
int ToolRegAddTable(tool_reg_st *reg, const tool_class_st *classes, int n);
// The class of an id, or null.
const tool_class_st *ToolRegClass(const tool_reg_st *reg, int id);

// The live window with the id, whoever made it, or null.
toolWindow *ToolRegFind(int id);
// The live window with the id; when there is none, the class's maker makes one, which then takes
// its geometry record and, when the class says so, is centred on the screen. Not shown. Null when
// the id has no class or the maker fails. The window belongs to its parent; end it with
// ToolRegDestroy.
toolWindow *ToolRegOpen(tool_reg_st *reg, int id, wxWindow *parent, const tool_records_st *records);
// ToolRegOpen for a window of type T; null also when the window with the id is not a T.
template <class T>
T *ToolRegOpenAs(tool_reg_st *reg, int id, wxWindow *parent, const tool_records_st *records) {
  return dynamic_cast<T *>(ToolRegOpen(reg, id, parent, records));
}
// Shows the live window with the id; false when there is none.
bool ToolRegShow(int id);
// Ends the live window with the id; nothing when there is none.
void ToolRegDestroy(int id);
// Ends every live tool window.
void ToolRegDestroyAll(void);
// Every live window of a class with a geometry record writes its geometry into it and gets
// filled[record] = 1 (filled has room for the registry's record count). Returns how many did.
int ToolRegFillRecords(const tool_reg_st *reg, int *filled);

#endif
