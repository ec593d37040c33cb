// Remembered window rectangles and list-column widths: records, text form and settings elements.
#include "uirules/windata.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/xml.h"
#include "uirules/winpos.h"

// Holds window rectangles and list-column widths, and moves them between memory, a short text form
// and XML elements. A mxWindowData owns an array of pointers to mxListCtrlSize records, which own
// their width arrays; copies are deep, so no two objects free the same block. The arrays come from
// malloc, calloc or realloc and the records from new, so they must be released with free and
// delete respectively. LoadData and SaveData pass the widths through FromString and ToString.
mxListCtrlSize::mxListCtrlSize() : widths(nullptr), count(0), tag(0) {}

// The members must start out null because SetWidths frees the old array.
mxListCtrlSize::mxListCtrlSize(const mxListCtrlSize &other) : widths(nullptr), count(0), tag(other.tag) {
  SetWidths(other.widths, other.count);
}

mxListCtrlSize &mxListCtrlSize::operator=(const mxListCtrlSize &other) {
  if (this != &other) {
    SetWidths(other.widths, other.count);
    tag = other.tag;
  }
  return *this;
}

mxListCtrlSize::~mxListCtrlSize() { free(widths); }

void mxListCtrlSize::SetWidths(const int *values, int n) {
  // The copy is made before the old array is freed, so values may point into this object's own
  // widths. When memory runs out the count becomes 0, keeping it in step with the null array.
  int *copy = nullptr;
  if (n > 0 && values) {
    copy = (int *)malloc(sizeof(int) * n);
    if (!copy) n = 0;
    else memcpy(copy, values, sizeof(int) * n);
  } else {
    n = 0;
  }
  free(widths);
  widths = copy;
  count = n;
}

char *mxListCtrlSize::ToString() const {
  // A width takes at most 12 characters, a comma and the 11 of -2147483648; 16 covers the count,
  // the colon and the terminator.
  size_t size = 16 + 12 * (size_t)(count > 0 ? count : 0);
  char *text = (char *)malloc(size);
  if (!text) return nullptr;
  int pos = snprintf(text, size, "%d:", count);
  for (int i = 0; i < count; i++) {
    pos += snprintf(text + pos, size - pos, i == 0 ? "%d" : ",%d", widths[i]);
  }
  return text;
}

void mxListCtrlSize::FromString(const char *text) {
  if (!text) return;
  const char *colon = strchr(text, ':');
  if (!colon) return;
  // Text without a number before the colon reads as 0 and so clears the widths.
  long n = strtol(text, nullptr, 10);
  if (n < 0 || n > 100) return;
  if (n == 0) {
    SetWidths(nullptr, 0);
    return;
  }
  int *values = (int *)calloc(n, sizeof(int));
  if (!values) {
    SetWidths(nullptr, 0);
    return;
  }
  int got = 0;
  const char *p = colon + 1;
  // Ends at the stated count, at a missing number or at a missing comma. The count kept is the
  // number actually read: "5:80,90" leaves two widths.
  while (got < n) {
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    values[got++] = (int)v;
    p = end;
    if (*p != ',') break;
    p++;
  }
  free(widths);
  widths = values;
  count = got;
}

mxWindowData::mxWindowData() : x(-1), y(-1), w(-1), h(-1), arrLC(nullptr), countLC(0) {}

// The fields are set first because the assignment begins by freeing the list records it finds.
mxWindowData::mxWindowData(const mxWindowData &other) : x(-1), y(-1), w(-1), h(-1), arrLC(nullptr), countLC(0) {
  *this = other;
}

mxWindowData &mxWindowData::operator=(const mxWindowData &other) {
  if (this == &other) return *this;
  DestroyArrLC();
  x = other.x;
  y = other.y;
  w = other.w;
  h = other.h;
  if (other.countLC > 0) {
    // Zeroed slots stay null where the source has no record, so loops over arrLC must test each
    // slot. countLC is set only once the array exists.
    arrLC = (mxListCtrlSize **)calloc(other.countLC, sizeof(mxListCtrlSize *));
    if (arrLC) {
      for (int i = 0; i < other.countLC; i++) {
        if (other.arrLC[i]) arrLC[i] = new mxListCtrlSize(*other.arrLC[i]);
      }
      countLC = other.countLC;
    }
  }
  return *this;
}

mxWindowData::~mxWindowData() { DestroyArrLC(); }

void mxWindowData::DestroyArrLC() {
  for (int i = 0; i < countLC; i++) delete arrLC[i];
  free(arrLC);
  arrLC = nullptr;
  countLC = 0;
}

mxListCtrlSize *mxWindowData::FindLC(int tag) const {
  for (int i = 0; i < countLC; i++) {
    if (arrLC[i] && arrLC[i]->tag == tag) return arrLC[i];
  }
  return nullptr;
}

mxListCtrlSize *mxWindowData::GetOrAddLC(int tag) {
  mxListCtrlSize *found = FindLC(tag);
  if (found) return found;
  // The result goes into a separate pointer so that a failed realloc leaves the old array still
  // owned and usable.
  mxListCtrlSize **grown = (mxListCtrlSize **)realloc(arrLC, sizeof(mxListCtrlSize *) * (countLC + 1));
  if (!grown) return nullptr;
  arrLC = grown;
  arrLC[countLC] = new mxListCtrlSize();
  arrLC[countLC]->tag = tag;
  return arrLC[countLC++];
}

// Looks at direct children only, and returns the first match.
static mxml_node_t *auxFirstChildElement(mxml_node_t *parent, const char *name) {
  for (mxml_node_t *c = mxmlGetFirstChild(parent); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) && strcmp(mxmlGetElement(c), name) == 0) return c;
  }
  return nullptr;
}

void mxWindowData::LoadData(mxml_node_t *parent, const char *name) {
  if (!parent || !name) return;
  mxml_node_t *e = auxFirstChildElement(parent, name);
  if (!e) return;
  int *fields[4] = {&x, &y, &w, &h};
  const char *keys[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; i++) {
    const char *v = mxmlElementGetAttr(e, keys[i]);
    // An absent attribute keeps the value the object already had.
    if (v) *fields[i] = atoi(v);
  }
  // The check works on a copy because it turns a size of -1 into 5 when another field is set. With
  // a 1024-wide screen, x 2000 and w 300 become x 724.
  int rect[4] = {x, y, w, h};
  mxCheckWindowPosition(rect);
  x = rect[0];
  y = rect[1];
  // A size never saved stays -1: the toolkit chooses it.
  if (w != -1) w = rect[2];
  if (h != -1) h = rect[3];
  // Reached only when the element exists, so a missing one leaves the list records alone.
  DestroyArrLC();
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || !mxmlGetElement(c) || strcmp(mxmlGetElement(c), "CS") != 0) continue;
    mxListCtrlSize **grown = (mxListCtrlSize **)realloc(arrLC, sizeof(mxListCtrlSize *) * (countLC + 1));
    if (!grown) break;
    arrLC = grown;
    mxListCtrlSize *rec = new mxListCtrlSize();
    const char *id = mxmlElementGetAttr(c, "id");
    // A missing id gives tag 0. Repeated tags are all kept, but FindLC returns the first.
    rec->tag = id ? atoi(id) : 0;
    const char *v = mxmlElementGetAttr(c, "v");
    if (v) rec->FromString(v);
    arrLC[countLC++] = rec;
  }
}

void mxWindowData::SaveData(mxml_node_t *parent, const char *name) {
  if (!parent || !name) return;
  mxml_node_t *old = auxFirstChildElement(parent, name);
  // Deleting the old element takes its "CS" children along, so widths from an earlier save do not
  // linger.
  if (old) mxmlDelete(old);
  mxml_node_t *e = mxmlNewElement(parent, name);
  if (!e) return;
  char buf[16];
  int values[4] = {x, y, w, h};
  const char *keys[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; i++) {
    snprintf(buf, sizeof buf, "%d", values[i]);
    mxmlElementSetAttr(e, keys[i], buf);
  }
  for (int i = 0; i < countLC; i++) {
    if (!arrLC[i]) continue;
    mxml_node_t *cs = mxmlNewElement(e, "CS");
    if (!cs) return;
    snprintf(buf, sizeof buf, "%d", arrLC[i]->tag);
    mxmlElementSetAttr(cs, "id", buf);
    char *text = arrLC[i]->ToString();
    mxmlElementSetAttr(cs, "v", text ? text : "");
    free(text);
  }
}
