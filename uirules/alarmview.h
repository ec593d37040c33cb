// The alarm window's display step without a window: the six lights with their blinking, the status texts, the sound requests and the raising of the window.
#ifndef NAUTIVA_UIRULES_ALARMVIEW_H
#define NAUTIVA_UIRULES_ALARMVIEW_H

#include <stdint.h>

#include "uirules/alarmsound.h"

struct ship_st;
struct ship_alarm_st;

// The six alarms, in the order of the lights.
enum { ALARM_V_ARRIVAL, ALARM_V_DEPTH, ALARM_V_ANCHOR, ALARM_V_XTE, ALARM_V_CPA, ALARM_V_DATA, ALARM_V_COUNT };

// Light states.
#define ALARM_LIGHT_OFF 0
#define ALARM_LIGHT_ALARM 1
#define ALARM_LIGHT_CHIME 2

// Sound request bits: the alarm bits (mask 0x3f) and the chime requests (mask 0x880), at the
// positions of the LAF word.
#define ALARM_SOUND_ALARMS 0x3f
#define ALARM_SOUND_CHIMES 0x880

// One blinking light.
struct alarm_blink_st {
  int32_t icons[5];  // AlarmIcons indexes of the cycle; a blinking light uses the first two
  int32_t count;     // pictures in the cycle; 0: not blinking
  int32_t index;     // position in the cycle of the picture shown
  int32_t windowId;  // the light control
  int32_t tick;      // ticks since the picture last changed
  int32_t period;    // ticks per picture
};

// What each alarm is: its controls, its LAF bits and its pictures.
struct alarm_kind_st {
  const char *name;     // "arrival", "depth", ...
  int32_t light_id, status_id, icon_id, dismiss_id;
  int32_t alarm_bit;    // LAF bit of the alarm notification (also its sound bit)
  int32_t chime_bit;    // LAF bit of the chime notification; 0 none
  int32_t off_pic, chime_pic, blink_a, blink_b;  // AlarmIcons indexes; chime_pic 0 none
  int32_t symbol;       // COMIcons symbol
};
extern const alarm_kind_st AlarmKinds[ALARM_V_COUNT];

// Change bits of one light after a tick.
#define ALARM_CH_PICTURE 0x1  // picture changed
#define ALARM_CH_STATUS 0x2   // status text changed
#define ALARM_CH_STATE 0x4    // the record's state was handled (also when nothing was shown)

// The display state. The owner allocates it zero-filled and calls AlarmViewInit.
struct alarm_view_st {
  alarm_blink_st lights[ALARM_V_COUNT];
  int32_t statusSeen[ALARM_V_COUNT];
  int32_t stateSeen[ALARM_V_COUNT];
  int32_t state[ALARM_V_COUNT];    // light state shown
  int32_t picture[ALARM_V_COUNT];  // AlarmIcons index shown; 0 none yet
  int32_t active[ALARM_V_COUNT];   // the record's active bit when last handled
  int32_t lafSeen[ALARM_V_COUNT];  // the alarm's LAF bits when last handled
  char status[ALARM_V_COUNT][32];
  uint32_t changes[ALARM_V_COUNT];  // ALARM_CH_* of the last tick or setter
  int32_t raised;                   // the last tick asked to raise the window
  uint32_t raisedBy;                // bit k: alarm k went on in the last tick
  uint32_t pictures_present;        // bit n: AlarmIcons picture n exists
  int32_t soundFlags;
  int32_t alarmPlaying;
  int32_t viewsReady;
  alarm_player_st *player;  // not owned; null: silent
  alarm_pcm_st *alarmSound, *chimeSound;  // owned
};

// Clears the view, sets every picture as present and the player (may be null). Cannot fail.
void AlarmViewInit(alarm_view_st *view, alarm_player_st *player);
// Frees the two sounds (stopping the player first). Cannot fail; null is ignored.
void AlarmViewFree(alarm_view_st *view);
// Loads "<folder>/audio/dr_alarm.wav" and "<folder>/audio/dr_chime.wav", replacing the sounds
// loaded before (stopping the player first); a file that does not load leaves that sound
// absent. 0; RC_BAD_ARGUMENT for a null folder (the sounds stay); RC_NO_MEMORY.
int AlarmViewLoadSounds(alarm_view_st *view, const char *folder);
// Sets light k to a state (ALARM_LIGHT_*; another value, or the chime for an alarm without one,
// only stops its blinking) and brings the sound in line. Cannot fail; k outside 0-5 is ignored.
void AlarmViewSetLight(alarm_view_st *view, int k, int state);
// Advances the blinking of light k by one tick. Cannot fail.
void AlarmViewBlink(alarm_view_st *view, int k);
// Starts or stops the looped alarm sound and plays a pending chime (see the sound flags).
void AlarmViewUpdateSound(alarm_view_st *view);
// The tick step with the own-ship state (mutex held by the caller) and the LAF word: blinking,
// status texts, light states of records whose state changed, and of active alarms whose LAF bits
// changed since they were last handled. Fills changes and raised; returns raised (1 when an alarm
// or chime went on and the window is to come to the front), 0 before viewsReady.
int AlarmViewTick(alarm_view_st *view, const ship_st *ship, int32_t laf);
// The record of alarm k in the own-ship state.
const ship_alarm_st *AlarmViewRecord(const ship_st *ship, int k);
// "off", "alarm" or "chime" for a light state.
const char *AlarmViewStateName(int state);

#endif
