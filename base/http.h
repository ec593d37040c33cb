// HTTP and HTTPS client: one blocking GET or form POST per call, into memory or a file.
#pragma once

#include "base/httpconn.h"

#define HTTP_REQ_MEMORY 0x1  // keep the reply body in memory (else save it to path)
#define HTTP_REQ_POST 0x2    // POST a form body (else GET)

// The overall time-out of a transfer whose request gives none (one hour).
#define HTTP_TOTAL_TIMEOUT_MS 3600000u

// One request with its results; owned by the caller, zero-filled before use, released with
// http_req_free. Texts marked "not owned" stay the caller's.
struct http_req_st {
  unsigned flags;
  const char *url;              // not owned
  const char *path;             // destination file without HTTP_REQ_MEMORY; not owned
  const char *user_agent;       // null: "Mozilla/5.0"; not owned
  const char *const *headers;   // complete extra header lines without line ends; not owned
  int nheaders;
  unsigned io_timeout_ms;       // 0: 1 second
  unsigned connect_timeout_ms;  // whole seconds count; 0: 1 second
  char *suggested_name;         // result: file name from Content-Disposition (heap) or null
  const char *post_data;        // not owned
  int post_len;
  char *body;                   // result: reply body (heap, one spare byte beyond it)
  int body_len;
  int expected_size;            // progress total when the reply gives no Content-Length
  // Limits (0 or null: the defaults). A reply refused by one of them leaves no file, and an
  // older file at path stays.
  int64_t max_bytes;            // largest body: a longer Content-Length, chunk or body gives RC_TOO_LARGE at
                                // once; 0: no limit but the 20 MiB of a memory body
  unsigned total_timeout_ms;    // the whole transfer from resolving to the body's end (RC_TIMEOUT once
                                // passed); 0: HTTP_TOTAL_TIMEOUT_MS
  http_body_fn check;           // sees a 2xx body as it arrives, before it is stored, and its end
  void *check_arg;
};

// Performs the request. URLs are "http://" or "https://" (any case), then host[:port], then
// the path and query; control characters and blanks are refused. The body goes to memory
// (HTTP_REQ_MEMORY, at most 20 MiB) or to path, which is replaced only when the whole body
// has arrived with a 2xx status (it is written to path + ".tmp" first). Returns 0; RC_BAD_ARGUMENT bad
// arguments or URL, or a reply that cannot be parsed or is cut short; RC_NO_MEMORY; RC_TOO_LARGE body too large;
// RC_CLOSED closed early; RC_TIMEOUT time-out; RC_CONNECT connect, TLS (certificate or host name) or receive
// failure; RC_UNSUPPORTED other scheme or unknown status line; RC_MALFORMED empty host name, over-long header or
// malformed length; RC_FILE file; RC_NETWORK socket; RC_SERVER_STATUS non-2xx status (its body is in body); RC_UNRESOLVED host
// not resolved; or the callback's non-zero value (a cancel, e.g. RC_CANCELLED) or the check's refusal.
// RC_TOO_LARGE and RC_TIMEOUT also stand for max_bytes and total_timeout_ms.
int http_get_file(http_req_st *req, mcom_proxy_st *proxy, http_notify_fn notify, void *user);

// Frees body and suggested_name and clears the record. 0; RC_BAD_ARGUMENT for null.
int http_req_free(http_req_st *req);

// The body as a new heap text (up to its first zero byte); null without a body or memory.
char *http_body_strdup(const http_req_st *req);

// A byte count for a progress message: "12 KB" below 1 MiB (KiB rounded up), else "3.4 MB".
// Nothing for a null or empty buffer.
void http_bytes_text(int64_t bytes, char *out, size_t size);
