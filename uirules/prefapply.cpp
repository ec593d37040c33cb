// Preferences: changed values copied into the live records with the least refresh that covers them.
#include "uirules/prefapply.h"

#include <string.h>

#include "gps/nmeaconf.h"
#include "uirules/settings.h"

// Compares the edited settings with the live records field by field, copies over what differs and
// notes in the effect record what the caller has to redraw. The refresh level can only rise: one
// helper lifts it from none to overlay, the other sets the top level, so the order of the
// comparisons does not matter. Nothing is drawn here; the effect is there for the caller to act on
// once the records hold the new values. PrefsTouchPixels is a separate step that fills the pointer
// tolerances in the settings record.
static void auxAtLeastOverlay(pref_effect_st *e) {
  if (e->refresh == PREF_REFRESH_NONE) e->refresh = PREF_REFRESH_OVERLAY;
}

static void auxFull(pref_effect_st *e) { e->refresh = PREF_REFRESH_FULL; }

void PrefsApply(const pref_values_st *ed, conf_st *conf, nmea_conf_st *nmea, settings_values_st *values,
                pref_effect_st *e) {
  // Cleared before the null check, so a null ed still reports that nothing is to be refreshed; e
  // itself must not be null.
  memset(e, 0, sizeof *e);
  if (!ed) return;
  const conf_st *n = &ed->conf;
  if (conf) {
    if (n->position_format != conf->position_format) {
      conf->position_format = n->position_format;
      auxAtLeastOverlay(e);
      e->infoOverlay = e->dials = true;
    }
    if (n->height_unit != conf->height_unit) {
      conf->height_unit = n->height_unit;
      auxFull(e);
      e->dials = true;
    }
    if (n->distance_unit != conf->distance_unit) {
      conf->distance_unit = n->distance_unit;
      auxAtLeastOverlay(e);
      e->infoOverlay = e->dials = e->tideDistance = true;
    }
    if (n->speed_unit != conf->speed_unit) {
      conf->speed_unit = n->speed_unit;
      e->dials = true;
    }
    if (n->depth_unit != conf->depth_unit) {
      conf->depth_unit = n->depth_unit;
      auxFull(e);
      e->dials = true;
    }
    if (n->course_unit != conf->course_unit) {
      conf->course_unit = n->course_unit;
      e->infoOverlay = e->dials = true;
    }
    if (n->time_zone != conf->time_zone) {
      conf->time_zone = n->time_zone;
      e->dials = true;
    }
    if (n->clock_unit != conf->clock_unit) {
      conf->clock_unit = n->clock_unit;
      e->infoOverlay = e->dials = e->gribText = true;
    }
    if (n->depth_contour != conf->depth_contour) {
      conf->depth_contour = n->depth_contour;
      auxFull(e);
    }
    if (n->display_flags != conf->display_flags) {
      conf->display_flags = n->display_flags;
      auxFull(e);
    }
    if (n->show_flags != conf->show_flags) {
      conf->show_flags = n->show_flags;
      auxAtLeastOverlay(e);
    }
    // The XOR keeps just the bits that differ: 0x140 against 0x100 gives 0x40, which lies in
    // 0x2840 and so asks for a full refresh.
    uint32_t cf = n->chart_flags ^ conf->chart_flags;
    if (cf) {
      conf->chart_flags = n->chart_flags;
      if (cf & 0x2840u) auxFull(e);
      else auxAtLeastOverlay(e);
      if (cf & 0x1100u) e->infoOverlay = e->statusSize = true;
    }
    if (n->sfa != conf->sfa) {
      conf->sfa = n->sfa;
      auxFull(e);
    }
    // Copied without a comparison, because a change in these five values reports no effect.
    conf->ifa = n->ifa;
    conf->gc_step = n->gc_step;
    conf->track_level = n->track_level;
    conf->track_ticks = n->track_ticks;
    conf->recenter_ticks = n->recenter_ticks;
    if (n->previous_tracks != conf->previous_tracks) {
      conf->previous_tracks = n->previous_tracks;
      auxFull(e);
    }
  }
  if (nmea) {
    if (ed->nmea_TU != nmea->TU) {
      nmea->TU = ed->nmea_TU;
      e->dials = true;
    }
    // The instrument side sets its own bits of the word at any time: change only ours.
    int32_t was = __atomic_load_n(&nmea->NF, __ATOMIC_RELAXED), now;
    // A failed exchange loads the current word into was, so the next pass merges into fresh bits
    // and no concurrent change is lost. With was 0x80A and nmea_flags 0x41, now becomes 0x84B.
    do {
      now = (int32_t)(((uint32_t)was & ~PREF_NF_OWNED) | (ed->nmea_flags & PREF_NF_OWNED));
    } while (!__atomic_compare_exchange_n(&nmea->NF, &was, now, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    nmea->DLVC = ed->DLVC;
    nmea->DLVH = ed->DLVH;
    nmea->DLVW = ed->DLVW;
  }
  if (values) {
    uint32_t mf = ed->menuFlags ^ values->menuFlags;
    if (mf & 0x1000u) {
      auxAtLeastOverlay(e);
      // Only the change is reported here; the tolerances themselves are written by
      // PrefsTouchPixels.
      e->touchChanged = true;
    }
    if (mf & 0x800u) e->infoPanel = true;
    values->menuFlags = ed->menuFlags;
    if (ed->instrumentFlags != values->instrumentFlags) {
      values->instrumentFlags = ed->instrumentFlags;
      e->dials = true;
    }
    values->dialWidth = ed->dialWidth;
    values->cyclePeriod = ed->cyclePeriod;
  }
  if (e->statusSize) auxAtLeastOverlay(e);
}

void PrefsTouchPixels(conf_st *conf, bool touch) {
  if (!conf) return;
  static const int32_t on[5] = {12, 20, 15, 20, 15}, off[5] = {10, 15, 10, 15, 10};
  const int32_t *t = touch ? on : off;
  conf->touch_1 = t[0];
  conf->touch_2 = t[1];
  conf->touch_3 = t[2];
  conf->touch_4 = t[3];
  conf->touch_5 = t[4];
}
