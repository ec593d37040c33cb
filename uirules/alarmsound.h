// The alarm window's sound layer: RIFF/PCM sounds played once or looped on an ALSA PCM device by a thread of their own, with a recording backend for tests.
#ifndef NAUTIVA_UIRULES_ALARMSOUND_H
#define NAUTIVA_UIRULES_ALARMSOUND_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

// One loaded sound: interleaved signed 16-bit samples (8-bit files are widened on load).
struct alarm_pcm_st {
  int16_t *samples;  // frames * channels, owned
  size_t frames;
  int32_t channels;  // 1 or 2
  int32_t rate;      // frames per second
  char name[64];     // the file's base name, for the request log
};

// Reads a RIFF/WAVE file of uncompressed PCM (8 or 16 bits, 1 or 2 channels, 8000 to 192000
// Hz). A new sound the caller frees with AlarmSoundFree; null when the file is missing,
// unreadable or not such a file (nothing is reported: the sound is then absent).
alarm_pcm_st *AlarmSoundLoad(const char *path);
// The same from bytes in memory (not kept); name (may be null) names it in the request log.
alarm_pcm_st *AlarmSoundParse(const uint8_t *data, size_t size, const char *name);
// Frees a sound (null is ignored). Never while a player may still play it: stop it first.
void AlarmSoundFree(alarm_pcm_st *pcm);

#define ALARM_REQ_MAX 256  // requests the recorder keeps; later ones are counted only

// A player: at most one sound at a time, on the device named (null: none) and, when recording,
// into the request log. The owner allocates it zero-filled and calls AlarmPlayerInit.
struct alarm_player_st {
  char device[128];     // the ALSA PCM device; empty: no device
  int32_t record;       // 1: every request is logged
  pthread_mutex_t lock;  // guards everything below
  pthread_cond_t wake;
  pthread_t thread;
  int32_t running;      // a playing thread exists (joined by the next stop or play)
  int32_t stop;         // asks the thread to stop at once
  int32_t finished;     // the thread has ended its sound
  int32_t looping;
  int32_t no_device_logged;
  int64_t frames_written;  // frames handed to the device, all sounds together
  int32_t plays;        // sounds the device accepted (opened and configured)
  int32_t failures;     // sounds the device refused
  const alarm_pcm_st *pcm;  // the sound of the running thread (not owned)
  char requests[ALARM_REQ_MAX][80];  // "loop NAME", "once NAME", "stop"
  int32_t request_count;
  int32_t up;
};

// Prepares a player for the device (null or "" plays nothing); record 1 keeps the request log.
// 0; RC_BAD_ARGUMENT for a null player; RC_NO_MEMORY when the lock cannot be made.
int AlarmPlayerInit(alarm_player_st *player, const char *device, int record);
// Stops what plays and releases the player (idempotent). Cannot fail.
void AlarmPlayerFree(alarm_player_st *player);
// Stops what plays, then plays the sound over and over until the next stop or play. 0;
// RC_BAD_ARGUMENT for a null argument; RC_NOT_FOUND without a device (logged once per player;
// the request is still logged); RC_NO_MEMORY when the thread cannot start.
int AlarmPlayerLoop(alarm_player_st *player, const alarm_pcm_st *pcm);
// Stops what plays, then plays the sound once. Results as AlarmPlayerLoop.
int AlarmPlayerOnce(alarm_player_st *player, const alarm_pcm_st *pcm);
// Stops what plays at once (the device drops what it holds) and waits for the thread. 0;
// RC_BAD_ARGUMENT for null.
int AlarmPlayerStop(alarm_player_st *player);
// 1 while a sound plays (a one-shot sound that ended no longer counts). 0 for null.
int AlarmPlayerBusy(alarm_player_st *player);
// Copies request i of the log into text (size bytes); 0, RC_NOT_FOUND past the end.
int AlarmPlayerRequest(alarm_player_st *player, int i, char *text, size_t size);
// The number of requests logged.
int AlarmPlayerRequestCount(alarm_player_st *player);
// Frames handed to the device so far.
int64_t AlarmPlayerFrames(alarm_player_st *player);

#endif
