// Window rectangles and column widths taken from and given to toolkit windows.
#include <wx/listctrl.h>
#include <wx/window.h>

#include <stdlib.h>

#include "uirules/windata.h"

// Copies window rectangles and list column widths from toolkit windows into records and back.
// Widths are kept per list under a tag, so taking and giving back must use the same one. Taking
// adds a missing record; giving back without one leaves the list unchanged.
mxListCtrlSize::mxListCtrlSize(wxListCtrl *list) : widths(nullptr), count(0), tag(0) { GetLCColSizes(list); }

void mxListCtrlSize::GetLCColSizes(wxListCtrl *list) {
  if (!list) return;
  int n = list->GetColumnCount();
  // The array never shrinks: with 5 widths held, a list of 3 columns overwrites the first 3 and
  // leaves the rest.
  if (n > count) {
    int *grown = (int *)realloc(widths, sizeof(int) * n);
    // A failed realloc leaves the old block valid, so the earlier widths are kept.
    if (!grown) return;
    for (int i = count; i < n; i++) grown[i] = 0;
    widths = grown;
    count = n;
  }
  for (int i = 0; i < n; i++) widths[i] = list->GetColumnWidth(i);
}

void mxListCtrlSize::SetLCColSizes(wxListCtrl *list) {
  if (!list) return;
  int n = list->GetColumnCount();
  if (count < n) n = count;
  // The minimum of 5 keeps a column from vanishing and stops negative widths, which the toolkit
  // reads as autosize requests.
  for (int i = 0; i < n; i++) list->SetColumnWidth(i, widths[i] < 5 ? 5 : widths[i]);
}

void mxWindowData::GetWindowRect(wxWindow *window) {
  if (!window) return;
  wxPoint p = window->GetPosition();
  wxSize s = window->GetSize();
  x = p.x;
  y = p.y;
  w = s.GetWidth();
  h = s.GetHeight();
}

void mxWindowData::SetWindowRect(wxWindow *window) {
  if (!window) return;
  window->SetSize(x, y, w, h, wxSIZE_AUTO);
}

void mxWindowData::GetLCSize(wxListCtrl *list, int tag) {
  if (!list) return;
  mxListCtrlSize *rec = GetOrAddLC(tag);
  if (rec) rec->GetLCColSizes(list);
}

void mxWindowData::GetLCSize(wxWindow *window, int id, int tag) {
  if (!window) return;
  // The cast gives null for a missing id or another kind of control, and the overload ignores
  // null.
  GetLCSize(wxDynamicCast(window->FindWindow(id), wxListCtrl), tag);
}

void mxWindowData::SetLCSize(wxListCtrl *list, int tag) {
  if (!list) return;
  mxListCtrlSize *rec = FindLC(tag);
  if (rec) rec->SetLCColSizes(list);
}

void mxWindowData::SetLCSize(wxWindow *window, int id, int tag) {
  if (!window) return;
  SetLCSize(wxDynamicCast(window->FindWindow(id), wxListCtrl), tag);
}
