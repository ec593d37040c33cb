// Port records, states, input cutting, events and the file loops.
#include "gps/cport.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "gps/nmeaconf.h"

// Turns the raw bytes of a port into input events on one shared queue, and plays or records files
// on the port's own thread. Received bytes gather in a port_buf_st; portProcessEvents appends to
// it, cuts lines or framed messages, and hands each to commPortSendNMEAEvent, which builds the
// event. commPortInit must succeed before commPortRun, since the loops rely on the mutex, the end
// event and the output queue it creates. State changes go through the port mutex, while the stop
// flag and the counters are atomic. While oneQueue is null, events are dropped and senders still
// return 0.
emq_queue_st *oneQueue;

// The acquire load pairs with the release store of the stop flag, so a thread that sees the stop
// also sees what was written before it.
int commPortStopped(comm_port_st *port) { return __atomic_load_n(&port->stop, __ATOMIC_ACQUIRE); }

int commPortInit(comm_port_st *p, nmea_conf_st *conf) {
  if (!p) return RC_BAD_ARGUMENT;
  // The mask includes the client bit, so a TCP client (0x220) does not fall into the TCP server
  // case (0x20).
  switch (p->flags & COMM_PORT_KIND_MASK) {
    case COMM_PORT_SERIAL:
      if (!p->path && !(p->flags & COMM_PORT_AUTODETECT)) return RC_NOT_FOUND;
      // Zero means "not set" for these numbers. A setting that is already non-zero is kept.
      if (!p->speed) p->speed = 4800;
      if (!p->retry_delay) p->retry_delay = 10;
      if (!p->nodata_timeout) p->nodata_timeout = 60;
      if (!p->detect_pause) p->detect_pause = 5;
      if (!p->detect_quiet_time) p->detect_quiet_time = 2;
      if (!p->detect_data_time) p->detect_data_time = 8;
      break;
    case COMM_PORT_TCP:
    case COMM_PORT_UDP:
      if (!p->net_port) p->net_port = COMM_DEFAULT_NET_PORT;
      if (!p->max_clients) p->max_clients = COMM_DEFAULT_MAX_CLIENTS;
      break;
    case COMM_PORT_FILE:
      if (!p->path) return RC_NOT_FOUND;
      if (!p->msg_sec) p->msg_sec = 20;
      break;
    case COMM_PORT_UDPCLIENT:
    case COMM_PORT_TCPCLIENT:
      if (!p->addr && !(p->flags & COMM_PORT_AUTODETECT)) return RC_NOT_FOUND;
      // A TCP client with auto-detection keeps port 0 here, while a UDP client gets the default
      // port even with auto-detection.
      if (!p->net_port && ((p->flags & COMM_PORT_KIND_MASK) == COMM_PORT_UDPCLIENT || !(p->flags & COMM_PORT_AUTODETECT)))
        p->net_port = COMM_DEFAULT_NET_PORT;
      if (!p->retry_delay) p->retry_delay = 10;
      if (!p->connect_timeout) p->connect_timeout = 10;
      if (!p->detect_pause) p->detect_pause = 5;
      if (!p->detect_quiet_time) p->detect_quiet_time = 2;
      break;
    default:
      return RC_BAD_ARGUMENT;
  }
  if (conf) p->conf = conf;
  p->stop = 0;
  p->state = COMM_STATE_OFF;
  p->sock = -1;
  // The queue comes before the end event and the mutex, and every failure leaves out_queue null.
  // commPortFree relies on that to know whether the other two exist.
  p->out_queue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
  if (!p->out_queue) return RC_NO_MEMORY;
  if (evtQueueInit(p->out_queue) != 0) {
    free(p->out_queue);
    p->out_queue = nullptr;
    return RC_NO_MEMORY;
  }
  if (!p->maxq) p->maxq = 200;
  evtQueueSetMaxEvents(p->out_queue, p->maxq);
  thr_event_init(&p->end_event);
  pthread_mutex_init(&p->mutex, nullptr);
  return 0;
}

int commPortFree(comm_port_st *p) {
  if (!p) return RC_BAD_ARGUMENT;
  free(p->path);
  free(p->name);
  // A non-null out_queue proves that commPortInit completed. A record whose initialisation failed
  // has no event or mutex to destroy.
  if (p->out_queue) {
    evtQueueFree(p->out_queue);
    free(p->out_queue);
    thr_event_destroy(&p->end_event);
    pthread_mutex_destroy(&p->mutex);
  }
  free(p);
  return 0;
}


int commPortStateSet(comm_port_st *p, int state) {
  if (!p) return RC_BAD_ARGUMENT;
  // The lock covers only the assignment and is released before the event is obtained and sent, so
  // the port mutex is not held during queue work.
  pthread_mutex_lock(&p->mutex);
  p->state = state;
  pthread_mutex_unlock(&p->mutex);
  if (!oneQueue) return 0;
  emq_event_st *ev = evtGetFree();
  if (!ev) return RC_NO_MEMORY;
  ev->kind = COMM_EVT_STATE;
  ev->source = p->id;
  evtSendTo(oneQueue, ev);
  return 0;
}

// Comparison and assignment happen under one lock, so if two threads try the same transition from
// the expected state, only one gets 0.
int commPortStateTestSet(comm_port_st *p, int new_state, int expected) {
  if (!p) return RC_BAD_ARGUMENT;
  int rc = RC_NOT_FOUND;
  pthread_mutex_lock(&p->mutex);
  if (p->state == expected) {
    p->state = new_state;
    rc = 0;
  }
  pthread_mutex_unlock(&p->mutex);
  return rc;
}

int commPortStateGet(comm_port_st *p) {
  if (!p) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&p->mutex);
  int s = p->state;
  pthread_mutex_unlock(&p->mutex);
  return s;
}

const char *commPortState2Name(int state) {
  switch (state) {
    case 1: return "Off";
    case 2: return "Initializing";
    case 4: return "Running";
    case 8: return "Overrun";
    case 16: return "Failed";
    case 32: return "Connecting";
    case 64: return "Waiting";
    case 128: return "Detecting";
    case 256: return "Blocked";
    default: return "unknown";
  }
}

// Makes room for at least need bytes of data in the event (doubling from 4).
static int int_evt_room(emq_event_st *ev, int need) {
  // Capacity is a 16-bit field, which is why larger needs are refused. A need of 100 grows 4, 8,
  // 16 and so on to 128; a need of 40000 doubles to 65536 and is then capped at 65535.
  if (ev->capacity >= need) return 0;
  if (need > 65535) return RC_NO_MEMORY;
  int cap = ev->capacity ? ev->capacity : 4;
  while (cap < need) cap *= 2;
  if (cap > 65535) cap = 65535;
  // The result goes to a separate pointer first, so when realloc fails the event still holds its
  // old block and can be released normally.
  uint8_t *d = (uint8_t *)realloc(ev->data, cap);
  if (!d) return RC_NO_MEMORY;
  ev->data = d;
  ev->capacity = (uint16_t)cap;
  return 0;
}

static int int_hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int commPortSendNMEAEvent(comm_port_st *p, const uint8_t *bytes, int length) {
  if (!p || !bytes) return RC_BAD_ARGUMENT;
  if (length < 1) return RC_NOTHING;
  emq_event_st *ev = evtGetFree();
  if (!ev) return RC_NO_MEMORY;
  ev->kind = COMM_EVT_INPUT;
  if (p->flags & COMM_PORT_ACTISENSE) ev->kind |= COMM_EVT_ACTISENSE;
  if (p->flags & COMM_PORT_NOCHECKSUM) ev->kind |= COMM_EVT_NOCHECKSUM;
  ev->source = p->id;
  ev->options |= EMQ_OPT_TEXT;
  // Only text ports translate this form; on a port with the Actisense flag the bytes are passed on
  // as they are.
  if (!(p->flags & COMM_PORT_ACTISENSE) && length >= 4 && memcmp(bytes, "AS[", 3) == 0) {
    int close = -1;
    // The closing bracket is searched from the end, so a trailing carriage return and line feed do
    // not matter. For "AS[9F02]" plus line end, close is 7 and digits is 4, giving the two bytes
    // 9F 02.
    for (int i = length - 1; i >= 4; i--)
      if (bytes[i] == ']') {
        close = i;
        break;
      }
    int digits = close - 3;
    if (close < 0 || digits < 2) {
      evtReleaseFree(ev);
      return RC_MALFORMED;
    }
    if (int_evt_room(ev, digits / 2 + 2) != 0) {
      evtReleaseFree(ev);
      return RC_NO_MEMORY;
    }
    int n = 0;
    for (int i = 0; i + 1 < digits; i += 2) {
      int hi = int_hexval(bytes[3 + i]), lo = int_hexval(bytes[4 + i]);
      if (hi < 0 || lo < 0) {
        evtReleaseFree(ev);
        return RC_MALFORMED;
      }
      ev->data[n++] = (uint8_t)(hi << 4 | lo);
    }
    // The zero after the data is not counted in length. The room requested above includes it.
    ev->data[n] = 0;
    ev->length = (uint16_t)n;
    ev->kind |= COMM_EVT_ACTISENSE;
  } else {
    if (int_evt_room(ev, length + 1) != 0) {
      evtReleaseFree(ev);
      return RC_NO_MEMORY;
    }
    memcpy(ev->data, bytes, length);
    ev->data[length] = 0;
    ev->length = (uint16_t)length;
  }
  if (!oneQueue) {
    evtReleaseFree(ev);
    return 0;
  }
  // A failed send is counted but not reported, so the reading loop carries on with its next line
  // or frame.
  if (evtSendTo(oneQueue, ev) != 0) __atomic_fetch_add(&p->dropped_in, 1, __ATOMIC_RELAXED);
  return 0;
}

int commSendText(comm_port_st *p, const char *text, int code) {
  if (!text) return RC_BAD_ARGUMENT;
  emq_event_st *ev = evtGetFree();
  if (!ev) return RC_NO_MEMORY;
  int n = (int)strlen(text);
  // The cut keeps the text and its final zero within the 16-bit length and capacity of an event.
  if (n > 65000) n = 65000;
  if (int_evt_room(ev, n + 1) != 0) {
    evtReleaseFree(ev);
    return RC_NO_MEMORY;
  }
  ev->kind = COMM_EVT_TEXT;
  ev->source = p ? p->id : 0;
  ev->mask = code;
  ev->options |= EMQ_OPT_TEXT;
  memcpy(ev->data, text, n);
  ev->data[n] = 0;
  ev->length = (uint16_t)n;
  if (!oneQueue) {
    evtReleaseFree(ev);
    return 0;
  }
  evtSendTo(oneQueue, ev);
  return 0;
}

void portBufFree(port_buf_st *b) {
  if (!b) return;
  free(b->data);
  // Clearing length, pos and capacity along with the pointer lets the same buffer be filled again
  // later.
  memset(b, 0, sizeof *b);
}

static int int_buf_append(port_buf_st *b, const uint8_t *bytes, int count) {
  int room = b->capacity - b->length;
  // One byte more than the data is demanded, so even a call with count 0 gives an empty buffer a
  // block. The cutters can then use data without a null check.
  if (room < count + 1) {
    int cap = b->capacity ? b->capacity : 4;
    while (cap - b->length < count + 1) cap *= 2;
    // Capacity doubles from 4, so 32768 is the largest value that passes. A refusal leaves the
    // bytes already buffered untouched.
    if (cap > 65535) return RC_NO_MEMORY;
    uint8_t *d = (uint8_t *)realloc(b->data, cap);
    if (!d) return RC_NO_MEMORY;
    b->data = d;
    b->capacity = (uint16_t)cap;
  }
  if (count > 0) memcpy(b->data + b->length, bytes, count);
  b->length = (uint16_t)(b->length + count);
  return 0;
}

// Moves the bytes from keep to the end to the start of the buffer.
static void int_buf_keep(port_buf_st *b, int keep) {
  // A position at or past the end means everything was consumed, so the buffer becomes empty but
  // keeps its block for reuse.
  if (keep < 0 || keep >= b->length) {
    b->length = 0;
    b->pos = 0;
    return;
  }
  // Source and target can overlap, which memmove allows and memcpy does not.
  memmove(b->data, b->data + keep, b->length - keep);
  b->length = (uint16_t)(b->length - keep);
  b->pos = 0;
}

// Posts each complete line with its line feed and leaves an unfinished tail at the start of the
// buffer for the next call. The result counts lines cut, even where the event could not be made or
// queued.
static int int_cut_lines(comm_port_st *p, port_buf_st *b, int limit) {
  int posted = 0;
  int i = b->pos, n = b->length;
  int keep = n;
  while (i < n) {
    int start = i;
    // The search starts one byte after the line's start, so a line feed in first place does not
    // end a line but becomes its first byte.
    int j = start + 1;
    bool done = false;
    while (j < n) {
      // The line end is looked for up to 512 bytes after the start; an overlong line is
      // dropped and the byte there starts the next one.
      int lim = start + 512;
      int end = n < lim + 1 ? n : lim + 1;
      const uint8_t *q = (const uint8_t *)memchr(b->data + j, '\n', end - j);
      if (q) {
        j = (int)(q - b->data);
        commPortSendNMEAEvent(p, b->data + start, j - start + 1);
        posted++;
        done = true;
        break;
      }
      // Fewer than 513 bytes are available from start, so the line may still be completed by later
      // input and is kept.
      if (n <= lim) {
        j = n;
        break;
      }
      // With 1000 buffered bytes and no line feed, start moves from 0 to 512, the next limit lies
      // beyond the data, and the last 488 bytes are kept.
      start = lim;
      j = lim + 1;
    }
    if (!done) {
      keep = start;
      break;
    }
    i = j + 1;
    keep = i;
    // Lines beyond the limit stay buffered, and a later call with count 0 fetches them. A limit
    // below 1 means no limit.
    if (limit >= 1 && posted >= limit) break;
  }
  int_buf_keep(b, keep);
  return posted;
}

#define DLE 0x10
#define STX 0x02
#define ETX 0x03

// Frames are cut from the raw bytes: DLE DLE is one data DLE, DLE STX begins a frame (also
// inside an unfinished one, which is abandoned), DLE ETX ends it.
static int int_cut_frames(comm_port_st *p, port_buf_st *b, int limit) {
  // Frame progress lives only in local variables, so an unfinished frame is kept from its DLE STX
  // and scanned again on the next call. The bytes 10 02 93 10 10 05 10 03 yield one frame, 93 10
  // 05.
  int posted = 0;
  int n = b->length;
  int i = b->pos;
  int keep = -1;  // start of an unfinished frame, or of a lone trailing DLE
  uint8_t frame[512];
  int flen = -1;  // -1: outside a frame
  int fstart = -1;
  while (i < n) {
    uint8_t c = b->data[i];
    if (c == DLE) {
      // The meaning of a DLE depends on the byte after it, so one at the very end must wait for
      // more input, together with the frame it belongs to.
      if (i + 1 >= n) {
        keep = flen >= 0 ? fstart : i;
        break;
      }
      uint8_t d = b->data[i + 1];
      if (d == STX) {
        flen = 0;
        fstart = i;
        i += 2;
        continue;
      }
      if (flen >= 0 && d == ETX) {
        // A frame without content is dropped and does not count towards the limit.
        if (flen > 0) {
          commPortSendNMEAEvent(p, frame, flen);
          posted++;
        }
        flen = -1;
        i += 2;
        if (limit >= 1 && posted >= limit) {
          keep = i;
          break;
        }
        continue;
      }
      if (flen >= 0 && d == DLE) {
        // A frame holds at most 511 data bytes. One more abandons it, and what follows is skipped
        // until the next DLE STX.
        if (flen >= 511) flen = -1;
        else frame[flen++] = DLE;
        i += 2;
        continue;
      }
      // Only the DLE is skipped and the next byte is examined afresh, so outside a frame 10 10 02
      // still starts a frame at the second DLE.
      i++;  // a stray DLE
      continue;
    }
    if (flen >= 0) {
      if (flen >= 511) flen = -1;  // too long: look for the next DLE STX
      else frame[flen++] = c;
    }
    i++;
  }
  if (keep < 0 && flen >= 0) keep = fstart;
  // With no frame open and no trailing DLE the whole buffer is discarded, including bytes found
  // between frames.
  int_buf_keep(b, keep < 0 ? n : keep);
  return posted;
}

int portProcessEvents(comm_port_st *p, port_buf_st *b, const uint8_t *bytes, int count, int limit) {
  if (!p || !b || count < 0 || (!bytes && count > 0)) return RC_BAD_ARGUMENT;
  if (int_buf_append(b, bytes, count) != 0) return RC_NO_MEMORY;
  if (p->flags & COMM_PORT_ACTISENSE) return int_cut_frames(p, b, limit);
  return int_cut_lines(p, b, limit);
}

int commPortTakesFrom(const comm_port_st *out, const comm_port_st *src) {
  if (!out || !src) return 1;
  int kind = __atomic_load_n(&src->flags, __ATOMIC_RELAXED) & COMM_PORT_KIND_MASK;
  if (kind != COMM_PORT_TCP && kind != COMM_PORT_UDP) return 1;
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined. A
  // server port with id 3 needs bit 0x8 in net_sources.
  return src->id >= 0 && src->id < 32 && (out->net_sources & (1u << src->id)) ? 1 : 0;
}

void commPortDropOutput(comm_port_st *p) {
  if (p->out_queue) evtQueueDrain(p->out_queue);
}

static int int_sleep_stop(comm_port_st *p, int seconds) {
  // Sleeping in steps of a tenth of a second lets a stop request cut a long wait short.
  for (int i = 0; i < seconds * 10 && !commPortStopped(p); i++) usleep(100000);
  return commPortStopped(p);
}

static void int_end(comm_port_st *p) {
  // The state is set before the event, so whoever wakes on end_event already finds the port "Off".
  commPortStateSet(p, COMM_STATE_OFF);
  thr_event_set(&p->end_event);
}

int commPortRunFile(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  port_buf_st buf{};
  FILE *f = fopen(p->path, "rb");
  if (!f) {
    commPortStateSet(p, COMM_STATE_FAILED);
  } else {
    commPortStateSet(p, COMM_STATE_RUNNING);
    int budget = 0;
    uint8_t block[512];
    while (!commPortStopped(p)) {
      // budget is the number of lines or frames still allowed in the current second; 0 means a new
      // second starts. With msg_sec 20, a block that yields 7 lines leaves 13.
      if (budget == 0) budget = p->msg_sec;
      // Still not positive after the refill means msg_sec itself is not positive. Replay then
      // pauses and looks at the setting again every second.
      if (budget <= 0) {
        int_sleep_stop(p, 1);
        budget = 0;
        continue;
      }
      // Lines left over by the limit are posted before more is read, so the buffer does not pile
      // up ahead of the replay speed.
      int r = portProcessEvents(p, &buf, nullptr, 0, budget);
      if (r < 0) {
        int_sleep_stop(p, 1);
        budget = 0;
        continue;
      }
      if (r > 0) {
        budget -= r;
        if (budget <= 0) {
          int_sleep_stop(p, 1);
          budget = 0;
        }
        continue;
      }
      size_t got = fread(block, 1, sizeof block, f);
      if (got == 0) {
        // A last line without a line end is still delivered.
        if (buf.length > 0) {
          uint8_t lf = '\n';
          // A line feed can complete a text line but not a DLE frame, so an unfinished frame at
          // the end of the file is discarded.
          if (!(p->flags & COMM_PORT_ACTISENSE)) {
            r = portProcessEvents(p, &buf, &lf, 1, budget);
            if (r > 0) budget -= r;
          }
          // Emptying the buffer keeps the tail of the file from being joined to its beginning when
          // the replay starts over.
          buf.length = buf.pos = 0;
        }
        if (commPortStopped(p) || !(p->flags & COMM_PORT_REPLAY_LOOP)) break;
        // rewind also clears the end-of-file mark, so the next fread can deliver data again.
        rewind(f);
        continue;
      }
      r = portProcessEvents(p, &buf, block, (int)got, budget);
      if (r <= 0) {
        if (r < 0 || got < sizeof block) continue;  // a short block: look again at once
        // A full block without one complete line or frame uses up the current second.
        int_sleep_stop(p, 1);
        budget = 0;
      } else {
        budget -= r;
        if (budget <= 0) {
          int_sleep_stop(p, 1);
          budget = 0;
        }
      }
    }
    fclose(f);
  }
  portBufFree(&buf);
  int_end(p);
  return 0;
}

int commPortRunFileOut(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  p->file = fopen(p->path, "wb");
  if (!p->file) {
    commPortStateSet(p, COMM_STATE_FAILED);
    rc_log_output(RC_LOG_ERROR, "GPS: recording file %s cannot be created: %s\n", p->path, strerror(errno));
  } else {
    commPortStateSet(p, COMM_STATE_RUNNING);
    while (!commPortStopped(p)) {
      int64_t now = p->conf ? __atomic_load_n(&p->conf->now, __ATOMIC_RELAXED) : 0;
      // Recording time counts from the first non-zero clock value, so a clock that is not yet set
      // does not distort the duration.
      if (p->rec_start == 0 && now != 0) p->rec_start = now;
      // Limits of 0 are off. With rec_start 1000 and max_duration 60, recording goes on at 1060
      // and ends at 1061. Neither rec_start nor rec_count is reset here, so both carry over unless
      // the caller clears them.
      if ((p->max_lines > 0 && __atomic_load_n(&p->rec_count, __ATOMIC_RELAXED) >= p->max_lines) ||
          (p->rec_start && p->max_duration > 0 && now - p->rec_start > p->max_duration)) {
        __atomic_store_n(&p->stop, 1, __ATOMIC_RELEASE);
        break;
      }
      emq_event_st *ev = evtPop(p->out_queue);
      if (!ev) {
        // The wait is bounded so that the stop flag and the duration limit are checked even when
        // no output arrives.
        thr_event_timedwait_ms(&p->out_queue->event, 1000);
        continue;
      }
      int len = ev->length;
      // A final zero counted in the event's length is not written. An event holding nothing else
      // adds no line to rec_count.
      if (len > 0 && ev->data[len - 1] == 0) len--;
      if (len > 0) {
        // One whole line per write; a short write is a failure, reported as such.
        size_t w = fwrite(ev->data, 1, len, p->file);
        if (w != (size_t)len || ((p->flags & COMM_PORT_FLUSH) && fflush(p->file) != 0)) {
          evtReleaseFree(ev);
          rc_log_output(RC_LOG_ERROR, "GPS: recording to %s failed: %s\n", p->path, strerror(errno));
          commPortStateSet(p, COMM_STATE_FAILED);
          break;
        }
        __atomic_fetch_add(&p->rec_count, 1, __ATOMIC_RELAXED);
      }
      evtReleaseFree(ev);
    }
    // Buffered data may reach the disk only at fclose, so its result matters too. The state test
    // avoids a second report after a write has already failed.
    if (fclose(p->file) != 0 && commPortStateGet(p) == COMM_STATE_RUNNING) {
      rc_log_output(RC_LOG_ERROR, "GPS: recording to %s failed at close: %s\n", p->path, strerror(errno));
      commPortStateSet(p, COMM_STATE_FAILED);
    }
    p->file = nullptr;
  }
  int_end(p);
  return 0;
}

int commPortRun(comm_port_st *p) {
  if (!p) return RC_BAD_ARGUMENT;
  // The thread-started flag is set by the starter before the thread runs.
  switch (p->flags & COMM_PORT_KIND_MASK) {
    case COMM_PORT_SERIAL: commPortRunSIO(p); break;
    case COMM_PORT_UDP: commPortRunUDPServer(p); break;
    case COMM_PORT_TCP: commPortRunTCPServer(p); break;
    case COMM_PORT_TCPCLIENT: commPortRunTCPClient(p); break;
    case COMM_PORT_UDPCLIENT: commPortRunUDPClient(p); break;
    case COMM_PORT_FILE:
      // The input direction wins when both are set. A file port with no direction still runs
      // int_end, so a waiter on end_event is released.
      if (p->flags & COMM_PORT_IN) commPortRunFile(p);
      else if (p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN)) commPortRunFileOut(p);
      else int_end(p);
      break;
    default:
      rc_log_output(RC_LOG_ERROR, "GPS: port %s: unsupported port kind %d\n", p->name ? p->name : "?",
                    (int)(p->flags & COMM_PORT_KIND_MASK));
      return RC_BAD_ARGUMENT;
  }
  return 0;
}
