// Serial port loop and the detection of device, speed and data protocol.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "gps/cport.h"
#include "gps/siolight.h"

namespace {

int64_t mono_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Waits seconds a second at a time, dropping queued output; 1 when stopped.
int wait_drop(comm_port_st *p, int seconds) {
  for (int i = 0; i < seconds; i++) {
    commPortDropOutput(p);
    for (int k = 0; k < 10; k++) {
      if (commPortStopped(p)) return 1;
      usleep(100000);
    }
  }
  return commPortStopped(p);
}

const char *const kNames[] = {"VDM", "GLL", "VTG", "RMC", "GGA", "GSA", "GSV", "DBK", "DBS", "DBT", "DPT",
                              "HDG", "HDT", "HDM", "VHW", "VWR", "VWT", "MWV", "MWD", "ROT", "MTW", "RSA"};

// Sets the line for a try or for use; modem lines are left as the device has them.
void setup_line(sio_line_st *s, int64_t speed, int read_ms) {
  SIO_SetSpeed(s, speed);
  SIO_SetDataBits(s, 8);
  SIO_SetParity(s, 3);
  SIO_SetStopBits(s, 1);
  SIO_SetReadTimeout(s, read_ms);
  SIO_SetWriteTimeout(s, 5);
}

}  // namespace

char *g_comm_dev_folder;  // device folder of the detection; /dev when null (tests set it)

namespace {

// The device list of one look, the port's own device first; null when there is none now.
char **detect_list(const comm_port_st *p, int *count) {
  char **list = g_comm_dev_folder ? comPortListDir(g_comm_dev_folder) : comPortList();
  int n = 0;
  while (list && list[n]) n++;
  if (list && p->path)
    for (int i = 1; i < n; i++)
      if (strcasecmp(list[i], p->path) == 0) {
        char *t = list[0];
        list[0] = list[i];
        list[i] = t;
      }
  *count = n;
  return list;
}

// What a line carried: NMEA sentence names and Actisense frame marks.
struct detect_tally_st {
  int hits, marks, total;
};

// Counts the names and marks in scan from *pos on, once 51 new bytes have come; 1 when that
// settles the try (enough bytes, marks or names).
int tally_scan(const std::string &scan, size_t *pos, detect_tally_st *t) {
  if (scan.size() - *pos < 51) return 0;
  for (size_t k = *pos; k < scan.size(); k++) {
    for (const char *nm : kNames)
      if (k + 3 <= scan.size() && strncasecmp(scan.data() + k, nm, 3) == 0) {
        t->hits++;
        break;
      }
    if (k + 4 <= scan.size() && memcmp(scan.data() + k, "\x10\x03\x10\x02", 4) == 0) t->marks++;
  }
  *pos = scan.size();
  return t->total > 3000 || t->marks >= 10 || t->hits >= 10;
}

// Listens to device path at speed until the data tells, the time runs out or the port stops;
// RC_BAD_ARGUMENT when the device cannot be opened.
int listen_line(comm_port_st *p, const char *path, int speed, detect_tally_st *t) {
  rc_log_output(RC_LOG_DEBUG, "SIO: trying %s, speed %d\n", path, speed);
  sio_line_st *s = SIO_Open(path);
  if (!s) return RC_BAD_ARGUMENT;
  setup_line(s, speed, 10);
  SIO_WriteSettings(s);
  // Bytes that came in before this speed was set tell nothing about it.
  tcflush(s->fd, TCIFLUSH);
  const int64_t start = mono_ms();
  int reads = 0;
  std::string scan;
  size_t scan_pos = 0;
  bool got_any = false;
  uint8_t buf[128];
  *t = detect_tally_st{0, 0, 0};
  while (!commPortStopped(p)) {
    int r = SIO_ReadBuffer2(s, buf, 127);
    if (r < 0) break;
    t->total += r;
    if (r > 0) got_any = true;
    if (++reads > 50) {
      reads = 0;
      int limit = got_any ? p->detect_data_time : p->detect_quiet_time;
      if (mono_ms() - start > (int64_t)limit * 1000) break;
    }
    if (r > 0) {
      scan.append((const char *)buf, r);
      if (tally_scan(scan, &scan_pos, t)) break;
    }
    if (t->total > 3000) break;
  }
  SIO_Close(s);
  return 0;
}

// The port takes the detected device, speed and protocol.
void take_detected(comm_port_st *p, const char *path, int speed, bool actisense) {
  char *np = misc_strdup(path);
  if (np) {
    char *old = p->path;
    __atomic_store_n(&p->path, np, __ATOMIC_RELEASE);
    free(old);
  }
  p->speed = speed;
  p->flow = 0;
  if (actisense) __atomic_fetch_or(&p->flags, COMM_PORT_ACTISENSE, __ATOMIC_RELAXED);
  else __atomic_fetch_and(&p->flags, ~COMM_PORT_ACTISENSE, __ATOMIC_RELAXED);
  rc_log_output(RC_LOG_DEBUG, "SIO: detected %s on %s, speed %d\n", actisense ? "Actisense" : "NMEA", path, speed);
}

// One pass over the devices and speeds: 1 when a device was detected or the port stopped (done),
// else 0.
int detect_pass(comm_port_st *p, char **list, int n, const int *speeds, int nspeeds) {
  for (int d = 0; d < n; d++) {
    for (int si = 0; si < nspeeds; si++) {
      const int speed = speeds[si];
      if ((si > 0 && speed == p->speed) || SIO_SpeedCode(speed) == B0) continue;
      if (commPortStopped(p)) return 1;
      detect_tally_st t;
      if (listen_line(p, list[d], speed, &t) < 0) break;  // this device cannot be opened: the next
      if (t.marks >= 10 || t.hits >= 10) {
        take_detected(p, list[d], speed, t.marks > t.hits);
        return 1;
      }
      if (commPortStopped(p)) return 1;
    }
  }
  return 0;
}

}  // namespace

int commPortDetectSIO(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_DETECTING);
  if (commPortStopped(p)) return 0;
  const int speeds[6] = {p->speed, 4800, 9600, 19200, 38400, 115200};
  for (int cycle = 0;; cycle++) {
    if (cycle > 0 && wait_drop(p, p->detect_pause)) return 0;
    int n = 0;
    char **list = detect_list(p, &n);
    if (!list) {
      if (commPortStopped(p)) return 0;
      continue;  // no device now: look again after the pause
    }
    const int done = detect_pass(p, list, n, speeds, 6);
    misc_freestrlist(list);
    if (done) return 0;
  }
}

int commPortRunSIO(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  port_buf_st buf{};
  std::string pending;  // the rest of a sentence the line did not take yet
  if (p->path || (p->flags & COMM_PORT_AUTODETECT)) {
    while (!commPortStopped(p)) {
      if (p->flags & COMM_PORT_AUTODETECT) commPortDetectSIO(p);
      if (commPortStopped(p)) break;
      if (!p->path) {
        commPortStateSet(p, COMM_STATE_WAITING);
        if (wait_drop(p, p->retry_delay)) break;
        continue;
      }
      p->sio = SIO_Open(p->path);
      if (!p->sio) {
        commPortStateSet(p, COMM_STATE_FAILED);
        rc_log_output(RC_LOG_WARNING, "SIO: Unable to open serial port %s, will retry.\n", p->path);
        commPortStateSet(p, COMM_STATE_WAITING);
        if (wait_drop(p, p->retry_delay)) break;
        continue;
      }
      rc_log_output(RC_LOG_INFO, "SIO: Using serial port %s\n", p->path);
      setup_line(p->sio, p->speed, 15);
      if (SIO_WriteSettings(p->sio) != SIO_DONE) {
        rc_log_output(RC_LOG_ERROR, "SIO: unsupported speed %d on %s\n", p->speed, p->path);
        SIO_Close(p->sio);
        p->sio = nullptr;
        commPortStateSet(p, COMM_STATE_FAILED);
        commPortStateSet(p, COMM_STATE_WAITING);
        if (wait_drop(p, p->retry_delay)) break;
        continue;
      }
      // After a detection the line holds what came while it let go of the port: the rest of a
      // sentence cut by the last try, bytes sent while the speed was another. Start clean.
      if (p->flags & COMM_PORT_AUTODETECT) tcflush(p->sio->fd, TCIFLUSH);
      SIO_ReadControlState(p->sio);
      SIO_SetControlState(p->sio, SIO_LINE_RTS, p->flow == 1);
      SIO_SetControlState(p->sio, SIO_LINE_DTR, p->flow == 2);
      SIO_WriteControlState(p->sio);
      commPortStateSet(p, COMM_STATE_RUNNING);
      portBufFree(&buf);
      pending.clear();
      int quiet = 0, busy = 0;
      int64_t quiet_since = 0;
      uint8_t rbuf[512];
      bool closing = false;
      while (!commPortStopped(p) && !closing) {
        if (p->flags & COMM_PORT_IN) {
          int r = SIO_ReadBuffer2(p->sio, rbuf, 511);
          if (r < 0) {
            rc_log_output(RC_LOG_ERROR, "SIO: Read from serial port %s failed.\n", p->path);
            break;
          }
          if (commPortStopped(p)) break;
          if (r > 0) {
            portProcessEvents(p, &buf, rbuf, r, 0);
            if (++busy < 3) continue;
            busy = 0;
            quiet = 0;
          } else {
            busy = 0;
            if (quiet == 0) {
              quiet_since = mono_ms();
              quiet = 1;
            } else if (quiet == 100) {
              if (mono_ms() - quiet_since >= (int64_t)p->nodata_timeout * 1000) {
                rc_log_output(RC_LOG_ERROR, "SIO: Exceeded read timeout on %s.\n", p->path);
                break;
              }
              quiet = 2;
            } else {
              quiet++;
            }
          }
        }
        // Output pass: the rest of a sentence goes first; a new sentence waits whole or is dropped.
        if (!pending.empty()) {
          int w = SIO_WriteBuffer(p->sio, (const uint8_t *)pending.data(), (int)pending.size());
          if (w < 0) {
            rc_log_output(RC_LOG_ERROR, "SIO: Write to serial port %s failed.\n", p->path);
            break;
          }
          pending.erase(0, w);
        }
        for (int k = 0; k < 20 && !closing; k++) {
          emq_event_st *ev = evtPop(p->out_queue);
          if (!ev && !(p->flags & COMM_PORT_IN)) {
            thr_event_timedwait_ms(&p->out_queue->event, 100);
            ev = evtPop(p->out_queue);
          }
          if (!ev) break;
          if (ev->length > 0) {
            if (!pending.empty()) {
              __atomic_fetch_add(&p->dropped, 1, __ATOMIC_RELAXED);
            } else {
              int w = SIO_WriteBuffer(p->sio, ev->data, ev->length);
              if (w < 0) {
                rc_log_output(RC_LOG_ERROR, "SIO: Write to serial port %s failed.\n", p->path);
                closing = true;
              } else if (w < ev->length) {
                pending.assign((const char *)ev->data + w, ev->length - w);
              }
            }
          }
          evtReleaseFree(ev);
        }
      }
      rc_log_output(RC_LOG_INFO, "SIO: Closing serial port %s\n", p->path);
      SIO_Close(p->sio);
      p->sio = nullptr;
      if (commPortStopped(p)) break;
      commPortStateSet(p, COMM_STATE_FAILED);
    }
  }
  if (p->sio) {
    rc_log_output(RC_LOG_INFO, "SIO: Closing serial port %s\n", p->path);
    SIO_Close(p->sio);
    p->sio = nullptr;
  }
  commPortStateSet(p, COMM_STATE_OFF);
  thr_event_set(&p->end_event);
  portBufFree(&buf);
  return 0;
}
