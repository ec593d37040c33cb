// Tide day table: one HTML block per day with the date, daylight-saving note, sun and moon times and the day's tides or currents.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/gtime.h"
#include "base/misc.h"
#include "base/units.h"
#include "tides/sky.h"
#include "tides/tidemgr.h"

// Builds the page in two passes over the same days. The first steps through the day boundaries,
// which proves that each one can be computed and gives the end of the span, so that the events can
// be worked out once for all days. The second appends one table row per day to a growing string
// and picks the events out of the current station's list, first sun and moon, then tides or
// currents. A station must already be current in the manager.
#define TDM_HTML_MAX_DAYS 366  // a year of blocks; longer requests are cut

// Writes at most 48 bytes, so buf must hold 48, as the callers' buffers do.
static void time_text(const tide_mgr_st *mgr, const tide_station_st *st, int64_t t, char *buf) {
  Time2String(buf, 48, 3, (time_t)t, mgr->conf->tide_time_zone, st->tz_id, mgr->conf->clock_unit, 0);
}

// Returns a heap string that the caller frees, or null without a manager, configuration, current
// station or positive day count. A request for 400 days gives 366.
char *TDMGetHtml(tide_mgr_st *mgr, int64_t time, int days) {
  if (!mgr || !mgr->conf || days <= 0) return nullptr;
  tide_station_st *st = TDMGetCurrent(mgr);
  if (!st) return nullptr;
  if (days > TDM_HTML_MAX_DAYS) days = TDM_HTML_MAX_DAYS;
  const conf_st *conf = mgr->conf;
  const int mode = conf->tide_time_zone, zone = st->tz_id;
  const time_t s = misc_timeround((time_t)time, 24, 0, 0, mode, zone);
  if (s == GT_TIME_ERROR) return nullptr;
  time_t e = s;
  for (int i = 0; i < days; i++) {
    // Days are stepped by calendar, not by adding 86400 seconds, since a day with a clock change
    // is shorter or longer. A step that fails or does not advance ends the call before anything is
    // allocated.
    const time_t n = misc_nextday(e, nullptr, mode, zone);
    if (n == GT_TIME_ERROR || n <= e) return nullptr;
    e = n;
  }
  if (s >= e) return nullptr;
  const int tide = (st->flags & TD_ST_TIDE) != 0;
  const char *unit;
  if (tide) unit = conf->depth_unit == 1 ? "m" : conf->depth_unit == 2 ? "ft" : "";
  else {
    static const char *const names[5] = {"", "kmh", "mph", "kts", "m/sec"};
    unit = conf->speed_unit >= 1 && conf->speed_unit <= 4 ? names[conf->speed_unit] : "";
  }
  if (TDGetTideEvents(st, s, e) < 0) return nullptr;
  astr32_st b = {};
  misc_asprintf32(&b, "<html>\n<body border=\"0\">\n<font face=\"Arial\">\n<table border=\"0\" width=\"100%%\" cellspacing=\"0\" cellpadding=\"5\">\n");
  time_t d = s;
  for (int i = 0; i < days; i++) {
    const time_t d2 = misc_nextday(d, nullptr, mode, zone);
    misc_asprintf32(&b, "<tr><td bgcolor=\"%s\">\n", i % 2 ? "#aaddff" : "#ffffff");
    struct tm tmv;
    char date[64] = "";
    if (anytime(&d, &tmv, mode, zone)) strftime(date, sizeof date, "%B %d, %Y", &tmv);
    int change = 0;
    misc_isdaylight(d, &change, mode, zone);
    const char *note = change > 0 ? "[Daylight Savings: Forward]" : change < 0 ? "[Daylight Savings: Back]" : "";
    misc_asprintf32(&b, "<b><u>%s</u></b> %s<br>\n", date, note);
    misc_asprintf32(&b, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
    // An empty string means that the event did not occur that day; it prints as "-", or drops the
    // row when its partner is empty too.
    char rise[48] = "", set[48] = "", mrise[48] = "", mset[48] = "";
    int phase = -1, mrise_phase = -1, mset_phase = -1;
    // The day ends before d2, so an event exactly at d2 is left to the next block.
    for (tide_event_st *ev = auxTDGetNextTSEvent(st, d, TD_FILTER_SKY); ev && ev->time < d2;
         ev = auxTDGetNextEvent(st, ev, TD_FILTER_SKY)) {
      if ((ev->type & 0xc00) && ev->moon_phase == 0) continue;
      switch (ev->type) {
        case TD_EV_SUNRISE: time_text(mgr, st, ev->time, rise); break;
        case TD_EV_SUNSET: time_text(mgr, st, ev->time, set); break;
        case TD_EV_MOONRISE: time_text(mgr, st, ev->time, mrise), mrise_phase = ev->moon_phase; break;
        case TD_EV_MOONSET: time_text(mgr, st, ev->time, mset), mset_phase = ev->moon_phase; break;
      }
    }
    // Moonrise has priority for the phase; moonset supplies it on days without a moonrise.
    phase = mrise_phase >= 0 ? mrise_phase : mset_phase;
    if (*rise || *set)
      misc_asprintf32(&b, "<tr><td>Sunrise:</td><td>&nbsp;%s</td><td>&nbsp;&nbsp;Sunset:</td><td>&nbsp;%s</td><td>&nbsp;&nbsp;</td></tr>\n",
                      *rise ? rise : "-", *set ? set : "-");
    if (*mrise || *mset)
      misc_asprintf32(&b, "<tr><td>Moonrise:</td><td>&nbsp;%s</td><td>&nbsp;&nbsp;Moonset:</td><td>&nbsp;%s</td><td>&nbsp;&nbsp;Phase: %s</td></tr>\n",
                      *mrise ? mrise : "-", *mset ? mset : "-", SKYMoonPhase2Str(phase));
    misc_asprintf32(&b, "</table>\n");
    misc_asprintf32(&b, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
    for (tide_event_st *ev = auxTDGetNextTSEvent(st, d, TD_FILTER_NOSKY); ev && ev->time < d2;
         ev = auxTDGetNextEvent(st, ev, TD_FILTER_NOSKY)) {
      const int t = ev->type;
      const int extremum = t == TD_EV_HIGH || t == TD_EV_LOW;
      // Slack water is listed for currents only; at a tide station just highs and lows pass.
      const int slack = !tide && (t == TD_EV_SLACK_FLOOD || t == TD_EV_SLACK_EBB);
      if (!extremum && !slack) continue;
      char tt[48];
      time_text(mgr, st, ev->time, tt);
      if (extremum) {
        double v = ev->display_level;
        // Source unit 1 is metres and 3 is knots, the same numbering as the unit labels above.
        if (tide) DepthConvert(&v, conf->depth_unit, 1, ev->display_level);
        else SpeedConvert(&v, conf->speed_unit, 3, ev->display_level);
        misc_asprintf32(&b, "<tr><td>&gt;%s:</td><td align=\"right\">&nbsp;%s</td><td>&nbsp;&nbsp;%.1f%s</td></tr>\n",
                        auxTDEventType2Str(ev), tt, v, unit);
      } else {
        misc_asprintf32(&b, "<tr><td>&gt;%s:</td><td align=\"right\">&nbsp;%s</td><td>&nbsp;</td></tr>\n",
                        auxTDEventType2Str(ev), tt);
      }
    }
    misc_asprintf32(&b, "</table>\n</td></tr>\n");
    if (d2 == GT_TIME_ERROR) break;
    d = d2;
  }
  if (misc_asprintf32(&b, "</table>\n</font>\n</body>\n</html>\n") < 0) {
    free(b.text);
    return nullptr;
  }
  return b.text;
}
