// The AIS list's cells, colours, comparisons and detail HTML; no window.
#include "uirules/aisrows.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/conf.h"
#include "base/cpa.h"
#include "base/gtime.h"
#include "base/sort.h"
#include "base/units.h"
#include "ship/aistable.h"

namespace {

// Turns AIS entries into what a list window shows: cell texts, row colours, the sort order and an
// HTML page about one ship. Columns 0 to 6 are MMSI, name, length, distance, bearing, CPA and
// TCPA, and AisCellText, cmpAsc and numKey must agree on these numbers. Sorting rearranges an
// array of row indexes and leaves the entries where they are. AisInfoLink builds the link placed
// in the page, and AisLinkAllowed accepts only links of that form.
const char kDeg[] = "\xc2\xb0";

// Validity bits of a chart-side target.
const uint32_t kStatic = 0x1, kPos = 0x2, kSog = 0x4, kCog = 0x8, kHdg = 0x10;

std::string distText(int unit, double metres) {
  char buf[64];
  // Leaves an empty text should the conversion write nothing.
  buf[0] = 0;
  Dist2String(buf, sizeof buf, unit, 0, metres);
  return buf;
}

// A unit of zero counts as not set, like missing settings, and gives the default.
int lengthUnit(const conf_st *conf) { return conf && conf->height_unit ? conf->height_unit : 4; }
int distanceUnit(const conf_st *conf) { return conf && conf->distance_unit ? conf->distance_unit : 1; }

// Rounds before wrapping, so 360 never appears: 359.6 becomes 360 and then 0. The remainder of a
// negative number is negative, so -0.6 rounds to -1 and becomes 359. The value must be finite and
// fit an int.
int wrapDeg(double v) {
  int d = (int)floor(v + 0.5) % 360;
  return d < 0 ? d + 360 : d;
}

// An entry without a CPA gets a very large key, which puts it behind the usual distances in
// ascending order.
double cpaKey(const ais_entry_st *e) { return (e->flags & AIS_E_CPA) ? e->cpa : 10000000.0; }
// Zero gets a key just below that of entries without a CPA. Times of 120 and 0 and a missing one
// thus sort as 120, 9999999, 10000000.
double tcpaKey(const ais_entry_st *e) {
  if (!(e->flags & AIS_E_CPA)) return 10000000.0;
  return e->tcpa == 0 ? 9999999.0 : (double)e->tcpa;
}

struct sort_ctx {
  const ais_entry_st *entries;
  int column;
};

// The sorted items are row indexes, so each is looked up in entries before the comparison.
int cmpAsc(const void *a, const void *b, void *context) {
  sort_ctx *c = (sort_ctx *)context;
  const ais_entry_st *x = &c->entries[*(const int32_t *)a], *y = &c->entries[*(const int32_t *)b];
  double vx = 0, vy = 0;
  switch (c->column) {
    case 0:
      // Compared rather than subtracted, since the difference of two unsigned numbers may not fit
      // the int result.
      return x->mmsi < y->mmsi ? -1 : x->mmsi > y->mmsi ? 1 : 0;
    case 1: {
      // Bounded by the field size, because a name that fills the field has no terminating zero.
      int r = strncmp(x->name, y->name, sizeof x->name);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case 2: vx = x->length, vy = y->length; break;
    case 3: vx = x->distance, vy = y->distance; break;
    case 4: vx = x->bearing, vy = y->bearing; break;
    case 5: vx = cpaKey(x), vy = cpaKey(y); break;
    case 6: vx = tcpaKey(x), vy = tcpaKey(y); break;
    default: return 0;
  }
  return vx < vy ? -1 : vx > vy ? 1 : 0;
}
// Swapping the arguments reverses the order while equal rows still compare as 0.
int cmpDesc(const void *a, const void *b, void *context) { return cmpAsc(b, a, context); }

// The number a row sorts by in a numeric column.
double numKey(const ais_entry_st *e, int column) {
  // Column 1 holds text and must not come here; AisSortRows keeps it out. A double holds a 32-bit
  // MMSI exactly.
  switch (column) {
    case 0: return (double)e->mmsi;
    case 2: return e->length;
    case 3: return e->distance;
    case 4: return e->bearing;
    case 5: return cpaKey(e);
    default: return tcpaKey(e);
  }
}

// Pairs a key with its row index, so that sorting by key carries the index along.
struct row_key {
  double key;
  int32_t row;
};

// One row of the detail table.
void row(std::string *out, int *n, const char *tint, const char *plain, const std::string &content) {
  // Even rows are tinted and odd ones plain, counted by n, which the caller also uses to fill up
  // the table. Only the short head goes through the fixed buffer; the content is added as it is
  // and must already be HTML.
  char head[64];
  snprintf(head, sizeof head, "<tr><td bgcolor=\"%s\">\n", (*n % 2 == 0) ? tint : plain);
  *out += head;
  *out += content;
  *out += "</td></tr>\n";
  (*n)++;
}

bool httpSite(const char *site) {
  // Quotes, angle brackets and blanks are refused because the address is later put into an href
  // attribute without escaping. The character at index 7 is read only after a prefix of at least
  // seven characters has matched.
  return site && (strncmp(site, "http://", 7) == 0 || strncmp(site, "https://", 8) == 0) && site[7] &&
         !strpbrk(site, "\"<> \t\r\n");
}

}  // namespace

std::string AisTcpaText(int32_t s) {
  char buf[32];
  if (s == 0) return "Now";
  // From ten minutes on the seconds are dropped: 599 gives "09m:59s", 754 gives "12m".
  if (s >= 600) snprintf(buf, sizeof buf, "%02dm", s / 60);
  else snprintf(buf, sizeof buf, "%02dm:%02ds", s / 60, s % 60);
  return buf;
}

std::string AisCellText(const conf_st *conf, const ais_entry_st *e, int column, double magvar) {
  if (!e) return "";
  char buf[64];
  switch (column) {
    case 0:
      snprintf(buf, sizeof buf, "%09u", e->mmsi);
      return buf;
    case 1: {
      // The name may fill its field without a terminating zero, so its length is measured within
      // the field.
      size_t n = strnlen(e->name, sizeof e->name);
      return std::string(e->name, n);
    }
    case 2:
      return (e->flags & AIS_E_LENGTH) ? distText(lengthUnit(conf), e->length) : "";
    case 3:
      return (e->flags & AIS_E_BRG) ? distText(distanceUnit(conf), e->distance) : "";
    case 4: {
      if (!(e->flags & AIS_E_BRG)) return "";
      bool mag = conf && conf->course_unit == 2;
      double b = e->bearing;
      if (mag && isfinite(magvar)) {
        // The variation is added and the sum brought back into 0 to 360. A bearing of 350 with 15
        // gives 365, shown as 005; 5 with -10 gives -5, and as fmod keeps the sign, 360 is added
        // to make 355.
        b += magvar;
        b = fmod(b, 360.0);
        if (b < 0) b += 360.0;
      }
      snprintf(buf, sizeof buf, "%03d%s%c", wrapDeg(b), kDeg, mag ? 'M' : 'T');
      return buf;
    }
    case 5:
      return (e->flags & AIS_E_CPA) ? distText(distanceUnit(conf), e->cpa) : "";
    case 6:
      return (e->flags & AIS_E_CPA) ? AisTcpaText(e->tcpa) : "";
    default:
      return "";
  }
}

int AisRowColour(const ais_entry_st *e) {
  if (!e) return AIS_ROW_PLAIN;
  // The limit flag is tested first, so an entry that is also ignored still shows red.
  if (e->flags & AIS_E_LIMIT) return AIS_ROW_RED;
  if (e->flags & AIS_E_IGNORED) return AIS_ROW_BLUE;
  return AIS_ROW_PLAIN;
}

// A new column starts ascending; choosing the same one again flips the direction unless keep is
// set. An invalid column leaves the state alone.
void AisSortChoose(ais_sort_st *state, int column, bool keep) {
  if (!state || column == -1 || column < 0 || column >= AIS_COLUMNS) return;
  if (column != state->column) {
    state->column = column;
    state->desc = 0;
  } else if (!keep) {
    state->desc = !state->desc;
  }
}

int AisSortRows(const ais_entry_st *entries, int32_t *rows, int n, const ais_sort_st *state) {
  if (!entries || !rows || !state || n < 0) return -1;
  if (n < 2) return 0;
  int column = state->column;
  // The number columns take the keyed path; the name column and unknown numbers go to the
  // comparison sort at the end.
  if (column == 0 || (column >= 2 && column < AIS_COLUMNS)) {
    // The keys read once into an array sorted as the comparison would sort the rows; a key that
    // is not a number orders by no rule, and the rows then go the comparison's way.
    row_key *keys = (row_key *)malloc((size_t)n * sizeof *keys);
    if (!keys) return -1;
    bool numbers = true;
    for (int i = 0; i < n && numbers; i++) {
      // Each value in rows must be a valid index into entries; nothing here checks it.
      keys[i] = {numKey(&entries[rows[i]], column), rows[i]};
      numbers = !isnan(keys[i].key);
    }
    if (numbers) {
      // Descending order swaps the operands instead of reversing the result, so rows with equal
      // keys keep their earlier order in both directions.
      if (state->desc)
        std::stable_sort(keys, keys + n, [](const row_key &a, const row_key &b) { return b.key < a.key; });
      else
        std::stable_sort(keys, keys + n, [](const row_key &a, const row_key &b) { return a.key < b.key; });
      // Written back only after a complete keyed sort, so the fallback below starts from the rows
      // as they were passed in.
      for (int i = 0; i < n; i++) rows[i] = keys[i].row;
    }
    free(keys);
    if (numbers) return 0;
  }
  sort_ctx c = {entries, column};
  return misc_mergesort(rows, (size_t)n, sizeof(int32_t), state->desc ? cmpDesc : cmpAsc, &c) == 0 ? 0 : -1;
}

std::string AisHtmlEscape(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; p++) {
    // Each source character is replaced once, so the "&" of an entity just written is not escaped
    // again.
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string AisInfoLink(const char *site, uint32_t mmsi) {
  if (!httpSite(site)) return "";
  std::string s = site;
  while (!s.empty() && s.back() == '/') s.pop_back();
  char tail[64];
  // The number is padded to nine digits, so 2345678 ends the link as 002345678. Trailing slashes
  // were cut from the site, leaving a single one at the join.
  snprintf(tail, sizeof tail, "/ais/showallphotos.aspx?mmsi=%09u", mmsi);
  return s + tail;
}

bool AisLinkAllowed(const char *site, const char *href) {
  if (!href) return false;
  // A link built for number 0 ends in nine zeros; cutting them leaves the prefix that a valid link
  // must share.
  std::string base = AisInfoLink(site, 0);
  if (base.empty()) return false;
  base.resize(base.size() - 9);  // without the nine digits
  size_t n = strlen(href);
  // The exact length leaves room for nine characters after the prefix, and the loop below requires
  // them to be digits, so extra parameters or a longer path are refused.
  if (n != base.size() + 9 || strncmp(href, base.c_str(), base.size()) != 0) return false;
  for (size_t i = base.size(); i < n; i++)
    if (href[i] < '0' || href[i] > '9') return false;
  return true;
}

std::string AisDetailHtml(const conf_st *conf, const ais_ship_st *t, const char *site) {
  if (!t) return "<body></body>";
  bool night = conf && conf->palette_index == 1;
  const char *tint = night ? "#8899cc" : "#ddeeff", *plain = night ? "#aaaaaa" : "#ffffff";
  std::string out = "<html><body border=\"0\"><font face=\"Arial\">\n";
  out += "<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"3\">\n";
  // Counts the rows written. Static data and a position give eight rows, so the loop near the end
  // adds one blank row; with neither there are three, and it adds six. The table thus has nine
  // rows.
  int n = 0;
  char buf[512];
  bool st = t->valid & kStatic;
  if (st) {
    size_t len = strnlen(t->name, sizeof t->name);
    row(&out, &n, tint, plain, "Name: <b>\"" + AisHtmlEscape(std::string(t->name, len).c_str()) + "\"</b>\n");
  }
  snprintf(buf, sizeof buf, "%09u", t->mmsi);
  std::string link = AisInfoLink(site, t->mmsi);
  std::string m = "MMSI: ";
  if (!link.empty()) m += "<a href=\"" + link + "\"><b>" + buf + "</b></a>";
  else m += std::string("<b>") + buf + "</b>";
  // The range test guards the index into isoCountries; a country outside it is left out. buf can
  // be reused here because the MMSI digits have already been copied into m.
  if (t->country >= 1 && t->country <= 245) {
    snprintf(buf, sizeof buf, "&nbsp;&nbsp;Country: <b>%s</b>", AisHtmlEscape(isoCountries[t->country].name).c_str());
    m += buf;
  }
  row(&out, &n, tint, plain, m + "\n");
  if (st) {
    snprintf(buf, sizeof buf, "Type: %s\n", aisType2Str(t->shiptype));
    row(&out, &n, tint, plain, buf);
    snprintf(buf, sizeof buf, "Status: %s\n", aisStatus2Str(t->status));
    row(&out, &n, tint, plain, buf);
    // Length is bow plus stern and beam is port plus starboard, so 120 and 30 give a length of
    // 150. A sum of zero means no dimensions and shows N/A.
    double len = (double)t->to_bow + (double)t->to_stern, beam = (double)t->to_port + (double)t->to_starboard;
    std::string l = len != 0 ? distText(lengthUnit(conf), len) : "N/A";
    std::string b = beam != 0 ? distText(lengthUnit(conf), beam) : "N/A";
    row(&out, &n, tint, plain, "Length: <b>" + l + "</b>&nbsp;&nbsp;Beam: <b>" + b + "</b>\n");
  }
  char tbuf[128];
  // An empty buffer stands for no report time and turns into N/A below.
  tbuf[0] = 0;
  if (t->report_time)
    Time2String(tbuf, sizeof tbuf, 4, (time_t)t->report_time, conf ? conf->time_zone : 0, 0,
                conf && conf->clock_unit == 1 ? 1 : 0, 1);
  row(&out, &n, tint, plain, std::string("Last Update: <b>") + (tbuf[0] ? tbuf : "N/A") + "</b>\n");
  // A position needs its validity bit, finite numbers and a latitude above -999; otherwise the
  // whole row is left out.
  if ((t->valid & kPos) && isfinite(t->lat) && isfinite(t->lon) && t->lat > -999) {
    char la[32] = "", lo[32] = "";
    int style = conf && conf->position_format ? conf->position_format : 2;
    Lat2String(la, sizeof la, style, kDeg, 0, t->lat);
    Long2String(lo, sizeof lo, style, kDeg, 0, t->lon);
    row(&out, &n, tint, plain, std::string("Lat: <b>") + la + "</b>&nbsp;&nbsp;&nbsp;Lon: <b>" + lo + "</b>\n");
  }
  // Each value stays N/A unless its own validity bit is set, so a ship can show a speed without a
  // heading.
  std::string sog = "N/A", cog = "N/A", hdg = "N/A";
  if (t->valid & kSog) {
    buf[0] = 0;
    Speed2String(buf, sizeof buf, conf && conf->speed_unit ? conf->speed_unit : 3, 0, t->sog);
    sog = buf;
  }
  if ((t->valid & kCog) && isfinite(t->cog)) {
    snprintf(buf, sizeof buf, "%03d%sT", wrapDeg(t->cog), kDeg);
    cog = buf;
  }
  if ((t->valid & kHdg) && isfinite(t->heading)) {
    snprintf(buf, sizeof buf, "%03d%sT", wrapDeg(t->heading), kDeg);
    hdg = buf;
  }
  row(&out, &n, tint, plain,
      "SOG: <b>" + sog + "</b>&nbsp;&nbsp;&nbsp;COG: <b>" + cog + "</b>&nbsp;&nbsp;&nbsp;HDG: <b>" + hdg + "</b>\n");
  while (n < 9) row(&out, &n, tint, plain, "&nbsp;");
  out += "</table></font></html></body>\n";
  return out;
}
