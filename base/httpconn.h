// HTTP connection and message layer: one non-blocking connection, optional proxy and TLS,
// request assembly and reply reading into memory or a file.
#pragma once

#include <stdint.h>

#include "base/log.h"
#include "base/tls.h"

// Download progress: (stage, total, done, user). Stages 1 resolving, 2 connecting, 3 request
// sent, 4 waiting for the reply, 5 reply header received, 6 data received, 7 body complete.
// A total of 0 or less means no total is known. Where the result is looked at, non-zero ends
// the request with that value (progress windows return RC_CANCELLED).
typedef int (*http_notify_fn)(int stage, int total, int done, void *user);

// A check of a reply body as it arrives: (piece, its length, user) for each piece of a 2xx body
// before it is stored, then (null, 0, user) once the whole body is in. Non-zero refuses the body
// and ends the request with that value.
typedef int (*http_body_fn)(const char *data, int len, void *user);

// The HTTP proxy setting, owned by the caller (the settings) and passed with every request.
struct mcom_proxy_st {
  unsigned flags;   // bit 0: send requests through the proxy
  unsigned state;   // bit 0: addr is known (kept for later requests)
  char host[256];
  uint32_t addr;    // IPv4, network byte order
  uint16_t port;    // network byte order
};

#define MCOM_PROXY_USE 0x1
#define MCOM_PROXY_RESOLVED 0x1

// Connection flags.
#define MCOM_KEEPALIVE 0x1
#define MCOM_HTTP 0x2
#define MCOM_ADDR 0x4
#define MCOM_TLS 0x1000

// One connection, owned by the caller.
struct mcom_conn_st {
  int sock;                 // -1 when none
  ussl_st *ssl;             // null without TLS
  int64_t to_sec;           // I/O time-out
  int to_usec;
  int connect_to;           // connect time-out in whole seconds (0 is taken as 1)
  char host[256];
  uint32_t addr;            // network byte order
  uint16_t port;            // network byte order
  unsigned flags;
  mcom_proxy_st *proxy;     // never null while connecting
  http_notify_fn notify;
  void *notify_arg;
  int total;                // the reply's total for progress reports
  int def_total;            // used when a reply gives no length
  int rstate;               // EAGAIN when the last receive would block
  unsigned char *pb;        // put-back bytes, served first by later reads
  uint16_t pb_len;
  uint16_t pb_cap;
  // Limits of the whole exchange, set by the caller after mcom_init (0 or null: none).
  int64_t deadline_ms;      // CLOCK_MONOTONIC time (mcom_now_ms) after which every wait gives RC_TIMEOUT
  int64_t body_max;         // largest reply body: a longer Content-Length, chunk or body gives RC_TOO_LARGE
  http_body_fn body_check;  // sees a 2xx body as it arrives (never an error reply's body)
  void *body_check_arg;
};

// Request flags.
#define MCOM_REQ_GROW 0x1      // the body buffer may grow
#define MCOM_REQ_EXTBODY 0x2   // the caller sends the body itself (only its length is given)
#define MCOM_REQ_FILE 0x4      // a 2xx reply's body goes to the file at path

#define MCOM_HDR_SIZE 2048
#define MCOM_BODY_MAX 20971520  // largest memory body buffer

// One request and its reply, owned by the caller.
struct mcom_req_st {
  mcom_conn_st *conn;
  char *status_line;        // into hdr; null until a reply is parsed
  int flags;
  char hdr[MCOM_HDR_SIZE];  // request header lines, later the reply's header block
  int hdr_len;
  char *body;
  int body_cap;
  char *body_pos;           // write position; after a reply: body + its length
  int body_len;             // body length for MCOM_REQ_EXTBODY
  keyval_st fields;         // reply header fields, pointing into hdr
  int fd;                   // -1 when none
  const char *path;         // owned by the caller
  int status;               // the reply's status code
};

// Clears the record, socket RC_BAD_ARGUMENT. 0; RC_BAD_ARGUMENT for null.
int mcom_init(mcom_conn_st *c);
// I/O time-out in milliseconds.
void mcom_set_timeout(mcom_conn_st *c, unsigned ms);
// Connect time-out (whole seconds of ms count).
void mcom_set_connect_timeout(mcom_conn_st *c, unsigned ms);
// The monotonic clock in milliseconds, the time base of deadline_ms.
int64_t mcom_now_ms(void);
// Makes the address to connect to known (the proxy's when the proxy is used, else the
// host's). 0; RC_BAD_ARGUMENT null; RC_MALFORMED empty host name; RC_UNRESOLVED not resolved. A wait cancelled through the
// progress callback returns 0 with the address still unknown; mcom_connect then ends.
int mcom_resolve(mcom_conn_st *c);
// Cancel callback for net_host2ip: reports stage 1; 1 when the callback returned non-zero.
int mcom_resolve_notify(void *conn);
// Opens the connection, the proxy tunnel (https through a proxy) and TLS. 0; RC_BAD_ARGUMENT null; RC_NETWORK no
// socket; RC_CONNECT connect, tunnel or handshake failure or time-out; RC_TIMEOUT the deadline passed; RC_UNRESOLVED
// address not known; or the progress callback's non-zero value.
int mcom_connect(mcom_conn_st *c);
// Closes the socket and frees the TLS session and the put-back buffer. 0.
int mcom_close(mcom_conn_st *c);
// Sends all bytes. 0; RC_TIMEOUT time-out; RC_NETWORK failure.
int mcom_conn_send(mcom_conn_st *c, const void *data, int len);

// Prepares a request on connection c: empties the header block, appends first_line when
// given, makes the body buffer at least kib KiB. 0; RC_NO_MEMORY out of memory; RC_TOO_LARGE line too long.
int mcom_req_init(mcom_conn_st *c, mcom_req_st *r, const char *first_line, int kib);
// Appends a header line (without line end). 0; RC_TOO_LARGE when it does not fit the header block.
int mcom_req_hdr_append(mcom_req_st *r, const char *line);
// Appends body bytes. 0; RC_BAD_ARGUMENT null data or length 0; RC_TOO_LARGE when they do not fit the capacity.
int mcom_req_dataset(mcom_req_st *r, const void *data, int len);
// Completes the header block (Connection, Content-Length, empty line) and sends it and the
// body. 0 or the first failure.
int mcom_req_send(mcom_req_st *r);
// Reads the whole reply. 0 for a 2xx status; RC_SERVER_STATUS for another status (its body is read too,
// into memory); RC_BAD_ARGUMENT unparseable or cut short; RC_NO_MEMORY; RC_TOO_LARGE body too large (a Content-Length above
// body_max is refused before any body byte is read); RC_CLOSED closed early; RC_TIMEOUT (the I/O time-out or
// the deadline); RC_CONNECT; RC_UNSUPPORTED unknown status line; RC_MALFORMED over-long header or line, malformed length
// or chunk size; RC_FILE file; or the callback's cancel value or the body check's refusal.
int mcom_req_recv(mcom_req_st *r);
// Closes the file, frees the header list and the body buffer, clears the record. 0.
int mcom_req_free(mcom_req_st *r);
// Parses the status line into *status. 0 for 2xx; RC_SERVER_STATUS other; RC_UNSUPPORTED unknown form; RC_BAD_ARGUMENT missing.
int mcom_req_geterror(mcom_req_st *r, int *status);
// Copies body bytes from offset. 0; RC_BAD_ARGUMENT when offset + len exceeds the capacity.
int mcom_req_dataget(mcom_req_st *r, int offset, void *dst, int len);

// Receiving helpers. Every wait ends at the connection's deadline (RC_TIMEOUT); the body readers count
// done + the bytes read against body_max (RC_TOO_LARGE) and pass a 2xx body to body_check.
// A read that serves put-back bytes first (alone, when there are any): a count, 0 when the
// peer closed, RC_BAD_ARGUMENT (rstate EAGAIN when it would block).
int mcom_int_recv(mcom_conn_st *c, void *buf, int size);
// Puts bytes back in front of the held ones. 0; RC_BAD_ARGUMENT when the buffer cannot grow.
int mcom_int_putback(mcom_conn_st *c, const void *data, int len);
// Reads until one of seps (null-terminated list of at most 10 texts); the number of bytes
// up to and including the separator, bytes after it are put back. RC_MALFORMED buffer full or size
// <= 0; RC_CLOSED peer closed; RC_TIMEOUT; RC_CONNECT; RC_BAD_ARGUMENT wait error; or the callback's value.
int mcom_conn_recv_sep(mcom_conn_st *c, char *buf, int size, const char *const *seps, int done);
// Reads wanted bytes (<= 0: until the peer closes, up to cap) into dst; *got := bytes read.
// 0; RC_CLOSED closed before wanted bytes; RC_TIMEOUT; RC_CONNECT; RC_BAD_ARGUMENT; or the callback's value.
int mcom_conn_recv(mcom_conn_st *c, char *dst, int cap, int wanted, int *got, int64_t done);
// The same into a file descriptor (wanted 0: until the peer closes). RC_FILE short write.
int mcom_conn_recv_fsave(mcom_conn_st *c, int fd, int64_t wanted, int64_t *got, int64_t done);
// Splits the header block into the status line and fields. 0; RC_BAD_ARGUMENT empty first line; RC_NO_MEMORY.
int mcom_parse_header(mcom_req_st *r);

// Sends a short complete reply with the status (0 = 200). The result of mcom_conn_send.
int mcom_send_error(mcom_conn_st *c, int status);
