// S-57 object catalogue: loading of the built-in class, attribute and value tables and their lookups.
#include "s57/s57catalog.h"

#include <stdlib.h>
#include <string.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "s57/ogr_feature.h"

namespace s57 {

// Turns text rows into two sparse tables indexed directly by numeric code, then builds one feature
// definition per usable class slot. LoadInfo fills classes, then attributes, then value texts,
// then definitions, and each later step reads what an earlier one stored. Two side arrays list the
// codes in strcmp order of their acronyms, so acronym lookups can halve the range while code
// lookups are plain indexing. The getters hand out pointers into these tables, which stay valid
// only until the next load or the destructor, since both run Clear.
S57ClassRegistrar *pRegistrar = nullptr;

namespace {

// Splits a row at delim; double quotes protect delimiters and are removed. Empty items are kept
// when keepEmpty is set (a trailing delimiter then ends in an empty item). Returns a string list.
char **intSplitRow(const char *row, char delim, bool keepEmpty) {
  // The scratch buffer holds the whole row, so no item can overflow it, and it is reused because
  // CSLAddString stores a copy. With keepEmpty, the row a,"b,c", gives three items: a, then b,c
  // and an empty one. An unclosed quote runs to the end of the row, and without keepEmpty a row of
  // delimiters alone gives a null list.
  char **list = nullptr;
  size_t n = strlen(row);
  char *item = static_cast<char *>(CPLMalloc(n + 1));
  size_t len = 0;
  bool quoted = false;
  for (size_t i = 0;; i++) {
    char c = row[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == 0 || (c == delim && !quoted)) {
      item[len] = 0;
      if (len > 0 || keepEmpty) list = CSLAddString(list, item);
      len = 0;
      if (c == 0) break;
      continue;
    }
    item[len++] = c;
  }
  CPLFree(item);
  return list;
}

// Null becomes an empty string, so callers can store the result and compare it without a null
// check.
char *intDup(const char *s) { return CPLStrdup(s ? s : ""); }

// Sorts the codes, not the entries, so the tables keep their code indexing. Swapping only on a
// strict "greater" leaves equal acronyms in code order and lets the loop end.
void intBubbleSort(int *index, int count, const char *(*acronym)(const void *, int), const void *ctx) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      if (strcmp(acronym(ctx, index[i]), acronym(ctx, index[i + 1])) > 0) {
        int t = index[i];
        index[i] = index[i + 1];
        index[i + 1] = t;
        swapped = true;
      }
    }
  }
}

// Dereferences the slot unchecked, so the index may list only codes whose slot is filled and has
// an acronym.
const char *intClassAcr(const void *ctx, int code) {
  return static_cast<S57ClassInfo *const *>(ctx)[code]->acronym;
}
const char *intAttrAcr(const void *ctx, int code) {
  return static_cast<S57AttrInfo *const *>(ctx)[code]->acronym;
}

// Alias entries come from zeroed memory and leave their texts and lists null, which the free calls
// accept.
void intFreeClass(S57ClassInfo *c) {
  if (!c) return;
  CPLFree(c->description);
  CPLFree(c->acronym);
  CSLDestroy(c->attributes);
  CSLDestroy(c->primitives);
  CPLFree(c);
}

void intFreeAttr(S57AttrInfo *a) {
  if (!a) return;
  CPLFree(a->name);
  CPLFree(a->acronym);
  if (a->values) {
    for (int i = 0; i < a->valueCount; i++) CPLFree(a->values[i].text);
    CPLFree(a->values);
  }
  CPLFree(a);
}

}  // namespace

S57ClassRegistrar::S57ClassRegistrar()
    : papoDefns(nullptr), nDefnCount(0), classes(nullptr), classIndex(nullptr), classIndexCount(0),
      attrs(nullptr), attrIndex(nullptr), attrIndexCount(0) {}

S57ClassRegistrar::~S57ClassRegistrar() { Clear(); }

// Also cleans up after a load that ran out of memory: the tables start zeroed and nDefnCount is
// still 0 then, so partly built state is handled. Definitions are released rather than deleted
// because they are reference counted and features may still hold them. Resetting pointers and
// counts makes a second call harmless.
void S57ClassRegistrar::Clear() {
  if (papoDefns) {
    for (int i = 0; i < nDefnCount; i++)
      if (papoDefns[i]) papoDefns[i]->Release();
  }
  VSIFree(papoDefns);
  papoDefns = nullptr;
  nDefnCount = 0;
  if (classes) {
    for (int i = 0; i < S57_MAX_CLASSES; i++) intFreeClass(classes[i]);
    VSIFree(classes);
  }
  classes = nullptr;
  if (attrs) {
    for (int i = 0; i < S57_MAX_ATTRIBUTES; i++) intFreeAttr(attrs[i]);
    VSIFree(attrs);
  }
  attrs = nullptr;
  VSIFree(classIndex);
  classIndex = nullptr;
  classIndexCount = 0;
  VSIFree(attrIndex);
  attrIndex = nullptr;
  attrIndexCount = 0;
}

int S57ClassRegistrar::LoadInfo(const char *, const char *, int, int options) {
  Clear();
  classes = static_cast<S57ClassInfo **>(VSICalloc(S57_MAX_CLASSES, sizeof(S57ClassInfo *)));
  attrs = static_cast<S57AttrInfo **>(VSICalloc(S57_MAX_ATTRIBUTES, sizeof(S57AttrInfo *)));
  classIndex = static_cast<int *>(VSICalloc(S57_MAX_CLASSES, sizeof(int)));
  attrIndex = static_cast<int *>(VSICalloc(S57_MAX_ATTRIBUTES, sizeof(int)));
  papoDefns = static_cast<OGRFeatureDefn **>(VSICalloc(S57_MAX_CLASSES, sizeof(OGRFeatureDefn *)));
  if (!classes || !attrs || !classIndex || !attrIndex || !papoDefns) {
    Clear();
    return 0;
  }

  for (int r = 0; gpapszS57Classes[r]; r++) {
    char **col = intSplitRow(gpapszS57Classes[r], ',', true);
    int n = CSLCount(col);
    int code = n > 0 ? atoi(col[0]) : -1;
    // An empty first column reads as 0 through atoi; accepted codes run from 0 to 22998.
    if (code < 0 || code >= S57_MAX_CLASSES - 1) {
      CSLDestroy(col);
      continue;
    }
    S57ClassInfo *c = static_cast<S57ClassInfo *>(CPLCalloc(1, sizeof(S57ClassInfo)));
    c->code = code;
    c->alias = -1;
    // An alias row carries its target code in column 2 and gets no acronym, description or lists.
    if (n >= 3 && EQUAL(col[1], "$ALIAS")) {
      c->alias = atoi(col[2]);
      c->flags = 2;
    } else {
      c->flags = 1;
      c->description = intDup(n > 1 ? col[1] : "");
      c->acronym = intDup(n > 2 ? col[2] : "");
      // Columns 3 to 5 are joined into one list in column order, so the division into three is not
      // kept.
      for (int k = 3; k <= 5 && k < n; k++) {
        char **items = intSplitRow(col[k], ';', false);
        for (int j = 0; items && items[j]; j++) c->attributes = CSLAddString(c->attributes, items[j]);
        CSLDestroy(items);
      }
      c->classLetter = n > 6 ? col[6][0] : 0;
      if (n > 7) c->primitives = intSplitRow(col[7], ';', false);
    }
    // A repeated class code replaces the earlier entry; for attributes below, the first row wins
    // instead.
    intFreeClass(classes[code]);
    classes[code] = c;
    CSLDestroy(col);
  }

  // Alias rows have a null acronym, which strcmp could not take, so they must stay out of the
  // index.
  for (int i = 0; i < S57_MAX_CLASSES; i++)
    if (classes[i] && classes[i]->flags == 1 && classes[i]->acronym && classes[i]->acronym[0])
      classIndex[classIndexCount++] = i;
  intBubbleSort(classIndex, classIndexCount, intClassAcr, classes);

  for (int r = 0; gpapszS57attributes[r]; r++) {
    char **col = intSplitRow(gpapszS57attributes[r], ',', true);
    // Columns 0 to 4 are all read below, so shorter rows are dropped.
    if (CSLCount(col) < 5) {
      CSLDestroy(col);
      continue;
    }
    int code = atoi(col[0]);
    if (code < 0 || code >= S57_MAX_ATTRIBUTES || attrs[code]) {
      CSLDestroy(col);
      continue;
    }
    S57AttrInfo *a = static_cast<S57AttrInfo *>(CPLCalloc(1, sizeof(S57AttrInfo)));
    a->alias = -1;
    // In an alias row column 1 is the target code; in other rows it is the name.
    if (col[4][0] == 'A') {
      a->alias = atoi(col[1]);
    } else {
      a->name = intDup(col[1]);
      a->acronym = intDup(col[2]);
      a->type = col[3][0];
    }
    a->attrClass = col[4][0];
    attrs[code] = a;
    CSLDestroy(col);
  }

  for (int i = 0; i < S57_MAX_ATTRIBUTES; i++)
    if (attrs[i] && attrs[i]->acronym && attrs[i]->acronym[0] && attrs[i]->attrClass != 'A')
      attrIndex[attrIndexCount++] = i;
  intBubbleSort(attrIndex, attrIndexCount, intAttrAcr, attrs);

  // This pass has to follow the sorting above, because FindAttrByAcronym searches attrIndex.
  for (int r = 0; gpapszS57values[r]; r++) {
    char **tok = intSplitRow(gpapszS57values[r], ';', true);
    int n = CSLCount(tok);
    int code = n > 1 ? FindAttrByAcronym(tok[0]) : -1;
    if (code >= 0) {
      S57AttrInfo *a = attrs[code];
      if (a->values) {
        for (int i = 0; i < a->valueCount; i++) CPLFree(a->values[i].text);
        CPLFree(a->values);
      }
      // Token positions serve as value numbers: a row X;a;b has n = 3, so value 1 is a, value 2 is
      // b, and value 3 is out of range. Empty tokens are kept so that later numbers do not shift.
      a->values = static_cast<S57ValueText *>(CPLCalloc(n, sizeof(S57ValueText)));
      for (int i = 1; i < n; i++) {
        a->values[i].text = intDup(tok[i]);
        a->values[i].length = static_cast<int>(strlen(tok[i]));
      }
      a->valueCount = n;
    }
    CSLDestroy(tok);
  }

  // Definitions come last because their maker is given this registrar and needs its class entries.
  // Slots without a class row stay null.
  nDefnCount = S57_MAX_CLASSES;
  papoDefns[0] = S57GenerateDSIDFeatureDefn();
  for (int c = 1; c < S57_MAX_CLASSES; c++) papoDefns[c] = S57GenerateObjectClassDefn(this, c, options);
  return 1;
}

const S57ClassInfo *S57ClassRegistrar::GetClassInfo(int code) const {
  if (!classes || code < 0 || code >= S57_MAX_CLASSES) return nullptr;
  return classes[code];
}

const S57AttrInfo *S57ClassRegistrar::GetAttrInfo(int attr) const {
  if (!attrs || attr < 0 || attr >= S57_MAX_ATTRIBUTES) return nullptr;
  return attrs[attr];
}

// The index is halved by strcmp, the same order it was sorted in; the result is the code stored
// there, not the position. Before a load it gives -1.
int S57ClassRegistrar::GetOBJL(const char *acronym) const {
  if (!acronym || !classIndex) return -1;
  int lo = 0, hi = classIndexCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = strcmp(acronym, classes[classIndex[mid]]->acronym);
    if (cmp == 0) return classIndex[mid];
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

int S57ClassRegistrar::FindAttrByAcronym(const char *acronym) const {
  if (!acronym || !attrIndex) return -1;
  int lo = 0, hi = attrIndexCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = strcmp(acronym, attrs[attrIndex[mid]]->acronym);
    if (cmp == 0) return attrIndex[mid];
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

int S57ClassRegistrar::IsClass(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c && c->flags == 1;
}

int S57ClassRegistrar::IsAlias(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c && c->flags == 2;
}

// Gives one step only: the target is not checked to be a class itself.
int S57ClassRegistrar::GetAlias(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c && c->flags == 2 ? c->alias : -1;
}

// Null also for an alias row, not just for an empty slot.
const char *S57ClassRegistrar::GetDescription(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c ? c->description : nullptr;
}

const char *S57ClassRegistrar::GetAcronym(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c ? c->acronym : nullptr;
}

// The list still belongs to the catalogue, so callers must not free or change it.
char **S57ClassRegistrar::GetAttributeList(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c ? c->attributes : nullptr;
}

char **S57ClassRegistrar::GetPrimitives(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c ? c->primitives : nullptr;
}

char S57ClassRegistrar::GetClassCode(int code) const {
  const S57ClassInfo *c = GetClassInfo(code);
  return c ? c->classLetter : 0;
}

// Value 0 is refused because element 0 has no text. On a null return *length is left untouched,
// while an empty token gives an empty string with length 0.
const char *S57ClassRegistrar::AttrGetValue(int attr, int value, int *length) const {
  const S57AttrInfo *a = GetAttrInfo(attr);
  if (!a || !a->values || value < 1 || value >= a->valueCount) return nullptr;
  if (length) *length = a->values[value].length;
  return a->values[value].text;
}

}  // namespace s57
