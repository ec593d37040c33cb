// HTTP connection and message layer: one non-blocking connection, optional proxy and TLS,
// request assembly and reply reading into memory or a file.
#include "base/httpconn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/net.h"
#include "base/rc.h"

// Largest chunk a chunked reply may announce; larger sizes are malformed.
#define MCOM_CHUNK_MAX 0x7fffffffLL

// Uses the monotonic clock, so a change of the system time neither shortens nor extends a
// time-out. The value is only meaningful when compared with other results of this function, as for
// deadline_ms.
int64_t mcom_now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int64_t int_now_ms(void) { return mcom_now_ms(); }

// Milliseconds left before the connection's deadline: at most cap; 0 once it has passed.
static int64_t int_left_ms(const mcom_conn_st *c, int64_t cap) {
  // A deadline of 0 means none, and cap comes back unchanged, even when negative. Callers
  // therefore test for <= 0 and not for 0 alone.
  if (!c->deadline_ms) return cap;
  int64_t left = c->deadline_ms - int_now_ms();
  if (left < 0) left = 0;
  return left < cap ? left : cap;
}

static bool int_past_deadline(const mcom_conn_st *c) { return c->deadline_ms && int_now_ms() >= c->deadline_ms; }

// The receive limits for a piece of len body bytes that follows before bytes: the size cap
// (RC_TOO_LARGE), then the body check. 0 when the piece may be stored.
static int int_body_piece(mcom_conn_st *c, const char *data, int len, int64_t before) {
  if (c->body_max > 0 && before + len > c->body_max) return RC_TOO_LARGE;
  // An empty piece is not passed on, because a call with length 0 is how mcom_req_recv tells the
  // check that the body has ended.
  if (c->body_check && len > 0) return c->body_check(data, len, c->body_check_arg);
  return 0;
}

// The callback takes int figures while sizes here are 64 bits wide; a 3 GiB total is reported as
// INT_MAX instead of wrapping to a negative number.
static int int_clamp(int64_t v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v); }

static int int_notify(mcom_conn_st *c, int stage, int64_t total, int64_t done) {
  if (!c->notify) return 0;
  return c->notify(stage, int_clamp(total), int_clamp(done), c->notify_arg);
}

// Joins the two parts stored by mcom_set_timeout: 1 s and 500000 us give 1500 ms.
static int64_t int_io_ms(const mcom_conn_st *c) { return c->to_sec * 1000 + c->to_usec / 1000; }

// poll() on the connection's socket, restarted after signals. Returns poll's result and the
// returned events in *revents.
static int int_poll(int fd, short events, int ms, short *revents) {
  // The end is fixed once, so a series of signals cannot stretch the wait beyond ms.
  int64_t end = int_now_ms() + ms;
  for (;;) {
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    int r = poll(&p, 1, ms);
    if (r >= 0 || errno != EINTR) {
      *revents = p.revents;
      return r;
    }
    ms = (int)(end - int_now_ms());
    if (ms < 0) ms = 0;
  }
}

// Events a read waits for: TLS may need to write first.
static short int_read_events(const mcom_conn_st *c) {
  if (c->ssl && c->ssl->last_error == EAGAIN && c->ssl->want == USSL_WANT_WRITE) return POLLOUT;
  return POLLIN;
}

// Waits until a read can make progress, in slices of at most 200 ms, reporting stage after
// each empty slice. Bytes already held (put back, or decrypted inside the TLS session) count
// as ready at once. 1 ready; RC_TIMEOUT time-out; RC_BAD_ARGUMENT wait error; or the callback's value.
static int int_wait_data(mcom_conn_st *c, int stage, int64_t done) {
  if (c->pb_len > 0) return 1;
  // After a read that would block, buffered TLS records are incomplete: wait for the socket.
  if (c->ssl && c->rstate != EAGAIN && ussl_pending(c->ssl) > 0) return 1;
  if (c->sock < 0) return RC_BAD_ARGUMENT;
  // The budget starts anew with each call, so it limits the silence between two arrivals. The time
  // of the whole transfer is limited only by the deadline, which int_left_ms applies in each
  // slice.
  int64_t budget = int_io_ms(c);
  int64_t start = int_now_ms();
  for (;;) {
    int64_t left = int_left_ms(c, budget - (int_now_ms() - start));
    if (left <= 0) return RC_TIMEOUT;
    short rev = 0;
    int p = int_poll(c->sock, int_read_events(c), (int)(left < 200 ? left : 200), &rev);
    if (p < 0 || (rev & POLLNVAL)) return RC_BAD_ARGUMENT;
    // An error or a hang-up also counts as ready: the read that follows then returns the actual
    // cause.
    if (p > 0) return 1;
    int cb = int_notify(c, stage, c->total, done);
    if (cb) return cb;
  }
}

int mcom_init(mcom_conn_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  // Clears without freeing, so it must not be used on a record that still holds a socket, a TLS
  // session or put-back bytes; mcom_close comes first.
  memset(c, 0, sizeof *c);
  // 0 is a valid descriptor, so an unused socket is marked with -1. The other functions test sock
  // before they close or use it.
  c->sock = -1;
  return 0;
}

// 2500 ms is stored as 2 s and 500000 us. mcom_connect sets its own value when it succeeds, so a
// caller's time-out has to be set after connecting.
void mcom_set_timeout(mcom_conn_st *c, unsigned ms) {
  if (!c) return;
  c->to_sec = ms / 1000;
  c->to_usec = (int)(ms % 1000) * 1000;
}

void mcom_set_connect_timeout(mcom_conn_st *c, unsigned ms) {
  if (!c) return;
  // Only whole seconds are kept: 2500 gives 2, and anything below 1000 gives 0, which mcom_connect
  // raises to 1.
  c->connect_to = (int)(ms / 1000);
}

// Called by net_host2ip while it waits; 1 stops the wait. The callback's own value is lost on this
// way, which is why mcom_connect asks the callback again when the address is still unknown.
int mcom_resolve_notify(void *conn) {
  mcom_conn_st *c = (mcom_conn_st *)conn;
  if (!c) return 0;
  if (int_past_deadline(c)) return 1;
  if (!c->notify) return 0;
  return c->notify(1, 0, 0, c->notify_arg) != 0 ? 1 : 0;
}

// With a proxy in use only the proxy's name is looked up; the target's name travels in the request
// or the CONNECT line. The result is kept together with a flag, so a later call returns at once,
// and a proxy record shared by several requests is resolved once.
int mcom_resolve(mcom_conn_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  mcom_proxy_st *p = c->proxy;
  bool proxy = p && (p->flags & MCOM_PROXY_USE);
  if (proxy ? (p->state & MCOM_PROXY_RESOLVED) : (c->flags & MCOM_ADDR)) return 0;
  const char *name = proxy ? p->host : c->host;
  if (!name[0]) return RC_MALFORMED;
  uint32_t a = net_host2ip(name, mcom_resolve_notify, c);
  if (a == 0) return RC_UNRESOLVED;
  // All ones is what a cancelled or stopped wait returns: the address stays unknown, so it
  // is never stored in the proxy setting for later requests nor connected to.
  if (a == INADDR_NONE) return 0;
  if (proxy) {
    p->addr = a;
    p->state |= MCOM_PROXY_RESOLVED;
  } else {
    c->addr = a;
    c->flags |= MCOM_ADDR;
  }
  return 0;
}

// Common exit for a failed connect: releases the socket and the TLS session, then hands rc back.
// The fields are reset, so a later mcom_close does not release them twice.
static int int_connect_fail(mcom_conn_st *c, int rc) {
  if (c->sock >= 0) close(c->sock);
  c->sock = -1;
  ussl_del(c->ssl);
  c->ssl = nullptr;
  return rc;
}

// One wait of up to a second during connecting. 1 ready; 0 nothing (the elapsed count grew
// and is still within the time-out); RC_CONNECT exception, error or time-out.
static int int_connect_wait(mcom_conn_st *c, short events, int *elapsed) {
  // A peer that answers a little before each second would pass the count: the deadline ends it.
  if (int_past_deadline(c)) return RC_TIMEOUT;
  short rev = 0;
  // The slice is at most a second and is cut at the deadline. One count of elapsed stands for one
  // empty slice.
  int p = int_poll(c->sock, events, (int)int_left_ms(c, 1000), &rev);
  if (p < 0 || (rev & (POLLERR | POLLNVAL))) return RC_CONNECT;
  if (p > 0) {
    // A hang-up with the awaited event still counts as ready, because data sent before the close
    // can be read first.
    if ((rev & POLLHUP) && !(rev & events)) return RC_CONNECT;
    return 1;
  }
  // The counter belongs to mcom_connect and is shared by the TCP connect, the tunnel and the
  // handshake, so the three use up one allowance. With connect_to 1, the first empty wait makes it
  // 1 and goes on; the second makes it 2 and ends the attempt.
  if (++*elapsed > c->connect_to) return RC_CONNECT;
  return 0;
}

// Asks the proxy for a raw connection to the target, on which the TLS handshake then runs. It uses
// the plain socket, so it must come before c->ssl is created. On failure the socket stays open for
// int_connect_fail to close.
static int int_tunnel(mcom_conn_st *c, int *elapsed) {
  char line[320];
  int n = snprintf(line, sizeof line, "CONNECT %s:%d HTTP/1.0\r\n\r\n", c->host, ntohs(c->port));
  if (n <= 0 || n >= (int)sizeof line) return RC_CONNECT;
  // The caller's send time-out is put aside, replaced by one second for this short line, and
  // restored before the result is tested, so that a failure restores it too.
  int64_t sec = c->to_sec;
  int usec = c->to_usec;
  mcom_set_timeout(c, 1000);
  int rc = mcom_conn_send(c, line, n);
  c->to_sec = sec;
  c->to_usec = usec;
  if (rc != 0) return RC_CONNECT;
  char buf[256];
  int have = 0;
  for (;;) {
    int cb = int_notify(c, 2, 0, 0);
    if (cb) return cb;
    // At most 255 bytes are collected, which keeps one byte of buf for the terminator that strstr
    // needs.
    ssize_t k = recv(c->sock, buf + have, (size_t)(255 - have), 0);
    if (k > 0) {
      have += (int)k;
      buf[have] = 0;
      // The reply may arrive in pieces, so the status is compared only once 12 bytes, the length
      // of "HTTP/1.0 200", are there. Another status then ends the attempt without waiting for the
      // rest.
      if (have >= 12 && strncasecmp(buf, "HTTP/1.0 200", 12) != 0 &&
          strncasecmp(buf, "HTTP/1.1 200", 12) != 0)
        return RC_CONNECT;
      if (strstr(buf, "\r\n\r\n")) return 0;
      if (have >= 255) return RC_CONNECT;
      continue;
    }
    if (k == 0) return RC_CONNECT;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return RC_CONNECT;
    int w = int_connect_wait(c, POLLIN, elapsed);
    if (w < 0) return w;
  }
}

// Creates the client session and repeats ussl_connect until it is complete. The server name is set
// before the first attempt. Each error return leaves c->ssl in place; int_connect_fail in the
// caller deletes it.
static int int_handshake(mcom_conn_st *c, int *elapsed) {
  c->ssl = ussl_new2(nullptr, nullptr, nullptr, USSL_CLIENT, nullptr, nullptr);
  if (!c->ssl) return RC_CONNECT;
  if (ussl_set_server_name(c->ssl, c->host) != 0) return RC_CONNECT;
  if (ussl_setfd_nb(c->ssl, c->sock, 1) != 0) return RC_CONNECT;
  for (;;) {
    int cb = int_notify(c, 2, 0, 0);
    if (cb) return cb;
    if (ussl_connect(c->ssl) == 0) return 0;
    if (c->ssl->last_error != EAGAIN) return RC_CONNECT;
    // A handshake step can be held up by either direction, so the wait follows what the session
    // asked for. Waiting for the wrong one could use up the time-out while the socket is ready.
    short ev = c->ssl->want == USSL_WANT_WRITE ? POLLOUT : POLLIN;
    int w = int_connect_wait(c, ev, elapsed);
    if (w < 0) return w;
  }
}

// Runs after mcom_resolve, which leaves the address in the proxy record or the connection. It
// opens the socket, makes the TCP connection, then adds the tunnel and the TLS session where
// needed. A proxy record is required even when no proxy is used, since its flags make that choice.
int mcom_connect(mcom_conn_st *c) {
  if (!c || !c->proxy) return RC_BAD_ARGUMENT;
  net_run_upcallback(c);
  if (c->connect_to <= 0) c->connect_to = 1;
  int elapsed = 0;
  mcom_proxy_st *p = c->proxy;
  bool proxy = (p->flags & MCOM_PROXY_USE) != 0;
  bool known = proxy ? (p->state & MCOM_PROXY_RESOLVED) != 0 : (c->flags & MCOM_ADDR) != 0;
  if (!known) {
    // The resolution was cancelled or stopped: report once more so a cancel is returned.
    int cb = int_notify(c, 2, 0, 0);
    // The callback's value goes first, then the deadline, and only then the plain failure to
    // resolve, so the caller learns the most specific cause.
    return cb ? cb : int_past_deadline(c) ? RC_TIMEOUT : RC_UNRESOLVED;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // Address and port are copied as they are, so both records must hold them in network byte order;
  // http_get_file applies htons to the port for this reason.
  sa.sin_addr.s_addr = proxy ? p->addr : c->addr;
  sa.sin_port = proxy ? p->port : c->port;

  if (c->sock >= 0) close(c->sock);
  c->sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c->sock < 0) return int_connect_fail(c, -19);
  int on = 1;
  // Non-blocking mode is set before connect, so that even the connect can be interrupted by the
  // callback, the count or the deadline.
  if (ioctl(c->sock, FIONBIO, &on) != 0) return int_connect_fail(c, -19);

  for (;;) {
    int cb = int_notify(c, 2, 0, 0);
    if (cb) return int_connect_fail(c, cb);
    // connect is called again after each wait to learn the outcome: EALREADY means still in
    // progress, success or EISCONN means connected, and another error ends the attempt.
    if (connect(c->sock, (struct sockaddr *)&sa, sizeof sa) == 0 || errno == EISCONN) break;
    if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) return int_connect_fail(c, -14);
    int w = int_connect_wait(c, POLLOUT, &elapsed);
    if (w < 0) return int_connect_fail(c, w);
  }
  // Only TLS needs the tunnel. A plain request through a proxy carries the full URL in its first
  // line, which http_get_file builds.
  if (proxy && (c->flags & MCOM_TLS)) {
    int rc = int_tunnel(c, &elapsed);
    if (rc) return int_connect_fail(c, rc);
  }
  if (c->flags & MCOM_TLS) {
    int rc = int_handshake(c, &elapsed);
    if (rc) return int_connect_fail(c, rc);
  }
  // The time-out starts at one second for each connection; http_get_file sets the caller's value
  // right after this returns.
  mcom_set_timeout(c, 1000);
  return 0;
}

// Each field is reset after its release, so a second call finds nothing left to do. Settings such
// as the host, the callback and the proxy remain.
int mcom_close(mcom_conn_st *c) {
  if (!c) return 0;
  if (c->sock >= 0) close(c->sock);
  c->sock = -1;
  ussl_del(c->ssl);
  c->ssl = nullptr;
  free(c->pb);
  c->pb = nullptr;
  c->pb_len = 0;
  c->pb_cap = 0;
  return 0;
}

// Sends everything or fails; a socket or a TLS session may take only part of a piece, and off then
// moves by that part. The time-out applies to each wait, not to the whole data, while the deadline
// covers both.
int mcom_conn_send(mcom_conn_st *c, const void *data, int len) {
  if (len <= 0) return 0;
  if (!c || !data || c->sock < 0) return RC_NETWORK;
  const char *p = (const char *)data;
  int off = 0;
  while (off < len) {
    int piece = len - off < 8192 ? len - off : 8192;
    short ev = POLLOUT;
    // A TLS write may first have to receive something from the peer; polling for output would then
    // return at once again and again without progress.
    if (c->ssl && c->ssl->last_error == EAGAIN && c->ssl->want == USSL_WANT_READ) ev = POLLIN;
    short rev = 0;
    int64_t wait = int_left_ms(c, int_io_ms(c));
    if (wait <= 0) return RC_TIMEOUT;
    int w = int_poll(c->sock, ev, (int)wait, &rev);
    if (w == 0) return RC_TIMEOUT;
    if (w < 0 || (rev & POLLNVAL)) return RC_NETWORK;
    int k;
    if (c->ssl) {
      k = ussl_write(c->ssl, p + off, piece);
      if (k < 0) {
        // off has not moved, so the next round offers the same bytes to the session again, after
        // waiting for the direction it wants.
        if (c->ssl->last_error == EAGAIN) continue;
        return RC_NETWORK;
      }
    } else {
      // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
      // SIGPIPE would by default end the process.
      ssize_t s = send(c->sock, p + off, (size_t)piece, MSG_NOSIGNAL);
      if (s < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return RC_NETWORK;
      }
      k = (int)s;
    }
    if (k == 0) return RC_NETWORK;
    off += k;
  }
  return 0;
}

// Request assembly.

static void int_fields_clear(mcom_req_st *r) { keyval_free(&r->fields); }

// Prepares r for one exchange. The record must be zero-filled or already used, because its fields
// are freed and its body block is passed to realloc. The block is kept when it is large enough, so
// repeated requests avoid a new allocation.
int mcom_req_init(mcom_conn_st *c, mcom_req_st *r, const char *first_line, int kib) {
  if (!r) return RC_BAD_ARGUMENT;
  r->conn = c;
  r->hdr_len = 0;
  r->hdr[0] = 0;
  r->flags = 0;
  r->status_line = nullptr;
  r->status = 0;
  r->body_len = 0;
  r->fd = -1;
  r->path = nullptr;
  int_fields_clear(r);
  if (kib < 1) kib = 1;
  // Tested before the multiplication, which therefore stays within int.
  if (kib > MCOM_BODY_MAX / 1024) return RC_TOO_LARGE;
  int need = kib * 1024;
  if (!r->body || r->body_cap < need) {
    char *b = (char *)realloc(r->body, (size_t)need);
    if (!b) return RC_NO_MEMORY;
    r->body = b;
    r->body_cap = need;
  }
  r->body_pos = r->body;
  if (first_line) return mcom_req_hdr_append(r, first_line);
  return 0;
}

// Appends line and CRLF when used + len + reserve stays within the block's 2047 bytes.
static int int_hdr_add(mcom_req_st *r, const char *line, int reserve) {
  size_t len = strlen(line);
  // The 2 stands for CR and LF, the - 1 for the terminator. The test precedes the copy, so a
  // refused line leaves the block unchanged and the caller may go on without it.
  if ((size_t)r->hdr_len + len + (size_t)reserve + 2 > MCOM_HDR_SIZE - 1) return RC_TOO_LARGE;
  memcpy(r->hdr + r->hdr_len, line, len);
  r->hdr_len += (int)len;
  r->hdr[r->hdr_len++] = '\r';
  r->hdr[r->hdr_len++] = '\n';
  r->hdr[r->hdr_len] = 0;
  return 0;
}

// Used for the request line and all lines of the caller. The closing lines in mcom_req_send go
// through int_hdr_add directly and so can use the room kept free here.
int mcom_req_hdr_append(mcom_req_st *r, const char *line) {
  if (!r || !line) return RC_BAD_ARGUMENT;
  // 36 bytes stay free for the closing lines.
  if ((size_t)r->hdr_len + strlen(line) + 36 > MCOM_HDR_SIZE - 1) return RC_TOO_LARGE;
  return int_hdr_add(r, line, 0);
}

// Adds to what is already stored and never enlarges the block, so mcom_req_init must be given
// enough room. For a form of 5000 bytes and a memory reply, http_get_file asks for 5 KiB, which is
// 5120 bytes; for 1024 bytes into a file it asks for 2.
int mcom_req_dataset(mcom_req_st *r, const void *data, int len) {
  if (!r || !data || len <= 0) return RC_BAD_ARGUMENT;
  if (!r->body) return RC_TOO_LARGE;
  int used = (int)(r->body_pos - r->body);
  if ((int64_t)used + len > r->body_cap) return RC_TOO_LARGE;
  memcpy(r->body_pos, data, (size_t)len);
  r->body_pos += len;
  return 0;
}

// Completes the header with the connection line, the length and the blank line, then sends header
// and body. It is called once after the last header line, since the lines it adds stay in the
// block.
int mcom_req_send(mcom_req_st *r) {
  if (!r || !r->conn) return RC_BAD_ARGUMENT;
  mcom_conn_st *c = r->conn;
  // With MCOM_REQ_EXTBODY only the length is announced here, and the caller sends the data itself
  // afterwards. Otherwise the length is what mcom_req_dataset has collected.
  int blen = (r->flags & MCOM_REQ_EXTBODY) ? r->body_len : (r->body ? (int)(r->body_pos - r->body) : 0);
  int rc = int_hdr_add(r, (c->flags & MCOM_KEEPALIVE) ? "Connection: keep-alive" : "Connection: close", 0);
  if (rc == 0 && blen > 0) {
    char line[48];
    snprintf(line, sizeof line, "Content-Length: %d", blen);
    rc = int_hdr_add(r, line, 0);
  }
  if (rc == 0) rc = int_hdr_add(r, "", 0);
  if (rc) return rc;
  rc = mcom_conn_send(c, r->hdr, r->hdr_len);
  if (rc) return rc;
  if (!(r->flags & MCOM_REQ_EXTBODY) && blen > 0) rc = mcom_conn_send(c, r->body, blen);
  int_notify(c, 3, 0, 0);
  return rc;
}

// Releases what the record owns but leaves the connection open. A caller that wants to keep the
// body takes the pointer and sets r->body to null first, as http_get_file does.
int mcom_req_free(mcom_req_st *r) {
  if (!r) return 0;
  // 0 is the value of a record that was only zero-filled, never a file this layer opened.
  if (r->fd > 0) close(r->fd);
  int_fields_clear(r);
  free(r->body);
  memset(r, 0, sizeof *r);
  r->fd = -1;
  return 0;
}

static int int_parse_status(const char *line, int *status) {
  int st = 0;
  // %3d reads at most three digits, so "HTTP/1.1 200 OK" gives 200 and the words behind the number
  // are ignored. *status is written only when one of the three forms matches.
  if (sscanf(line, "HTTP/1.1 %3d", &st) == 1 || sscanf(line, "HTTP/1.0 %3d", &st) == 1 ||
      sscanf(line, "MCOM %3d", &st) == 1) {
    *status = st;
    return 0;
  }
  return RC_UNSUPPORTED;
}

// Works only after a reply was parsed, since status_line is null until then. *status is also set
// when the result is RC_SERVER_STATUS, so the caller can show the number.
int mcom_req_geterror(mcom_req_st *r, int *status) {
  if (!r || !status || !r->conn || !r->status_line) return RC_BAD_ARGUMENT;
  int st;
  if (int_parse_status(r->status_line, &st)) return RC_UNSUPPORTED;
  *status = st;
  return st >= 200 && st <= 299 ? 0 : RC_SERVER_STATUS;
}

int mcom_req_dataget(mcom_req_st *r, int offset, void *dst, int len) {
  if (!r || !dst || !r->body || offset < 0 || len < 0) return RC_BAD_ARGUMENT;
  // The sum is made in 64 bits, so a large offset and length cannot wrap round to a small value
  // and pass.
  if ((int64_t)offset + len > r->body_cap) return RC_BAD_ARGUMENT;
  memcpy(dst, r->body + offset, (size_t)len);
  return 0;
}

// Receiving.

static int int_raw_recv(mcom_conn_st *c, void *buf, int size) {
  if (c->ssl) {
    int k = ussl_read(c->ssl, buf, size, 0);
    // rstate tells "nothing there yet" from a real failure, as both return a negative number. The
    // receive loops read it to choose between waiting and giving up.
    if (k < 0 && c->ssl->last_error == EAGAIN) c->rstate = EAGAIN;
    return k;
  }
  if (c->sock < 0) return RC_BAD_ARGUMENT;
  ssize_t k = recv(c->sock, buf, (size_t)size, 0);
  if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) c->rstate = EAGAIN;
  return (int)k;
}

int mcom_int_recv(mcom_conn_st *c, void *buf, int size) {
  if (!c || !buf || size <= 0) return RC_BAD_ARGUMENT;
  // Cleared for each read, so EAGAIN in rstate always speaks of the latest one. The receive loops
  // rely on this to skip the wait while data keeps coming.
  c->rstate = 0;
  int served = 0;
  if (c->pb_len > 0) {
    served = c->pb_len < size ? c->pb_len : size;
    memcpy(buf, c->pb, (size_t)served);
    memmove(c->pb, c->pb + served, (size_t)(c->pb_len - served));
    c->pb_len = (uint16_t)(c->pb_len - served);
    // Put-back bytes are returned alone: a read behind them could take in the peer's TLS
    // closure, which then no socket wait would ever report again.
    return served;
  }
  return int_raw_recv(c, buf, size);
}

// Puts bytes in front of those already held, so the bytes returned last are read first. The store
// is limited to 65535 bytes because its length and capacity are 16-bit fields.
int mcom_int_putback(mcom_conn_st *c, const void *data, int len) {
  if (!c || len < 0 || (len > 0 && !data)) return RC_BAD_ARGUMENT;
  if (len == 0) return 0;
  unsigned need = (unsigned)c->pb_len + (unsigned)len;
  if (need > 0xffff) return RC_BAD_ARGUMENT;
  if (need > c->pb_cap) {
    // The room starts at 4 and doubles: a need of 5 gives 8. A need of 40000 would lead to 65536,
    // which the next step cuts to 65535 so that it fits pb_cap.
    unsigned cap = c->pb_cap ? c->pb_cap : 4;
    while (cap < need) cap *= 2;
    if (cap > 0xffff) cap = 0xffff;
    unsigned char *b = (unsigned char *)realloc(c->pb, cap);
    if (!b) return RC_BAD_ARGUMENT;
    c->pb = b;
    c->pb_cap = (uint16_t)cap;
  }
  // memmove is needed because the old and the new place of the held bytes overlap.
  memmove(c->pb + len, c->pb, c->pb_len);
  memcpy(c->pb, data, (size_t)len);
  c->pb_len = (uint16_t)need;
  return 0;
}

// Reads as much as fits, looks for the earliest separator and returns the length up to and
// including it. Bytes behind it are put back for the next read, so a body that arrives with its
// header is not lost. The buffer is not terminated here; the caller does that if it needs a text.
int mcom_conn_recv_sep(mcom_conn_st *c, char *buf, int size, const char *const *seps, int done) {
  if (!c || !buf || !seps || !seps[0]) return RC_BAD_ARGUMENT;
  int_notify(c, 4, c->total, done);
  if (size <= 0) return RC_MALFORMED;
  int nsep = 0, minlen = INT_MAX, maxlen = 0;
  int lens[10];
  while (nsep < 10 && seps[nsep]) {
    lens[nsep] = (int)strlen(seps[nsep]);
    // Empty separators are passed over here and in the search. If all are empty, maxlen stays 0
    // and the call is refused.
    if (lens[nsep] > 0 && lens[nsep] < minlen) minlen = lens[nsep];
    if (lens[nsep] > maxlen) maxlen = lens[nsep];
    nsep++;
  }
  if (maxlen == 0) return RC_BAD_ARGUMENT;
  int have = 0, scanned = 0;
  for (;;) {
    int w = int_wait_data(c, 4, done);
    if (w != 1) return w;
    int k = mcom_int_recv(c, buf + have, size - have);
    if (k == 0) return RC_CLOSED;
    if (k < 0) {
      if (c->rstate == EAGAIN) continue;
      return RC_CONNECT;
    }
    have += k;
    if (have >= minlen) {
      // Positions before 'scanned' were tried with the bytes held then.
      int from = scanned - maxlen + 1;
      if (from < 0) from = 0;
      for (int pos = from; pos < have; pos++) {
        // At one position the separators are tried in the order given; an earlier position always
        // wins. In "5\r\n" the pair "\r\n" is found at 1 before the single "\n" at 2.
        for (int i = 0; i < nsep; i++) {
          if (lens[i] == 0 || pos + lens[i] > have) continue;
          if (memcmp(buf + pos, seps[i], (size_t)lens[i]) == 0) {
            int end = pos + lens[i];
            if (mcom_int_putback(c, buf + end, have - end) != 0) return RC_NO_MEMORY;
            return end;
          }
        }
      }
      scanned = have;
    }
    // The buffer is full without a separator. Ending here also ensures that the next read is never
    // asked for 0 bytes.
    if (have >= size) return RC_MALFORMED;
  }
}

// With wanted > 0 exactly that many bytes must come, and an early close gives RC_CLOSED. Otherwise
// it reads until cap is full or the peer closes, and both are a success. *got is set in these
// cases only, not on a time-out, a refusal or a cancel.
int mcom_conn_recv(mcom_conn_st *c, char *dst, int cap, int wanted, int *got, int64_t done) {
  if (!c || !dst || !got) return RC_BAD_ARGUMENT;
  int want = wanted > 0 ? wanted : cap;
  if (want > cap) return RC_TOO_LARGE;
  int n = 0;
  while (n < want) {
    // A server that never lets a read block is still held to the deadline.
    if (int_past_deadline(c)) return RC_TIMEOUT;
    // Wait only once a read would block: while data keeps coming the wait would return at once.
    if (c->rstate == EAGAIN) {
      int w = int_wait_data(c, 6, done + n);
      if (w != 1) return w;
    }
    // Pieces of at most 8192 bytes make the loop return often enough to test the deadline and call
    // the callback during a large body.
    int piece = want - n < 8192 ? want - n : 8192;
    int before = n;
    int k = mcom_int_recv(c, dst + n, piece);
    if (k == 0) {
      *got = n;
      return wanted > 0 ? RC_CLOSED : 0;
    }
    if (k < 0 && c->rstate != EAGAIN) return RC_CONNECT;
    if (k > 0) {
      // A refused piece is already in dst but is not counted in n, and the error ends the call
      // without setting *got.
      int lim = int_body_piece(c, dst + n, k, done + n);
      if (lim) return lim;
      n += k;
    }
    // Also called when the read would block, so a cancel is noticed before the next wait. The
    // figure is the count before this piece.
    int cb = int_notify(c, 6, c->total, done + before);
    if (cb) return cb;
  }
  *got = n;
  return 0;
}

int mcom_conn_recv_fsave(mcom_conn_st *c, int fd, int64_t wanted, int64_t *got, int64_t done) {
  if (!c || fd < 0 || !got) return RC_BAD_ARGUMENT;
  char buf[8192];
  int64_t n = 0;
  // Follows the same pattern as mcom_conn_recv, but without a capacity: wanted <= 0 means until
  // the peer closes. The file stays open and belongs to the caller.
  while (wanted <= 0 || n < wanted) {
    if (int_past_deadline(c)) return RC_TIMEOUT;
    // Wait only once a read would block: while data keeps coming the wait would return at once.
    if (c->rstate == EAGAIN) {
      int w = int_wait_data(c, 6, done + n);
      if (w != 1) return w;
    }
    int piece = (int)sizeof buf;
    if (wanted > 0 && wanted - n < piece) piece = (int)(wanted - n);
    int64_t before = n;
    int k = mcom_int_recv(c, buf, piece);
    if (k == 0) {
      *got = n;
      return wanted > 0 ? RC_CLOSED : 0;
    }
    if (k < 0 && c->rstate != EAGAIN) return RC_CONNECT;
    // The callback runs before the write, so a cancel keeps the current piece out of the file.
    int cb = int_notify(c, 6, c->total, done + before);
    if (cb) return cb;
    if (k > 0) {
      // Nothing beyond the limits reaches the file.
      int lim = int_body_piece(c, buf, k, done + n);
      if (lim) return lim;
      int off = 0;
      // write may take only part of the data; the loop goes on with the rest and repeats after a
      // signal.
      while (off < k) {
        ssize_t wr = write(fd, buf + off, (size_t)(k - off));
        if (wr < 0 && errno == EINTR) continue;
        if (wr <= 0) return RC_FILE;
        off += (int)wr;
      }
      n += k;
    }
  }
  *got = n;
  return 0;
}

// Finds "\r\n" in [p, end).
static char *int_find_crlf(char *p, char *end) {
  // Testing p + 1 keeps the second byte of the pair inside the range; a lone CR at the end is not
  // a match.
  for (; p + 1 < end; p++)
    if (p[0] == '\r' && p[1] == '\n') return p;
  return nullptr;
}

// Cuts r->hdr into texts in place by writing zeros over the CRs, so status_line points into the
// block and is valid only until the block is used again. Lines that keyval_parse_line refuses are
// skipped.
int mcom_parse_header(mcom_req_st *r) {
  if (!r) return RC_BAD_ARGUMENT;
  int_fields_clear(r);
  r->status_line = nullptr;
  char *p = r->hdr;
  char *end = r->hdr + r->hdr_len;
  char *e = int_find_crlf(p, end);
  // No complete line is not an error here: status_line stays null, and mcom_req_recv turns that
  // into a failure.
  if (!e) return 0;
  if (e == p) return RC_BAD_ARGUMENT;
  *e = 0;
  r->status_line = p;
  p = e + 2;
  while ((e = int_find_crlf(p, end)) != nullptr && e != p) {
    *e = 0;
    keyval_item_st item;
    if (keyval_parse_line(&item, p, 0, 0) == 0) {
      keyval_st *f = &r->fields;
      // The array grows by 32 entries when count is 0, 32, 64 and so on. This relies on count
      // starting at 0 and on each stored item raising it by one.
      if (f->count % 32 == 0) {
        keyval_item_st *g =
            (keyval_item_st *)realloc(f->items, sizeof(keyval_item_st) * (size_t)(f->count + 32));
        if (!g) return RC_NO_MEMORY;
        f->items = g;
      }
      f->items[f->count++] = item;
    }
    p = e + 2;
  }
  return 0;
}

// Header value (keys ignoring case) or null.
static const char *int_field(mcom_req_st *r, const char *key) {
  int pos = -1;
  int i = keyval_find_m(&r->fields, key, KV_NOCASE, &pos);
  if (i < 0) return nullptr;
  // A header without a value gives an empty text, so callers can tell it from an absent one. An
  // empty Content-Length is therefore refused as malformed instead of being ignored.
  return r->fields.items[i].value ? r->fields.items[i].value : "";
}

// Decimal Content-Length: digits with optional surrounding blanks. 0 or RC_MALFORMED.
static int int_parse_length(const char *v, int64_t *len) {
  while (*v == ' ' || *v == '\t') v++;
  // The first character must be a digit, which also refuses signs: "-1" and "+5" are both
  // malformed.
  if (*v < '0' || *v > '9') return RC_MALFORMED;
  int64_t n = 0;
  for (; *v >= '0' && *v <= '9'; v++) {
    // Tested before the multiplication: up to this limit n * 10 + 9 still fits in 64 bits.
    if (n > (INT64_MAX - 9) / 10) return RC_MALFORMED;
    n = n * 10 + (*v - '0');
  }
  while (*v == ' ' || *v == '\t') v++;
  if (*v) return RC_MALFORMED;
  *len = n;
  return 0;
}

// A chunk-size line (its line end included): hexadecimal digits, then nothing but blanks or
// a ';' extension. The size is unsigned and at most MCOM_CHUNK_MAX. 0 or RC_MALFORMED.
static int int_parse_chunk(const char *line, int n, int64_t *size) {
  int i = 0;
  while (i < n && (line[i] == ' ' || line[i] == '\t')) i++;
  int64_t v = 0;
  int digits = 0;
  // Stops at the first character that is not a hexadecimal digit, which the last test then judges.
  // "1a;x" gives 1 * 16 + 10 = 26 with the rest ignored, while "1g" is refused.
  for (; i < n; i++) {
    char ch = line[i];
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      break;
    v = v * 16 + d;
    // Tested after each digit, so v never exceeds 31 bits before the next multiplication, however
    // many digits follow.
    if (v > MCOM_CHUNK_MAX) return RC_MALFORMED;
    digits++;
  }
  if (!digits) return RC_MALFORMED;
  while (i < n && (line[i] == ' ' || line[i] == '\t')) i++;
  if (i < n && line[i] != ';' && line[i] != '\r' && line[i] != '\n') return RC_MALFORMED;
  *size = v;
  return 0;
}

// Makes room for needed bytes plus the one spare byte a text reader puts a zero in.
static int int_grow(mcom_req_st *r, int64_t needed) {
  // The comparison is strict because a block filled to its last byte would have no spare one.
  if (r->body && needed < r->body_cap) return 0;
  if (!(r->flags & MCOM_REQ_GROW)) return RC_TOO_LARGE;
  if (needed >= MCOM_BODY_MAX) return RC_TOO_LARGE;
  // Rounds up to the next full KiB beyond needed: 5000 gives 5120, and 5120 gives 6144. Doubling
  // the old size, when that is more, keeps the number of copies low for a body that arrives in
  // many parts.
  int64_t cap = (needed / 1024) * 1024 + 1024;
  int64_t twice = (int64_t)r->body_cap * 2;
  if (twice > MCOM_BODY_MAX) twice = MCOM_BODY_MAX;
  if (twice > cap) cap = twice;
  size_t used = r->body ? (size_t)(r->body_pos - r->body) : 0;
  char *b = (char *)realloc(r->body, (size_t)cap);
  if (!b) return RC_NO_MEMORY;
  r->body = b;
  // realloc may move the block, so the write position is rebuilt from its offset.
  r->body_pos = b + used;
  r->body_cap = (int)cap;
  return 0;
}

// Reads the body in one of three ways, tried in this order: chunks, until the peer closes, or a
// known length. If none applies the reply has no body. *bytes counts what was stored and serves as
// the offset in memory and as the base for the size limit.
static int int_recv_body(mcom_req_st *r, int to_file, int chunked, int until_close, int64_t len,
                         int64_t *bytes) {
  mcom_conn_st *c = r->conn;
  static const char *const line_seps[] = {"\r\n", "\n", nullptr};
  *bytes = 0;
  if (chunked) {
    for (;;) {
      char line[64];
      int k = mcom_conn_recv_sep(c, line, (int)sizeof line, line_seps, int_clamp(*bytes));
      if (k < 0) return k;
      int64_t size = 0;
      if (int_parse_chunk(line, k, &size)) return RC_MALFORMED;
      if (size == 0) return 0;
      // The announced size is tested against the limit before the chunk is read or memory is
      // reserved for it.
      if (c->body_max > 0 && *bytes + size > c->body_max) return RC_TOO_LARGE;
      int rc;
      if (to_file) {
        int64_t got = 0;
        rc = mcom_conn_recv_fsave(c, r->fd, size, &got, *bytes);
        if (rc == 0 || rc == RC_CLOSED) *bytes += got;
      } else {
        rc = int_grow(r, *bytes + size);
        if (rc) return rc;
        int got = 0;
        rc = mcom_conn_recv(c, r->body + *bytes, r->body_cap - (int)*bytes, (int)size, &got, *bytes);
        if (rc == 0 || rc == RC_CLOSED) *bytes += got;
      }
      if (rc != 0 && rc != RC_CLOSED) return rc;
      // The chunk's data must be followed by its line end alone.
      k = mcom_conn_recv_sep(c, line, (int)sizeof line, line_seps, int_clamp(*bytes));
      if (k < 0) return k;
      if (!(k == 1 && line[0] == '\n') && !(k == 2 && line[0] == '\r' && line[1] == '\n')) return RC_MALFORMED;
    }
  }
  if (until_close) {
    if (to_file) {
      int64_t got = 0;
      int rc = mcom_conn_recv_fsave(c, r->fd, 0, &got, 0);
      if (rc == 0) *bytes = got;
      return rc;
    }
    for (;;) {
      // Room for another 2048 bytes is made before each round, and exactly that many are asked
      // for. A close within a round is the regular end of such a body, so RC_CLOSED becomes 0
      // after the last bytes are counted.
      int rc = int_grow(r, *bytes + 2048);
      if (rc) return rc;
      int got = 0;
      rc = mcom_conn_recv(c, r->body + *bytes, r->body_cap - (int)*bytes, 2048, &got, *bytes);
      if (rc == 0 || rc == RC_CLOSED) *bytes += got;
      if (rc == RC_CLOSED) return 0;
      if (rc) return rc;
    }
  }
  if (len > 0) {
    int rc;
    if (to_file) {
      int64_t got = 0;
      rc = mcom_conn_recv_fsave(c, r->fd, len, &got, 0);
      if (rc == 0) *bytes = got;
    } else {
      rc = int_grow(r, len);
      if (rc) return rc;
      int got = 0;
      rc = mcom_conn_recv(c, r->body, r->body_cap, (int)len, &got, 0);
      if (rc == 0) *bytes = got;
    }
    // With a known length an early close means a reply cut short, which is reported as an unusable
    // reply and not as RC_CLOSED.
    return rc == RC_CLOSED ? RC_BAD_ARGUMENT : rc;
  }
  return 0;
}

// Reads the header, derives from it how the body ends, and then stores the body in memory or in
// the file at r->path. The block that held the request is used again for the reply, so header
// lines and posted data are gone afterwards.
int mcom_req_recv(mcom_req_st *r) {
  if (!r || !r->conn) return RC_BAD_ARGUMENT;
  mcom_conn_st *c = r->conn;
  static const char *const hdr_seps[] = {"\r\n\r\n", "\n\n", nullptr};
  // One byte of the block is held back for the terminator written at hdr[n].
  int n = mcom_conn_recv_sep(c, r->hdr, MCOM_HDR_SIZE - 1, hdr_seps, 0);
  if (n < 0) return n;
  r->hdr[n] = 0;
  r->hdr_len = n;
  r->body_pos = r->body;
  int rc = mcom_parse_header(r);
  if (rc) return rc;
  if (!r->status_line) return RC_BAD_ARGUMENT;
  int status;
  if (int_parse_status(r->status_line, &status)) return RC_UNSUPPORTED;
  r->status = status;

  int reply_keepalive = 0;
  const char *v = int_field(r, "Connection");
  if (v) {
    reply_keepalive = strcasecmp(v, "Keep-Alive") == 0;
    if (reply_keepalive)
      c->flags |= MCOM_KEEPALIVE;
    else
      c->flags &= ~MCOM_KEEPALIVE;
  }
  int64_t len = 0;
  int have_len = 0;
  v = int_field(r, "Content-Length");
  if (v) {
    if (int_parse_length(v, &len)) return RC_MALFORMED;
    have_len = 1;
  }
  v = int_field(r, "Transfer-Encoding");
  int chunked = v && strcasecmp(v, "chunked") == 0;
  // Without a length or chunks, only the close can mark the end. If the reply asks to keep the
  // connection, waiting for a close would run into the time-out, so such a reply is taken as
  // having no body.
  int until_close = !chunked && !have_len && !reply_keepalive;

  // Without a positive Content-Length the total shown to the callback is the size the caller
  // expected, which http_get_file takes from expected_size.
  c->total = len > 0 ? int_clamp(len) : c->def_total;
  int_notify(c, 5, c->total, 0);
  // An announced length beyond the limit is refused before a byte of it is read.
  if (c->body_max > 0 && len > c->body_max) return RC_TOO_LARGE;

  int ok = status >= 200 && status <= 299;
  // Only a 2xx body goes to the file. An error body goes to memory even if a file was asked for,
  // and the block grows for it only when MCOM_REQ_GROW is set.
  int to_file = ok && (r->flags & MCOM_REQ_FILE);
  if (to_file) {
    if (!r->path) return RC_BAD_ARGUMENT;
    r->fd = open(r->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (r->fd < 0) {
      r->fd = -1;
      return RC_FILE;
    }
  }
  int64_t bytes = 0;
  // An error reply's body is the server's message, not the data the check knows.
  http_body_fn check = c->body_check;
  if (!ok) c->body_check = nullptr;
  rc = int_recv_body(r, to_file, chunked, until_close, len, &bytes);
  // Put back whatever the result, because the connection may serve another request.
  c->body_check = check;
  // The closing call, with null and 0, lets the check refuse a body that is incomplete from its
  // point of view, even though all its bytes were accepted.
  if (rc == 0 && ok && check) rc = check(nullptr, 0, c->body_check_arg);
  if (rc == 0) {
    int_notify(c, 7, c->total, bytes);
    // body_pos now marks the end of the reply; http_get_file takes the body length from it.
    if (!to_file) r->body_pos = r->body + bytes;
  }
  if (r->fd >= 0) {
    // A failed close can be the first sign that data was not written, so it turns success into
    // RC_FILE. An earlier error is kept.
    if (close(r->fd) != 0 && rc == 0) rc = RC_FILE;
    r->fd = -1;
  }
  if (rc) return rc;
  return ok ? 0 : RC_SERVER_STATUS;
}

// Sends a complete short reply. Success, with 0 standing for 200, carries the length 2 of "OK" and
// can keep the connection.
int mcom_send_error(mcom_conn_st *c, int status) {
  if (!c) return RC_BAD_ARGUMENT;
  const char *word = (c->flags & MCOM_HTTP) ? "HTTP/1.1" : "MCOM";
  char buf[256];
  int n;
  if (status == 0 || (status >= 200 && status <= 299)) {
    n = snprintf(buf, sizeof buf, "%s %3d OK\r\nContent-Length: 2\r\nConnection: %s\r\n\r\nOK", word,
                 status ? status : 200, (c->flags & MCOM_KEEPALIVE) ? "Keep-Alive" : "Close");
  } else {
    // The error text is sent without a length, so only the close marks its end. Clearing the flag
    // records that the connection cannot be used again.
    c->flags &= ~MCOM_KEEPALIVE;
    n = snprintf(buf, sizeof buf, "%s %3d ERROR\r\nConnection: Close\r\n\r\nError %3d serving your request",
                 word, status, status);
  }
  if (n < 0) return RC_BAD_ARGUMENT;
  // snprintf returns the length the full text would have had, so n is cut to what buf really
  // holds.
  if (n >= (int)sizeof buf) n = (int)sizeof buf - 1;
  return mcom_conn_send(c, buf, n);
}
