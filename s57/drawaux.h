// Attribute reading shared by the vector cell drawers: values by acronym, absent when unset.
#ifndef NAUTIVA_S57_DRAWAUX_H
#define NAUTIVA_S57_DRAWAUX_H

#include <stdlib.h>

#include "s57/ogr_feature.h"

// Field index of the attribute when the object has it set, else -1.
inline int auxAttrIndex(s57::OGRFeature *o, const char *acronym) {
  if (!o || !o->GetDefnRef()) return -1;
  int i = o->GetDefnRef()->GetFieldIndex(acronym);
  return i >= 0 && o->IsFieldSet(i) ? i : -1;
}

// The attribute as a number; false when absent (or an empty text).
inline bool auxAttrDouble(s57::OGRFeature *o, const char *acronym, double *value) {
  int i = auxAttrIndex(o, acronym);
  if (i < 0) return false;
  s57::OGRFieldDefn *d = o->GetFieldDefnRef(i);
  if (d && d->GetType() == s57::OFTString) {
    const char *t = o->GetFieldAsString(i);
    if (!t || !*t) return false;
  }
  *value = o->GetFieldAsDouble(i);
  return true;
}

inline bool auxAttrInt(s57::OGRFeature *o, const char *acronym, int *value) {
  double v;
  if (!auxAttrDouble(o, acronym, &v)) return false;
  *value = (int)v;
  return true;
}

// The values of a list attribute (integer list, string list, or a comma-separated text) into
// values, at most max of them; returns how many (0 when absent).
inline int auxAttrList(s57::OGRFeature *o, const char *acronym, int *values, int max) {
  int i = auxAttrIndex(o, acronym);
  if (i < 0 || max <= 0) return 0;
  s57::OGRFieldDefn *d = o->GetFieldDefnRef(i);
  int n = 0;
  switch (d ? d->GetType() : s57::OFTString) {
    case s57::OFTIntegerList: {
      int count = 0;
      const int *l = o->GetFieldAsIntegerList(i, &count);
      for (int k = 0; l && k < count && n < max; k++) values[n++] = l[k];
      break;
    }
    case s57::OFTStringList: {
      char **l = o->GetFieldAsStringList(i);
      for (int k = 0; l && l[k] && n < max; k++) values[n++] = atoi(l[k]);
      break;
    }
    case s57::OFTInteger:
    case s57::OFTReal:
      values[n++] = o->GetFieldAsInteger(i);
      break;
    default: {
      const char *t = o->GetFieldAsString(i);
      while (t && *t && n < max) {
        char *end = nullptr;
        long v = strtol(t, &end, 10);
        if (end == t) break;
        values[n++] = (int)v;
        t = end;
        while (*t == ',' || *t == ' ') t++;
      }
      break;
    }
  }
  return n;
}

#endif
