// Remembered window rectangles and list-column widths of the tool windows, and their settings elements.
#ifndef NAUTIVA_UIRULES_WINDATA_H
#define NAUTIVA_UIRULES_WINDATA_H

#include <mxml.h>

class wxWindow;
class wxListCtrl;

// Column widths of one list control of a window; tag says which list (0, 1, 2 ...).
class mxListCtrlSize {
 public:
  mxListCtrlSize();
  explicit mxListCtrlSize(wxListCtrl *list);
  mxListCtrlSize(const mxListCtrlSize &other);
  mxListCtrlSize &operator=(const mxListCtrlSize &other);
  ~mxListCtrlSize();

  // Reads the widths of all columns; the array grows to the column count but never shrinks.
  void GetLCColSizes(wxListCtrl *list);
  // Applies the first min(count, columns) widths, each at least 5.
  void SetLCColSizes(wxListCtrl *list);
  void SetTag(int tag) { this->tag = tag; }
  int GetTag() const { return tag; }
  // "N:w1,w2,..." as a heap text (caller frees); null when memory runs out.
  char *ToString() const;
  // Reads the text form; a text without ':' or with a count outside 0..100 changes nothing.
  void FromString(const char *text);
  // Replaces the widths (tests and the settings loader).
  void SetWidths(const int *values, int n);

  int *widths;
  int count;
  int tag;
};

// Rectangle (-1 for never saved) and list-column widths of one window.
class mxWindowData {
 public:
  mxWindowData();
  mxWindowData(const mxWindowData &other);
  mxWindowData &operator=(const mxWindowData &other);
  ~mxWindowData();

  void GetWindowRect(wxWindow *window);
  void SetWindowRect(wxWindow *window);
  void GetLCSize(wxListCtrl *list, int tag);
  void GetLCSize(wxWindow *window, int id, int tag);
  void SetLCSize(wxListCtrl *list, int tag);
  void SetLCSize(wxWindow *window, int id, int tag);

  // Reads the element name below parent: "x", "y", "w", "h" present are taken and the rectangle
  // is pulled onto the screen; its "CS" children replace the list records. No element: unchanged.
  void LoadData(mxml_node_t *parent, const char *name);
  // Replaces the element name below parent with the rectangle and the list records.
  void SaveData(mxml_node_t *parent, const char *name);
  // Frees every list record.
  void DestroyArrLC();
  // The first record with the tag, or null.
  mxListCtrlSize *FindLC(int tag) const;
  // The first record with the tag, appended when missing; null when memory runs out.
  mxListCtrlSize *GetOrAddLC(int tag);

  int x, y, w, h;
  mxListCtrlSize **arrLC;
  int countLC;
};

#endif
