// The alarm display step: lights, blinking, status texts, sound requests and raising, over plain records.
#include "uirules/alarmview.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// Turns own-ship alarm records into light states, blinking pictures, status texts and sound
// requests for a window to show. AlarmViewTick first advances the blinking, then compares each
// record's counters with those last handled and passes new states to AlarmViewSetLight, which
// updates the sound request bits and calls AlarmViewUpdateSound. Results stay in the view's
// changes, raised and raisedBy until the next tick clears them. AlarmViewInit has to run first,
// and no record is handled until viewsReady is set. The rows below are indexed by ALARM_V_*, so
// their order must match that enum.
const alarm_kind_st AlarmKinds[ALARM_V_COUNT] = {
    {"arrival", 11821, 11822, 11820, 11823, NMEA_LAF_ARRIVAL, NMEA_LAF_CHIME, 1, 2, 3, 4, 2},
    {"depth", 11813, 11825, 11811, 11826, NMEA_LAF_DEPTH, 0, 5, 0, 6, 7, 4},
    {"anchor", 11828, 11829, 11827, 11831, NMEA_LAF_ANCHOR, 0, 8, 0, 9, 10, 3},
    {"xte", 11833, 11834, 11832, 11835, NMEA_LAF_XTE, 0, 11, 0, 12, 13, 5},
    {"cpa", 11846, 11847, 11845, 11848, NMEA_LAF_CPA, 0, 14, 0, 15, 16, 6},
    {"data", 11853, 11854, 11852, 11855, NMEA_LAF_LOSTDATA, NMEA_LAF_LOST_CHIME, 17, 18, 19, 20, 7},
};

// The sound pointers are zeroed without being freed, so a view that has loaded sounds must go
// through AlarmViewFree before it is set up again.
void AlarmViewInit(alarm_view_st *view, alarm_player_st *player) {
  if (!view) return;
  memset(view, 0, sizeof *view);
  view->pictures_present = 0x1ffffe;  // pictures 1 to 20
  view->player = player;
}

static void drop_sounds(alarm_view_st *view) {
  if (view->player && view->alarmPlaying) AlarmPlayerStop(view->player);
  else if (view->player && AlarmPlayerBusy(view->player)) AlarmPlayerStop(view->player);
  // With the flag cleared, the next AlarmViewUpdateSound starts the loop again from newly loaded
  // sounds if an alarm bit is still set.
  view->alarmPlaying = 0;
  AlarmSoundFree(view->alarmSound);
  AlarmSoundFree(view->chimeSound);
  view->alarmSound = view->chimeSound = nullptr;
}

void AlarmViewFree(alarm_view_st *view) {
  if (!view) return;
  drop_sounds(view);
}

int AlarmViewLoadSounds(alarm_view_st *view, const char *folder) {
  if (!view || !folder) return RC_BAD_ARGUMENT;
  size_t n = strlen(folder) + 128;
  // The path is allocated before the old sounds are dropped, so running out of memory leaves them
  // in place.
  char *path = (char *)malloc(n);
  if (!path) return RC_NO_MEMORY;
  drop_sounds(view);
  snprintf(path, n, "%s/audio/dr_alarm.wav", folder);
  view->alarmSound = AlarmSoundLoad(path);
  snprintf(path, n, "%s/audio/dr_chime.wav", folder);
  view->chimeSound = AlarmSoundLoad(path);
  free(path);
  return RC_OK;
}

// Alarms win over chimes: while an alarm bit is set, a chime request stays pending, and it is
// played once after the last alarm bit goes.
void AlarmViewUpdateSound(alarm_view_st *view) {
  if (!view) return;
  int flags = view->soundFlags;
  if (!(flags & ALARM_SOUND_ALARMS) && view->alarmSound && view->alarmPlaying) {
    if (view->player) AlarmPlayerStop(view->player);
    view->alarmPlaying = 0;
  }
  if (flags & ALARM_SOUND_ALARMS) {
    if (view->alarmSound && !view->alarmPlaying) {
      if (view->player) AlarmPlayerLoop(view->player, view->alarmSound);
      view->alarmPlaying = 1;  // also without a device: the request is not repeated every tick
    }
  } else if (flags & ALARM_SOUND_CHIMES) {
    if (view->chimeSound && (!view->alarmSound || !view->alarmPlaying) && view->player)
      AlarmPlayerOnce(view->player, view->chimeSound);
    // Cleared even when there is no chime sound or player, so a chime that could not play is not
    // kept for later.
    view->soundFlags &= ~ALARM_SOUND_CHIMES;
  }
}

void AlarmViewSetLight(alarm_view_st *view, int k, int state) {
  if (!view || k < 0 || k >= ALARM_V_COUNT) return;
  const alarm_kind_st *kind = &AlarmKinds[k];
  alarm_blink_st *b = &view->lights[k];
  b->count = 0;
  int picture;
  if (state == ALARM_LIGHT_OFF) {
    picture = kind->off_pic;
    // Only this alarm's requests are dropped; the loop goes on while another alarm still has its
    // bit set.
    view->soundFlags &= ~(kind->alarm_bit | kind->chime_bit);
  } else if (state == ALARM_LIGHT_ALARM) {
    b->icons[0] = kind->blink_a;
    b->icons[1] = kind->blink_b;
    b->count = 2;
    b->index = 0;
    b->windowId = kind->light_id;
    b->tick = 0;
    b->period = 5;
    picture = kind->blink_a;
    view->soundFlags |= kind->alarm_bit;
  } else if (state == ALARM_LIGHT_CHIME && kind->chime_bit) {
    picture = kind->chime_pic;
    view->soundFlags |= kind->chime_bit;
  } else {
    return;
  }
  view->state[k] = state;
  AlarmViewUpdateSound(view);
  // A picture of 0 counts as missing, because AlarmViewInit leaves bit 0 of pictures_present
  // clear.
  if (picture && (view->pictures_present & (1u << picture)) && view->picture[k] != picture) {
    view->picture[k] = picture;
    view->changes[k] |= ALARM_CH_PICTURE;
  } else if (!(view->pictures_present & (1u << picture))) {
    b->count = 0;  // no picture: the light keeps the one it shows
  }
}

void AlarmViewBlink(alarm_view_st *view, int k) {
  if (!view || k < 0 || k >= ALARM_V_COUNT) return;
  alarm_blink_st *b = &view->lights[k];
  if (b->count == 0) return;
  // With period 5 the picture changes on the fifth call: tick goes 1, 2, 3, 4, 5, then index moves
  // from 0 to 1, blink_b is shown and tick restarts at 0.
  if (++b->tick < b->period) return;
  if (++b->index >= b->count) b->index = 0;
  int picture = b->icons[b->index];
  if (picture <= 0 || picture > 20 || !(view->pictures_present & (1u << picture))) {
    b->count = 0;
    return;
  }
  view->picture[k] = picture;
  view->changes[k] |= ALARM_CH_PICTURE;
  b->tick = 0;
}

const ship_alarm_st *AlarmViewRecord(const ship_st *ship, int k) {
  switch (k) {
    case ALARM_V_ARRIVAL: return &ship->alarm_arrival;
    case ALARM_V_DEPTH: return &ship->alarm_depth;
    case ALARM_V_ANCHOR: return &ship->alarm_anchor;
    case ALARM_V_XTE: return &ship->alarm_xte;
    case ALARM_V_CPA: return &ship->alarm_cpa;
    default: return &ship->alarm_data;
  }
}

const char *AlarmViewStateName(int state) {
  return state == ALARM_LIGHT_ALARM ? "alarm" : state == ALARM_LIGHT_CHIME ? "chime" : "off";
}

// The light state an active alarm asks for under the LAF word; -1 when its notification is off.
static int wanted_state(const alarm_kind_st *kind, int32_t laf) {
  // The chime is tested first, so it wins when both notification bits are set.
  if (kind->chime_bit && (laf & kind->chime_bit)) return ALARM_LIGHT_CHIME;
  if (laf & kind->alarm_bit) return ALARM_LIGHT_ALARM;
  return -1;
}

int AlarmViewTick(alarm_view_st *view, const ship_st *ship, int32_t laf) {
  if (!view) return 0;
  memset(view->changes, 0, sizeof view->changes);
  view->raised = 0;
  view->raisedBy = 0;
  // The seen counters are left alone here, so changes that arrive before the window is ready are
  // handled by the first tick after it.
  if (!view->viewsReady || !ship) return 0;
  for (int k = 0; k < ALARM_V_COUNT; k++) AlarmViewBlink(view, k);
  for (int k = 0; k < ALARM_V_COUNT; k++) {
    const alarm_kind_st *kind = &AlarmKinds[k];
    const ship_alarm_st *r = AlarmViewRecord(ship, k);
    if (r->status_count != view->statusSeen[k]) {
      // The precision limits the read to the record's own array, so the text needs no terminator;
      // the copy is cut to 31 characters.
      snprintf(view->status[k], sizeof view->status[k], "%.*s", (int)sizeof r->text, r->text);
      view->statusSeen[k] = r->status_count;
      view->changes[k] |= ALARM_CH_STATUS;
    }
    int32_t bits = laf & (kind->alarm_bit | kind->chime_bit);
    bool counted = r->state_count != view->stateSeen[k];
    // An alarm that stays active while its notification is switched is looked at again, so that
    // one raised while its notification was off lights up once it is switched on.
    bool relook = !counted && view->active[k] && bits != view->lafSeen[k];
    if (!counted && !relook) continue;
    bool active = (r->flags & ALARM_RAISED) != 0;
    if (!active) {
      AlarmViewSetLight(view, k, ALARM_LIGHT_OFF);
    } else {
      int want = wanted_state(kind, laf);
      // A newly counted state lights up again even if the light already shows it, which restarts
      // the blinking or the chime. A relook acts only on a different state: arrival lit as an
      // alarm switches when its chime bit is turned on.
      if (want >= 0 && (counted || want != view->state[k])) {
        if (relook) view->soundFlags &= ~(kind->alarm_bit | kind->chime_bit);  // the other notification's request
        AlarmViewSetLight(view, k, want);
        view->raised = 1;
        view->raisedBy |= 1u << k;
      }
    }
    // Recorded even when no light was changed, so the same state is not handled again on the next
    // tick.
    view->stateSeen[k] = r->state_count;
    view->active[k] = active ? 1 : 0;
    view->lafSeen[k] = bits;
    view->changes[k] |= ALARM_CH_STATE;
  }
  return view->raised;
}
