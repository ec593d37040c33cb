// Stand-ins of the dialogs and windows the main window opens: they record their use.
#include "stubs/main_dialogs.h"

#include <string.h>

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


wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *) { return nullptr; }
