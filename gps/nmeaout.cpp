// NMEA output sentences from the own-ship state.
#include "gps/nmeaout.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/emq.h"
#include "base/log.h"
#include "base/rc.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/nmead.h"
#include "gps/ship.h"

// Turns the followed route and uploaded waypoints into finished NMEA sentences and posts them to
// oneQueue, from where the processing loop writes them to the ports. nmeaOut decides when a step
// is due, sends a few uploaded waypoints and hands over to nmeaNavCalc, which sends the autopilot
// data and then alternates between the route list and its waypoints. The route list is kept as
// finished text in the ship record and rebuilt when the route version changes. The sentences read
// names from out_name, so nmeaWptName must have filled it beforehand.
int nmeaWptName(nav_point_st *p, int index) {
  if (!p) return RC_BAD_ARGUMENT;
  int n = 0;
  // Dropping everything but ASCII letters and digits keeps commas and asterisks out of the
  // sentence fields: "Dock #12-East" becomes "Dock12Ea".
  if (p->name)
    for (const unsigned char *c = (const unsigned char *)p->name; *c && n < 8; c++)
      if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) p->out_name[n++] = (char)*c;
  p->out_name[n] = 0;
  if (n == 0) {
    // The low four bits hold the basic kind; NAV_KIND_MOB lies above them and must not disturb the
    // comparison.
    int k = p->kind & 0xF;
    char tmp[16];
    if (k == NAV_KIND_WPT) snprintf(tmp, sizeof tmp, "WP%03d", p->number);
    else if (k == NAV_KIND_GC) snprintf(tmp, sizeof tmp, "GC%03d", index);
    else snprintf(tmp, sizeof tmp, "RT%03d", p->number);
    // Limits a long number to seven characters, so the eight bytes copied include the terminator:
    // number 123456 gives "WP12345".
    tmp[7] = 0;
    memcpy(p->out_name, tmp, 8);
  }
  return 0;
}

void nmeaPosFields(char *out, size_t size, double lat, double lon) {
  double a = fabs(lat), o = fabs(lon);
  int ad = (int)floor(a), od = (int)floor(o);
  double am = (a - ad) * 60.0, om = (o - od) * 60.0;
  // Minutes that would print as 60.0000 carry into the degrees.
  if (am >= 59.99995) {
    // At 52 degrees, 59.99996 minutes become 53 degrees and 0 minutes.
    am = 0;
    ad++;
  }
  if (om >= 59.99995) {
    om = 0;
    od++;
  }
  snprintf(out, size, "%02d%s%.4f,%c,%03d%s%.4f,%c", ad, am < 10 ? "0" : "", am, lat >= 0 ? 'N' : 'S', od,
           om < 10 ? "0" : "", om, lon >= 0 ? 'E' : 'W');
}

int nmeaFinish(char *out, size_t size, const char *body) {
  size_t n = strlen(body);
  // The five added characters are the asterisk, two checksum digits, CR and LF; the sixth byte is
  // the terminator. The longest body is therefore 77 characters.
  if (n + 5 > NMEA_OUT_MAX || n + 6 > size) return RC_TOO_LARGE;
  unsigned sum = 0;
  // The checksum leaves out the leading "$": for "$AB" it is 0x41 ^ 0x42 = 0x03, giving "$AB*03"
  // and a returned length of 8.
  for (size_t i = 1; i < n; i++) sum ^= (unsigned char)body[i];
  snprintf(out, size, "%s*%02X\r\n", body, sum & 0xFF);
  return (int)n + 5;
}

int nmeaBearingMag(double b, double var) {
  double x = b + var;
  // Reduction comes before rounding, so rounding can still reach 360, which the next line turns
  // into 0: 350 + 15 gives 5, and 359.7 gives 0.
  int r = (int)floor(x - 360.0 * floor(x / 360.0) + 0.5);
  return ((r % 360) + 360) % 360;
}

int nmeaBearingTrue(double b) {
  int r = (int)floor(b + 0.5);
  // The % operator keeps the sign in C++, so 360 is added before the second reduction: -0.6 rounds
  // to -1 and returns 359.
  return ((r % 360) + 360) % 360;
}

void nmeaGenSendEvent(const char *text, int length) {
  if (!text || length < 0 || !oneQueue) return;
  emq_event_st *e = evtGetFree();
  if (!e) return;
  e->length = 0;
  e->source = -1;
  uint32_t need = (uint32_t)length + 1;
  // The event's capacity is a 16-bit field, so text and terminator together must fit in 65535
  // bytes.
  if (need > 0xFFFF) {
    evtReleaseFree(e);
    return;
  }
  if (!e->data || e->capacity < need) {
    // Doubling from 4 gives 128 for a need of 83. A result of 65536 is cut to 65535, which still
    // covers the need checked above.
    uint32_t cap = e->capacity ? e->capacity : 4;
    while (cap < need) cap *= 2;
    if (cap > 0xFFFF) cap = 0xFFFF;
    uint8_t *d = (uint8_t *)realloc(e->data, cap);
    // A failed realloc leaves the old buffer with the event, so the event can go back unchanged.
    if (!d) {
      evtReleaseFree(e);
      return;
    }
    e->data = d;
    e->capacity = (uint16_t)cap;
  }
  memcpy(e->data, text, (size_t)length);
  e->data[length] = 0;
  e->length = (uint16_t)length;
  e->kind = NMEA_EVT_OWN;
  e->options = EMQ_OPT_TEXT;
  evtSendTo(oneQueue, e);
}

// Finishes and posts one body. Never cuts: a body too long is refused and logged.
static int int_send(const char *body) {
  // Larger than the sentence limit plus terminator, so a refusal by nmeaFinish here means the
  // sentence limit was passed, not the buffer's.
  char line[NMEA_OUT_MAX + 8];
  int n = nmeaFinish(line, sizeof line, body);
  if (n < 0) {
    if (__rc_log_mask) rc_log_output(RC_LOG_ERROR, "NMEA output: sentence too long, not sent: %.20s\n", body);
    return n;
  }
  nmeaGenSendEvent(line, n);
  return 0;
}

static void int_wpl(const nav_point_st *p) {
  char pos[64], body[128];
  nmeaPosFields(pos, sizeof pos, p->lat, p->lon);
  snprintf(body, sizeof body, "$ECWPL,%s,%s", pos, p->out_name);
  int_send(body);
}

static bool int_dl(const nav_point_st *p) { return (p->kind & 0xF) == NAV_KIND_DL; }
static bool int_gc(const nav_point_st *p) { return (p->kind & 0xF) == NAV_KIND_GC; }

static int int_digits(int v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    d++;
  }
  return d;
}

// Splits the route's names into RTE lists. Each list holds at most 'budget' characters of
// ",name" entries. Returns the number of lists; with store, also builds them.
static int int_rte_split(const ship_st *s, int budget, char lists[][80], int max_lists) {
  int count = 0, run = 0;
  bool open = false;
  for (int i = 0; i < s->nav_count; i++) {
    const nav_point_st *p = &s->nav_points[i];
    if (int_dl(p)) continue;
    // The entry's length includes its leading comma. With a budget of 60 and eight-character
    // names, six entries take 54 and the seventh opens a new list.
    int len = (int)strlen(p->out_name) + 1;
    if (!open || run + len > budget) {
      count++;
      run = 0;
      open = true;
      if (lists && count <= max_lists) lists[count - 1][0] = 0;
    }
    run += len;
    if (lists && count <= max_lists) {
      strcat(lists[count - 1], ",");
      strcat(lists[count - 1], p->out_name);
    }
  }
  return count;
}

// Rebuilds the stored RTE sentences. 0; RC_NO_MEMORY.
static int int_rte_build(ship_st *s) {
  // The list budget is 60 characters, less where long sentence numbers would
  // otherwise push a sentence past the 82-character limit.
  int total = 0, budget = 60;
  // The header's length depends on the number of lists, which in turn depends on the budget, so
  // both are recomputed until the count settles. One or two digits leave the budget at 60; three
  // digits make an 18-character header and a budget of 59. The last budget is the one that
  // produced total, so the second split fills exactly the lists allocated.
  for (int pass = 0; pass < 4; pass++) {
    int digits = int_digits(total > 0 ? total : 1);
    int header = 7 + digits + 1 + digits + 4;  // "$ECRTE," total "," number ",c,0"
    int b = NMEA_OUT_MAX - 5 - header;
    budget = b < 60 ? b : 60;
    int t = int_rte_split(s, budget, nullptr, 0);
    if (t == total) break;
    total = t;
  }
  char (*lists)[80] = total > 0 ? (char (*)[80])calloc((size_t)total, 80) : nullptr;
  if (total > 0 && !lists) return RC_NO_MEMORY;
  int_rte_split(s, budget, lists, total);
  if (total > s->rte_cap) {
    char **t = (char **)realloc(s->rte_text, (size_t)total * sizeof *t);
    if (!t) {
      free(lists);
      return RC_NO_MEMORY;
    }
    // Null marks a slot without a buffer, both for the loop below and for shipFree. The slots grow
    // with the longest route and are reused by shorter ones.
    for (int i = s->rte_cap; i < total; i++) t[i] = nullptr;
    s->rte_text = t;
    s->rte_cap = total;
  }
  s->rte_count = 0;
  for (int i = 0; i < total; i++) {
    if (!s->rte_text[i]) {
      s->rte_text[i] = (char *)malloc(NMEA_OUT_MAX + 8);
      if (!s->rte_text[i]) {
        free(lists);
        return RC_NO_MEMORY;
      }
    }
    char body[128];
    snprintf(body, sizeof body, "$ECRTE,%d,%d,c,0%s", total, i + 1, lists[i]);
    if (nmeaFinish(s->rte_text[i], NMEA_OUT_MAX + 8, body) < 0) {
      free(lists);
      return RC_TOO_LARGE;
    }
    // Raised after each finished sentence, so a failure further on leaves a count that covers
    // complete sentences only.
    s->rte_count = i + 1;
  }
  free(lists);
  return 0;
}

int nmeaNavCalc(nmea_conf_st *conf) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  int nf = nmeaGetNF(conf);
  if (!(nf & (NMEA_NF_SEND_AP | NMEA_NF_SEND_RTE))) return RC_NOT_FOUND;
  if (!s->nav_points || s->nav_count < 1 || s->nav_active < 0 || s->nav_active >= s->nav_count) return RC_NOT_FOUND;
  if (!shipItemFresh(s, SHIP_I_POS) || !shipItemFresh(s, SHIP_I_XTE) || !shipItemFresh(s, SHIP_I_BTN))
    return RC_NOT_FOUND;
  bool fixed = (nf & NMEA_NF_RTE_FIXED) != 0;
  // With this set, intermediate points of kind NAV_KIND_GC count as destinations of their own for
  // the name and for arrival.
  bool all = !fixed && (nf & NMEA_NF_RTE_GC);
  const nav_point_st *act = &s->nav_points[s->nav_active];
  char dest[64];
  // Three commas keep the four position fields present but empty, so the later fields stay in
  // place.
  if (int_gc(act) || int_dl(act)) snprintf(dest, sizeof dest, ",,,");
  else nmeaPosFields(dest, sizeof dest, act->lat, act->lon);
  double dist = s->dtn / 1852.0;
  double xte = fabs(s->xte) / 1852.0;
  // The sign becomes the steering letter and the magnitude the distance: -185.2 gives 0.10 and R.
  char steer = s->xte >= 0 ? 'L' : 'R';
  double vmg = s->vmg / 1.852;
  int brg_mag = nmeaBearingMag(s->btn, s->variation);
  int brg_true = nmeaBearingTrue(s->btn);
  // Without a previous point there is no leg, so the bearing to the active point stands in for its
  // course.
  double leg = s->nav_prev >= 0 ? s->leg_course : s->btn;
  int leg_mag = nmeaBearingMag(leg, s->variation);
  bool reached = false;
  if (!fixed) reached = (s->flags & SHIP_F_ARRIVED) && (all || (!int_gc(act) && !int_dl(act)));
  const char *name = "WPT000";
  if (!fixed) {
    // Looks ahead to the next point that may be named; when none follows, the route's last point
    // gives the name.
    int i = s->nav_active;
    while (i < s->nav_count && (int_dl(&s->nav_points[i]) || (!all && int_gc(&s->nav_points[i])))) i++;
    name = i < s->nav_count ? s->nav_points[i].out_name : s->nav_points[s->nav_count - 1].out_name;
  }
  // Chooses which of APB's two arrival fields can show A: the perpendicular one when set, else the
  // arrival circle.
  bool perp = (conf->LAF & NMEA_LAF_PERPENDICULAR) != 0;
  if (nf & NMEA_NF_SEND_AP) {
    char body[160];
    snprintf(body, sizeof body, "$ECAPB,A,A,%0.2f,%c,N,%c,%c,%03d,M,%s,%03d,M,%03d,M", xte, steer,
             reached && !perp ? 'A' : 'V', reached && perp ? 'A' : 'V', leg_mag, name, brg_mag, brg_mag);
    if (strlen(body) + 5 > NMEA_OUT_MAX)  // the field's own limit keeps it short
      snprintf(body, sizeof body, "$ECAPB,A,A,%0.2f,%c,N,%c,%c,%03d,M,%s,%03d,M,%03d,M", xte > 9.99 ? 9.99 : xte,
               steer, reached && !perp ? 'A' : 'V', reached && perp ? 'A' : 'V', leg_mag, name, brg_mag, brg_mag);
    int_send(body);
    snprintf(body, sizeof body, "$ECRMB,A,%0.2f,%c,,%s,%s,%0.2f,%03d,%0.2f,%c", xte, steer, name, dest, dist,
             brg_true, vmg, reached ? 'A' : 'V');
    if (strlen(body) + 5 > NMEA_OUT_MAX) {
      // Too long only for extreme values: cross-track error and range take their standard
      // maxima (9.99 and 999.9 nautical miles), then the speed its whole knots.
      double x2 = xte > 9.99 ? 9.99 : xte, d2 = dist > 999.9 ? 999.9 : dist;
      snprintf(body, sizeof body, "$ECRMB,A,%0.2f,%c,,%s,%s,%0.1f,%03d,%0.2f,%c", x2, steer, name, dest, d2,
               brg_true, vmg, reached ? 'A' : 'V');
      if (strlen(body) + 5 > NMEA_OUT_MAX)
        snprintf(body, sizeof body, "$ECRMB,A,%0.2f,%c,,%s,%s,%0.1f,%03d,%0.0f,%c", x2, steer, name, dest, d2,
                 brg_true, vmg, reached ? 'A' : 'V');
    }
    int_send(body);
  }
  if (!s->rte_built || s->rte_version != s->nav_route_id) {
    s->wpl_index = -1;
    int rc = int_rte_build(s);
    if (rc != 0) return rc;
    // Stored after a successful build, so a failed one is tried again at the next output step. The
    // -1 above makes a new route start with its RTE sentences.
    s->rte_version = s->nav_route_id;
    s->rte_built = 1;
  }
  if (nf & NMEA_NF_SEND_RTE) {
    if (s->wpl_index == -1) {
      for (int i = 0; i < s->rte_count; i++) nmeaGenSendEvent(s->rte_text[i], (int)strlen(s->rte_text[i]));
      s->wpl_index = 0;
    } else {
      // Counts points, not sentences, so a skipped point uses up a turn. A ten-point route sends
      // its RTE list, then points 0-3, 4-7 and 8-9 in separate steps, then the list again.
      for (int k = 0; k < 4 && s->wpl_index >= 0; k++) {
        const nav_point_st *p = &s->nav_points[s->wpl_index];
        if (!int_dl(p)) int_wpl(p);
        s->wpl_index++;
        if (s->wpl_index >= s->nav_count) s->wpl_index = -1;
      }
    }
  }
  // The early returns above leave this request set, so nmeaOut does not wait for its period on the
  // next tick.
  s->flags &= ~SHIP_F_OUTPUT;
  return 0;
}

int nmeaOut(nmea_conf_st *conf) {
  if (!conf || !conf->ship || !conf->port_mgr) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  s->out_ticks++;
  if (s->out_ticks < s->out_period && !(s->flags & SHIP_F_OUTPUT)) return 0;
  s->out_ticks = 0;
  // Uploaded waypoints go out whatever the output bits of NF say, at most four in a step. Each
  // pass sends item 0 and then deletes it, so its name must be freed first.
  for (int k = 0; k < 4 && s->wpl_points.count > 0; k++) {
    nav_point_st *w = (nav_point_st *)s->wpl_points.items;
    int_wpl(&w[0]);
    free(w[0].name);
    obj_set_delete(&s->wpl_points, sizeof(nav_point_st), 0);
  }
  return nmeaNavCalc(conf);
}
