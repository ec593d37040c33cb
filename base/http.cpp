// HTTP and HTTPS client: one blocking GET or form POST per call, into memory or a file.
#include "base/http.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/log.h"
#include "base/rc.h"

namespace {

struct url_parts {
  int tls;
  int port;
  std::string authority;  // host[:port] as written, for the Host line and absolute requests
  std::string host;       // without the port
  std::string path;       // from '/', query included, fragment dropped
  int log_len;            // length of the URL without query and fragment (for the log)
};

}  // namespace

static int int_parse_url(const char *url, url_parts *u) {
  const char *rest;
  if (strncasecmp(url, "http://", 7) == 0) {
    u->tls = 0;
    u->port = 80;
    rest = url + 7;
  } else if (strncasecmp(url, "https://", 8) == 0) {
    u->tls = 1;
    u->port = 443;
    rest = url + 8;
  } else {
    return RC_UNSUPPORTED;
  }
  // Blanks and control characters would end up in the request line or split it.
  for (const unsigned char *p = (const unsigned char *)url; *p; p++)
    if (*p <= 0x20 || *p == 0x7f) return RC_BAD_ARGUMENT;
  size_t alen = strcspn(rest, "/?#");
  std::string auth(rest, alen);
  // No user information (not supported, and it hides the real host) and IPv4 only.
  if (auth.find('@') != std::string::npos || (!auth.empty() && auth[0] == '[')) return RC_BAD_ARGUMENT;
  if (auth.size() > 254) auth.resize(254);
  u->authority = auth;
  size_t colon = auth.rfind(':');
  if (colon != std::string::npos) {
    std::string digits = auth.substr(colon + 1);
    if (!digits.empty()) {
      if (digits.size() > 5) return RC_BAD_ARGUMENT;
      int port = 0;
      for (char ch : digits) {
        if (ch < '0' || ch > '9') return RC_BAD_ARGUMENT;
        port = port * 10 + (ch - '0');
      }
      if (port < 1 || port > 65535) return RC_BAD_ARGUMENT;
      u->port = port;
    }
    u->host = auth.substr(0, colon);
  } else {
    u->host = auth;
  }
  const char *p = rest + alen;
  size_t plen = strcspn(p, "#");
  if (*p == '/')
    u->path.assign(p, plen);
  else
    u->path = "/" + std::string(p, plen);
  u->log_len = (int)(strcspn(url, "?#"));
  return 0;
}

// The file name of a Content-Disposition value, without any folders; null when there is none.
static char *int_disposition_name(const char *value) {
  const char *m = strcasestr(value, "filename=\"");
  if (!m || strlen(m) < 15) return nullptr;
  std::string name(m + 10);
  size_t q = name.find('"');
  if (q != std::string::npos) name.resize(q);
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") return nullptr;
  return strdup(name.c_str());
}

int http_get_file(http_req_st *req, mcom_proxy_st *proxy, http_notify_fn notify, void *user) {
  if (!req || !proxy || !req->url) return RC_BAD_ARGUMENT;
  bool memory = (req->flags & HTTP_REQ_MEMORY) != 0;
  bool post = (req->flags & HTTP_REQ_POST) != 0;
  if (!memory && !req->path) return RC_BAD_ARGUMENT;
  url_parts u;
  int rc = int_parse_url(req->url, &u);
  // Only the part before the query is logged: queries can carry keys and tokens.
  if (rc == 0) rc_log_output(8, "HTTP: %.*s\n", u.log_len, req->url);
  if (rc) return rc;

  mcom_conn_st c;
  mcom_init(&c);
  c.deadline_ms = mcom_now_ms() + (req->total_timeout_ms ? req->total_timeout_ms : HTTP_TOTAL_TIMEOUT_MS);
  c.body_max = req->max_bytes;
  c.body_check = req->check;
  c.body_check_arg = req->check_arg;
  snprintf(c.host, sizeof c.host, "%s", u.host.c_str());
  c.port = htons((uint16_t)u.port);
  c.notify = notify;
  c.notify_arg = user;
  c.proxy = proxy;
  c.flags = MCOM_HTTP | (u.tls ? MCOM_TLS : 0);
  c.def_total = req->expected_size;
  if (req->connect_timeout_ms) mcom_set_connect_timeout(&c, req->connect_timeout_ms);

  mcom_req_st r;
  memset(&r, 0, sizeof r);
  r.fd = -1;
  char *line = nullptr;
  char *tmp = nullptr;
  bool renamed = false;
  const char *method = post ? "POST" : "GET";

  if (notify) notify(1, 0, 0, user);
  rc = mcom_resolve(&c);
  if (rc) goto done;
  if (notify) notify(2, 0, 0, user);
  rc = mcom_connect(&c);
  if (rc) goto done;
  if (req->io_timeout_ms) mcom_set_timeout(&c, req->io_timeout_ms);

  {
    size_t size = u.authority.size() + u.path.size() + 128;
    line = (char *)malloc(size);
    if (!line) {
      rc = RC_NO_MEMORY;
      goto done;
    }
    if ((proxy->flags & MCOM_PROXY_USE) && !u.tls)
      snprintf(line, size, "%s http://%s%s HTTP/1.1", method, u.authority.c_str(), u.path.c_str());
    else
      snprintf(line, size, "%s %s HTTP/1.1", method, u.path.c_str());
    int kib = memory ? 5 : 1;
    if (post && req->post_len / 1024 >= kib) kib = req->post_len / 1024 + 1;
    rc = mcom_req_init(&c, &r, line, kib);
    if (rc) goto done;
  }
  {
    // A line that does not fit the header block is left out.
    std::string h = "Host: " + u.authority;
    mcom_req_hdr_append(&r, h.c_str());
    h = std::string("User-Agent: ") + (req->user_agent ? req->user_agent : "Mozilla/5.0");
    mcom_req_hdr_append(&r, h.c_str());
    if (post) mcom_req_hdr_append(&r, "Content-Type: application/x-www-form-urlencoded");
    for (int i = 0; req->headers && i < req->nheaders; i++)
      if (req->headers[i]) mcom_req_hdr_append(&r, req->headers[i]);
  }
  if (post) {
    rc = mcom_req_dataset(&r, req->post_data, req->post_len);
    if (rc) goto done;
  }
  rc = mcom_req_send(&r);
  if (rc) goto done;

  if (memory) {
    r.flags |= MCOM_REQ_GROW;
  } else {
    tmp = misc_mkfname(nullptr, req->path, "tmp");
    if (!tmp) {
      rc = RC_NO_MEMORY;
      goto done;
    }
    unlink(tmp);
    r.flags |= MCOM_REQ_FILE;
    r.path = tmp;
  }
  rc = mcom_req_recv(&r);
  if (rc == 0 && !memory) {
    // rename replaces the old file in one step; it is never removed first.
    if (misc_rename_sync(tmp, req->path) != 0) {
      rc = RC_FILE;
      goto done;
    }
    renamed = true;
    char *value = nullptr;
    if (keyval_get_str_m(&r.fields, "Content-Disposition", &value, 0, nullptr) == 0 && value) {
      free(req->suggested_name);
      req->suggested_name = int_disposition_name(value);
    }
  } else if (rc == 0 || rc == RC_SERVER_STATUS) {
    free(req->body);
    req->body = r.body;
    req->body_len = (int)(r.body_pos - r.body);
    r.body = nullptr;
    r.body_cap = 0;
  }

done:
  mcom_req_free(&r);
  mcom_close(&c);
  free(line);
  if (tmp) {
    if (!renamed) unlink(tmp);
    free(tmp);
  }
  return rc;
}

int http_req_free(http_req_st *req) {
  if (!req) return RC_BAD_ARGUMENT;
  free(req->body);
  free(req->suggested_name);
  memset(req, 0, sizeof *req);
  return 0;
}

void http_bytes_text(int64_t bytes, char *out, size_t size) {
  if (!out || size == 0) return;
  if (bytes < 0) bytes = 0;
  if (bytes < (1 << 20)) snprintf(out, size, "%lld KB", (long long)((bytes + 1023) / 1024));
  else snprintf(out, size, "%.1f MB", (double)bytes / 1048576.0);
}

char *http_body_strdup(const http_req_st *req) {
  if (!req || !req->body || req->body_len <= 0) return nullptr;
  size_t n = strnlen(req->body, (size_t)req->body_len);
  char *t = (char *)malloc(n + 1);
  if (!t) return nullptr;
  memcpy(t, req->body, n);
  t[n] = 0;
  return t;
}
