// The alarm sound layer over ALSA: RIFF/PCM loading, and one playing thread per sound that a stop ends at once.
#include "uirules/alarmsound.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "base/log.h"
#include "base/rc.h"

// Decodes WAV bytes into 16-bit samples and plays them on an ALSA device, with one thread per
// sound. A play request first ends and joins the previous thread, then starts play_main, which
// writes chunks and looks at the stop flag between them. Callers and the thread share the player's
// fields under its lock, and the wake condition cuts the thread's waits short. A sound must
// outlive its playing, since the thread reads the samples without copying them. Calls that play,
// stop or free must not overlap, because the join happens outside the lock.
#define WAV_MAX_BYTES (64u << 20)  // an alarm sound is seconds long; anything larger is refused
#define CHUNK_FRAMES 1024
#define AHEAD_NS 300000000LL       // a device that takes samples faster than it plays waits here

static uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// 44 bytes is the smallest plain file: 12 of RIFF header, 24 of fmt chunk and 8 of data header.
// The fmt chunk must come before data, because the walk ends at data.
alarm_pcm_st *AlarmSoundParse(const uint8_t *buf, size_t size, const char *name) {
  if (!buf || size < 44 || size > WAV_MAX_BYTES || memcmp(buf, "RIFF", 4) || memcmp(buf + 8, "WAVE", 4)) return nullptr;
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t *data = nullptr;
  uint32_t data_len = 0;
  size_t at = 12;
  while (at + 8 <= size) {
    uint32_t len = le32(buf + at + 4);
    const uint8_t *body = buf + at + 8;
    size_t room = size - at - 8;
    if (!memcmp(buf + at, "fmt ", 4)) {
      if (len < 16 || len > room || le16(body) != 1) return nullptr;  // PCM only
      channels = le16(body + 2);
      rate = le32(body + 4);
      bits = le16(body + 14);
    } else if (!memcmp(buf + at, "data", 4)) {
      data = body;
      data_len = (uint32_t)(len > room ? room : len);  // a cut data chunk plays what is there
      break;
    }
    if (len > room) return nullptr;
    // Chunks are padded to an even length, so one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + (size_t)len + (len & 1);
  }
  if (!data || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 8000 || rate > 192000)
    return nullptr;
  // The division drops a partial frame at the end: 10 bytes of 16-bit stereo make 2 frames of 4
  // bytes.
  size_t frames = data_len / ((size_t)channels * (bits / 8));
  if (!frames) return nullptr;
  alarm_pcm_st *pcm = (alarm_pcm_st *)calloc(1, sizeof *pcm);
  if (!pcm) return nullptr;
  pcm->samples = (int16_t *)malloc(frames * channels * sizeof(int16_t));
  if (!pcm->samples) {
    free(pcm);
    return nullptr;
  }
  // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512.
  for (size_t i = 0; i < frames * channels; i++)
    pcm->samples[i] = bits == 16 ? (int16_t)le16(data + 2 * i) : (int16_t)((data[i] - 128) * 256);
  pcm->frames = frames;
  pcm->channels = channels;
  pcm->rate = (int32_t)rate;
  snprintf(pcm->name, sizeof pcm->name, "%s", name ? name : "");
  return pcm;
}

alarm_pcm_st *AlarmSoundLoad(const char *path) {
  if (!path) return nullptr;
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  // The size is checked on the open file, before memory is taken for it.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 44 || (uint64_t)st.st_size > WAV_MAX_BYTES) {
    fclose(f);
    return nullptr;
  }
  size_t size = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)malloc(size);
  bool ok = buf && fread(buf, 1, size, f) == size;
  fclose(f);
  const char *base = strrchr(path, '/');
  alarm_pcm_st *pcm = ok ? AlarmSoundParse(buf, size, base ? base + 1 : path) : nullptr;
  free(buf);
  return pcm;
}

void AlarmSoundFree(alarm_pcm_st *pcm) {
  if (!pcm) return;
  free(pcm->samples);
  free(pcm);
}

// ALSA's own messages go to standard error; the layer logs what matters itself.
static void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}
static pthread_once_t quiet_once = PTHREAD_ONCE_INIT;
static void quiet_init(void) { snd_lib_error_set_handler(quiet_alsa); }

int AlarmPlayerInit(alarm_player_st *player, const char *device, int record) {
  if (!player) return RC_BAD_ARGUMENT;
  memset(player, 0, sizeof *player);
  snprintf(player->device, sizeof player->device, "%s", device ? device : "");
  player->record = record ? 1 : 0;
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  // Deadlines come from mono_ns, so the condition must use the same clock; a change of the wall
  // clock then neither stretches nor cuts a wait.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  if (pthread_mutex_init(&player->lock, nullptr) != 0) return RC_NO_MEMORY;
  if (pthread_cond_init(&player->wake, &ca) != 0) {
    pthread_mutex_destroy(&player->lock);
    return RC_NO_MEMORY;
  }
  pthread_condattr_destroy(&ca);
  pthread_once(&quiet_once, quiet_init);
  player->up = 1;
  return RC_OK;
}

static int64_t mono_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Waits on the player's condition until the monotonic time 'until' or a stop; lock held. True
// when asked to stop.
static bool wait_until(alarm_player_st *p, int64_t until) {
  struct timespec ts = {(time_t)(until / 1000000000LL), (long)(until % 1000000000LL)};
  // The loop goes back to waiting after a spurious wakeup. The wait gives up the lock meanwhile,
  // so a stop can be posted.
  while (!p->stop) {
    if (pthread_cond_timedwait(&p->wake, &p->lock, &ts) == ETIMEDOUT) break;
  }
  return p->stop != 0;
}

static void log_device_once(alarm_player_st *p, const char *what, int err) {
  if (p->no_device_logged) return;
  p->no_device_logged = 1;
  rc_log_output(RC_LOG_WARNING, "SND: %s \"%s\" (%s): alarms stay silent, lights and texts still work\n", what,
                p->device, err ? snd_strerror(err) : "no device set");
}

static void *play_main(void *arg) {
  alarm_player_st *p = (alarm_player_st *)arg;
  // The settings are copied under the lock and the device is opened without it, because opening
  // may block while other calls need the lock.
  pthread_mutex_lock(&p->lock);
  const alarm_pcm_st *pcm = p->pcm;
  bool loop = p->looping != 0;
  char device[sizeof p->device];
  memcpy(device, p->device, sizeof device);
  pthread_mutex_unlock(&p->lock);

  snd_pcm_t *h = nullptr;
  int err = snd_pcm_open(&h, device, SND_PCM_STREAM_PLAYBACK, 0);
  if (err >= 0)
    err = snd_pcm_set_params(h, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, (unsigned)pcm->channels,
                             (unsigned)pcm->rate, 1, 200000);
  pthread_mutex_lock(&p->lock);
  if (err < 0) {
    p->failures++;
    log_device_once(p, "cannot play on", err);
    // running stays 1 so that the next play or stop still joins this thread.
    p->finished = 1;
    pthread_mutex_unlock(&p->lock);
    if (h) snd_pcm_close(h);
    return nullptr;
  }
  p->plays++;
  pthread_mutex_unlock(&p->lock);

  int64_t start = mono_ns(), total = 0;
  size_t pos = 0;
  bool stopped = false;
  for (;;) {
    pthread_mutex_lock(&p->lock);
    stopped = p->stop != 0;
    pthread_mutex_unlock(&p->lock);
    if (stopped) break;
    size_t n = pcm->frames - pos;
    if (n > CHUNK_FRAMES) n = CHUNK_FRAMES;
    snd_pcm_sframes_t w = snd_pcm_writei(h, pcm->samples + pos * pcm->channels, n);
    // After an underrun the device is recovered and the same chunk is tried again, as pos has not
    // moved; an error that cannot be recovered ends the sound.
    if (w < 0) {
      if (snd_pcm_recover(h, (int)w, 1) < 0) break;
      continue;
    }
    pos += (size_t)w;
    total += w;
    pthread_mutex_lock(&p->lock);
    p->frames_written += w;
    pthread_mutex_unlock(&p->lock);
    if (pos >= pcm->frames) {
      if (!loop) break;
      pos = 0;
    }
    // Keep to the sound's own pace when the device takes samples faster than it plays them.
    int64_t due = start + total * 1000000000LL / pcm->rate;
    // At 48000 frames per second, 24000 written frames are due at 0.5 s. If 0.1 s has passed the
    // lead is 0.4 s, over the 0.3 s limit, so the thread sleeps until 0.35 s, which leaves 0.15 s
    // in hand.
    if (due - mono_ns() > AHEAD_NS) {
      pthread_mutex_lock(&p->lock);
      stopped = wait_until(p, due - AHEAD_NS / 2);
      pthread_mutex_unlock(&p->lock);
      if (stopped) break;
    }
  }
  if (!stopped) {
    // A one-shot sound: let the device play out what it holds, unless a stop comes first.
    int64_t limit = mono_ns() + 2000000000LL + total * 1000000000LL / pcm->rate;
    // snd_pcm_drain blocks and would not see a stop, so the remaining delay is polled every 20 ms
    // first. The limit, the length played plus 2 s, ends the wait on a device whose delay does not
    // reach zero.
    for (;;) {
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(h, &delay) < 0 || delay <= 0 || mono_ns() > limit) break;
      pthread_mutex_lock(&p->lock);
      stopped = wait_until(p, mono_ns() + 20000000LL);
      pthread_mutex_unlock(&p->lock);
      if (stopped) break;
    }
  }
  if (stopped) snd_pcm_drop(h);
  else snd_pcm_drain(h);
  snd_pcm_close(h);
  pthread_mutex_lock(&p->lock);
  p->finished = 1;
  pthread_mutex_unlock(&p->lock);
  return nullptr;
}

static void log_request(alarm_player_st *p, const char *what, const alarm_pcm_st *pcm) {
  if (!p->record) return;
  if (p->request_count < ALARM_REQ_MAX)
    snprintf(p->requests[p->request_count], sizeof p->requests[0], "%s%s%s", what, pcm ? " " : "", pcm ? pcm->name : "");
  p->request_count++;
}

// Ends the running thread, if any, and waits for it.
static void stop_thread(alarm_player_st *p) {
  // Call without the lock: the thread takes it to finish, so joining with it held would deadlock.
  // A thread whose sound has ended is joined here too, because it leaves running at 1.
  pthread_mutex_lock(&p->lock);
  bool running = p->running != 0;
  if (running) {
    p->stop = 1;
    pthread_cond_broadcast(&p->wake);
  }
  pthread_mutex_unlock(&p->lock);
  if (!running) return;
  pthread_join(p->thread, nullptr);
  pthread_mutex_lock(&p->lock);
  p->running = 0;
  // The stop flag is cleared after the join; cleared earlier, the thread could miss it and play
  // on.
  p->stop = 0;
  p->pcm = nullptr;
  pthread_mutex_unlock(&p->lock);
}

static int start(alarm_player_st *p, const alarm_pcm_st *pcm, bool loop) {
  if (!p || !p->up || !pcm) return RC_BAD_ARGUMENT;
  stop_thread(p);
  pthread_mutex_lock(&p->lock);
  log_request(p, loop ? "loop" : "once", pcm);
  if (!p->device[0]) {
    log_device_once(p, "no PCM device", 0);
    pthread_mutex_unlock(&p->lock);
    return RC_NOT_FOUND;
  }
  p->pcm = pcm;
  p->looping = loop ? 1 : 0;
  p->finished = 0;
  p->stop = 0;
  // The lock is held across the creation, so the new thread waits at its first lock until running
  // is settled.
  int rc = pthread_create(&p->thread, nullptr, play_main, p);
  p->running = rc == 0 ? 1 : 0;
  if (rc != 0) p->pcm = nullptr;
  pthread_mutex_unlock(&p->lock);
  return rc == 0 ? RC_OK : RC_NO_MEMORY;
}

int AlarmPlayerLoop(alarm_player_st *player, const alarm_pcm_st *pcm) { return start(player, pcm, true); }
int AlarmPlayerOnce(alarm_player_st *player, const alarm_pcm_st *pcm) { return start(player, pcm, false); }

int AlarmPlayerStop(alarm_player_st *player) {
  if (!player || !player->up) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&player->lock);
  // Logged here rather than in stop_thread, so the stop inside a new play request leaves no "stop"
  // entry.
  log_request(player, "stop", nullptr);
  pthread_mutex_unlock(&player->lock);
  stop_thread(player);
  return RC_OK;
}

void AlarmPlayerFree(alarm_player_st *player) {
  if (!player || !player->up) return;
  stop_thread(player);
  pthread_cond_destroy(&player->wake);
  pthread_mutex_destroy(&player->lock);
  player->up = 0;
}

int AlarmPlayerBusy(alarm_player_st *player) {
  if (!player || !player->up) return 0;
  pthread_mutex_lock(&player->lock);
  // A device that refused the sound also sets finished, so it does not count as busy.
  int busy = player->running && !player->finished;
  pthread_mutex_unlock(&player->lock);
  return busy;
}

int AlarmPlayerRequest(alarm_player_st *player, int i, char *text, size_t size) {
  if (!player || !player->up || !text || !size) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&player->lock);
  int rc = RC_NOT_FOUND;
  // The count can pass the stored entries: after 300 requests, 0 to 255 can be read and 256 to 299
  // give RC_NOT_FOUND.
  if (i >= 0 && i < player->request_count && i < ALARM_REQ_MAX) {
    snprintf(text, size, "%s", player->requests[i]);
    rc = RC_OK;
  }
  pthread_mutex_unlock(&player->lock);
  return rc;
}

int AlarmPlayerRequestCount(alarm_player_st *player) {
  if (!player || !player->up) return 0;
  pthread_mutex_lock(&player->lock);
  int n = player->request_count;
  pthread_mutex_unlock(&player->lock);
  return n;
}

int64_t AlarmPlayerFrames(alarm_player_st *player) {
  if (!player || !player->up) return 0;
  pthread_mutex_lock(&player->lock);
  int64_t n = player->frames_written;
  pthread_mutex_unlock(&player->lock);
  return n;
}
