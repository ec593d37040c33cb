// NMEA context defaults and the CNmea settings element.
#include "gps/nmeaconf.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "gps/cport.h"

// Fills the NMEA context with start values, then reads and writes its settings as direct child
// elements of one parent, one key per element. Defaults go in first, because loading overwrites
// only what it finds or has a fallback for, and many keys keep their earlier value when absent or
// out of range. Loading and saving both finish with the port list, which the port manager handles
// in a child of its own. Flag word, stop flag and refused count are shared between threads and go
// through atomic accessors; the other settings are plain fields.
int nmeaConfSetDefaults(nmea_conf_st *conf) {
  if (!conf) return RC_BAD_ARGUMENT;
  conf->NF = 1;
  conf->ticks_per_sec = 5;
  conf->DU = 2;
  conf->LU = 1;
  conf->HU = 0;
  conf->PU = 2;
  conf->SU = 3;
  conf->CU = 1;
  conf->CMU = 1;
  conf->TU = 1;
  conf->LAF = 0;
  conf->LARD = 30.0;
  conf->LARU = 1;
  conf->LXTD = 0.0;
  conf->LXTU = 1;
  conf->LAND = 0.0;
  conf->LANU = 5;
  conf->LDPU = 2;
  conf->LDMU = 5;
  conf->LCPU = 1;
  conf->LCPT = 600;
  conf->LCPIMMSI = 0xFFFFFFFFu;
  conf->DLVC = 4;
  conf->DLVH = 0;
  conf->DLVW = 0;
  return 0;
}

// Replaces the whole word, so a caller changing one flag must combine it with the current value
// first.
void nmeaSetNF(nmea_conf_st *conf, int32_t nf) { __atomic_store_n(&conf->NF, nf, __ATOMIC_RELAXED); }
// Acquire pairs with the release in nmeaSetStop: a thread that sees the new value also sees what
// the setter wrote before it.
int32_t nmeaGetStop(const nmea_conf_st *conf) { return __atomic_load_n(&conf->stop, __ATOMIC_ACQUIRE); }
void nmeaSetStop(nmea_conf_st *conf, int32_t stop) { __atomic_store_n(&conf->stop, stop, __ATOMIC_RELEASE); }
int32_t nmeaGetRefused(const nmea_conf_st *conf) {
  return __atomic_load_n(&conf->refused, __ATOMIC_RELAXED);
}

// The direct child element of that name, or null.
static mxml_node_t *int_child(mxml_node_t *parent, const char *name) {
  // Looks at direct children only, so an equal name deeper in the tree is not found; of duplicates
  // the first wins.
  for (mxml_node_t *n = mxmlGetFirstChild(parent); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    const char *e = mxmlGetElement(n);
    if (e && strcmp(e, name) == 0) return n;
  }
  return nullptr;
}

// The attribute of the named direct child, or null.
static const char *int_attr(mxml_node_t *parent, const char *name, const char *attr) {
  mxml_node_t *n = int_child(parent, name);
  return n ? mxmlElementGetAttr(n, attr) : nullptr;
}

// Integer key: taken when within lo..hi; a missing element gives def (or leaves the field when
// keep is set), a value out of range leaves the field.
static void int_load_int(mxml_node_t *p, const char *key, int32_t *field, int lo, int hi, int def,
                         bool keep) {
  // A missing element and a missing attribute both arrive here as null and are treated alike.
  const char *v = int_attr(p, key, "value");
  if (!v) {
    if (!keep) *field = def;
    return;
  }
  // Text without digits reads as 0, which DLVC (0..6) accepts and DU (1..2) rejects. The range is
  // tested before narrowing to 32 bits.
  long n = strtol(v, nullptr, 10);
  if (n >= lo && n <= hi) *field = (int32_t)n;
}

// Real key: taken when at least lo (or any with any set); missing or out of range: unchanged.
static void int_load_real(mxml_node_t *p, const char *key, const char *attr, double *field,
                          double lo, double hi) {
  const char *v = int_attr(p, key, attr);
  if (!v) return;
  double d = strtod(v, nullptr);
  if (d != d) return;
  if (d >= lo && d <= hi) *field = d;
}

int nmeaLoadConfig(mxml_node_t *p, comm_mgr_st *mgr, nmea_conf_st *conf) {
  if (!p || !mgr || !conf) return RC_BAD_ARGUMENT;
  // A finite upper bound, so that an infinite value fails the range test.
  const double big = 1e300;
  const char *v = int_attr(p, "NF", "value");
  // The mask keeps the console flag, 0x100000, from being set by a file: 0x100001 becomes 0x1.
  if (v) nmeaSetNF(conf, (int32_t)(strtol(v, nullptr, 10) & 0xFFFF));
  int_load_int(p, "DLVC", &conf->DLVC, 0, 6, 0, true);
  int_load_int(p, "DLVH", &conf->DLVH, 0, 6, 0, true);
  int_load_int(p, "DLVW", &conf->DLVW, 0, 6, 0, true);
  int_load_int(p, "DU", &conf->DU, 1, 2, 2, false);
  int_load_int(p, "HU", &conf->HU, 4, 5, 5, false);
  int_load_int(p, "LU", &conf->LU, 1, 4, 1, false);
  int_load_int(p, "PU", &conf->PU, 1, 3, 2, false);
  int_load_int(p, "SU", &conf->SU, 1, 4, 3, false);
  int_load_int(p, "CU", &conf->CU, 1, 2, 2, false);
  int_load_int(p, "CMU", &conf->CMU, 1, 2, 1, false);
  int_load_int(p, "TU", &conf->TU, 1, 2, 1, false);
  v = int_attr(p, "LAF", "value");
  if (v) conf->LAF = (int32_t)(strtol(v, nullptr, 10) & 0xFFF);
  int_load_int(p, "LANU", &conf->LANU, 4, 5, 5, false);
  int_load_real(p, "LAND", "value", &conf->LAND, 0, big);
  // The marker -1000 lies outside both ranges, so reading it leaves the coordinate as it was. Each
  // coordinate is checked separately.
  int_load_real(p, "LANLL", "x", &conf->anchor_lon, -180, 180);
  int_load_real(p, "LANLL", "y", &conf->anchor_lat, -90, 90);
  int_load_int(p, "LARU", &conf->LARU, 1, 5, 1, false);
  int_load_real(p, "LARD", "value", &conf->LARD, 0, big);
  int_load_int(p, "LXTU", &conf->LXTU, 1, 5, 1, false);
  int_load_real(p, "LXTD", "value", &conf->LXTD, 0, big);
  int_load_int(p, "LDPU", &conf->LDPU, 1, 2, 2, false);
  int_load_real(p, "LDPDR", "value", &conf->LDPDR, 0, big);
  int_load_real(p, "LDPSO", "value", &conf->LDPSO, -big, big);
  int_load_real(p, "LDPAL", "value", &conf->LDPAL, 0, big);
  int_load_int(p, "LCPU", &conf->LCPU, 1, 5, 1, false);
  int_load_real(p, "LCPD", "value", &conf->LCPD, 0, big);
  int_load_int(p, "LCPT", &conf->LCPT, 0, 0x7FFFFFFF, 0, true);
  v = int_attr(p, "LCPIMMSI", "value");
  // Read as unsigned because the default, 4294967295, does not fit a signed 32-bit field.
  if (v) conf->LCPIMMSI = (uint32_t)strtoul(v, nullptr, 10);
  int_load_int(p, "LDMU", &conf->LDMU, 4, 5, 5, false);
  int_load_real(p, "LDM", "b", &conf->dim_bow, 0, 1000);
  int_load_real(p, "LDM", "s", &conf->dim_stern, 0, 1000);
  int_load_real(p, "LDM", "l", &conf->dim_port, 0, 1000);
  int_load_real(p, "LDM", "r", &conf->dim_stbd, 0, 1000);
  // Without a port list the settings read so far stand and the manager is not touched.
  mxml_node_t *pm = int_child(p, "CPortManager");
  if (!pm) return 0;
  return commMgrLoad(pm, mgr, conf);
}

// Appends an element with the attribute "value"; null when it cannot be made.
static mxml_node_t *int_save(mxml_node_t *p, const char *key, const char *attr, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Returns the element so that the caller can add further attributes, as LANLL and LDM need.
// Mini-XML copies the attribute text, so the local buffer may go out of scope.
static mxml_node_t *int_save(mxml_node_t *p, const char *key, const char *attr, const char *fmt, ...) {
  mxml_node_t *e = mxmlNewElement(p, key);
  if (!e) return nullptr;
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  mxmlElementSetAttr(e, attr, buf);
  return e;
}

int nmeaSaveConfig(mxml_node_t *p, comm_mgr_st *mgr, nmea_conf_st *conf) {
  if (!p || !mgr || !conf) return RC_BAD_ARGUMENT;
// Both macros return from the enclosing function on failure, so they work only inside it.
#define SAVE_I(k, val) \
  if (!int_save(p, k, "value", "%d", (int)(val))) return RC_NO_MEMORY
// Four decimals limit what survives a save: 30.0 is written as 30.0000, but 0.00004 as 0.0000.
#define SAVE_R(k, val) \
  if (!int_save(p, k, "value", "%.4f", (double)(val))) return RC_NO_MEMORY
  SAVE_I("NF", nmeaGetNF(conf) & 0xFFFF);
  SAVE_I("DLVC", conf->DLVC);
  SAVE_I("DLVH", conf->DLVH);
  SAVE_I("DLVW", conf->DLVW);
  SAVE_I("DU", conf->DU);
  SAVE_I("HU", conf->HU);
  SAVE_I("LU", conf->LU);
  SAVE_I("PU", conf->PU);
  SAVE_I("SU", conf->SU);
  SAVE_I("CU", conf->CU);
  SAVE_I("CMU", conf->CMU);
  SAVE_I("TU", conf->TU);
  SAVE_I("LAF", conf->LAF & 0xFFF);
  SAVE_I("LANU", conf->LANU);
  SAVE_R("LAND", conf->LAND);
  // Six decimals of a degree resolve about 0.11 m of latitude, where four would give about 11 m.
  mxml_node_t *ll = int_save(p, "LANLL", "x", "%.6f", conf->anchor_lon);
  if (!ll) return RC_NO_MEMORY;
  char buf[64];
  snprintf(buf, sizeof buf, "%.6f", conf->anchor_lat);
  mxmlElementSetAttr(ll, "y", buf);
  SAVE_I("LARU", conf->LARU);
  SAVE_R("LARD", conf->LARD);
  SAVE_I("LXTU", conf->LXTU);
  SAVE_R("LXTD", conf->LXTD);
  SAVE_I("LDPU", conf->LDPU);
  SAVE_R("LDPDR", conf->LDPDR);
  SAVE_R("LDPSO", conf->LDPSO);
  SAVE_R("LDPAL", conf->LDPAL);
  SAVE_I("LCPU", conf->LCPU);
  SAVE_R("LCPD", conf->LCPD);
  SAVE_I("LCPT", conf->LCPT);
  if (!int_save(p, "LCPIMMSI", "value", "%u", conf->LCPIMMSI)) return RC_NO_MEMORY;
  SAVE_I("LDMU", conf->LDMU);
  mxml_node_t *dm = int_save(p, "LDM", "b", "%.4f", conf->dim_bow);
  if (!dm) return RC_NO_MEMORY;
  snprintf(buf, sizeof buf, "%.4f", conf->dim_stern);
  mxmlElementSetAttr(dm, "s", buf);
  snprintf(buf, sizeof buf, "%.4f", conf->dim_port);
  mxmlElementSetAttr(dm, "l", buf);
  snprintf(buf, sizeof buf, "%.4f", conf->dim_stbd);
  mxmlElementSetAttr(dm, "r", buf);
#undef SAVE_I
#undef SAVE_R
  // Written even when there are no ports to list.
  mxml_node_t *pm = mxmlNewElement(p, "CPortManager");
  if (!pm) return RC_NO_MEMORY;
  return commMgrSave(pm, mgr, conf);
}
