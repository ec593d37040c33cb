// HTTP client and connection layer against loopback peers: a Python test server, a Python
// proxy and openssl s_server with certificates made by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/net.h"
#include "base/tls.h"
#include "support/testutil.h"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)(i % 251);
  return s;
}

// Records progress calls and cancels when asked to.
struct Progress {
  struct Call {
    int stage, total, done;
  };
  std::vector<Call> calls;
  int cancel_stage = 0;     // stage at which to cancel (0: never)
  int cancel_after = 0;     // ... once done reaches this
  int cancel_value = -99;
  static int Fn(int stage, int total, int done, void *user) {
    Progress *p = (Progress *)user;
    p->calls.push_back({stage, total, done});
    if (p->cancel_stage == stage && done >= p->cancel_after) return p->cancel_value;
    return 0;
  }
  bool Saw(int stage) const {
    for (auto &c : calls)
      if (c.stage == stage) return true;
    return false;
  }
};

struct Reply {
  int rc;
  std::string body;
  std::string suggested;
};

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_init();
    ussl_init();
  }
  void SetUp() override {
    port_ = nvtest::FreePort();
    server_.reset(new nvtest::Process(
        {nvtest::Python(), nvtest::SourcePath("tests/tools/httpserver.py"), std::to_string(port_)}));
    ASSERT_TRUE(nvtest::WaitForPort(port_));
    memset(&proxy_, 0, sizeof proxy_);
  }
  std::string Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // A generous I/O time-out by default: the peers run under a loaded test machine.
  Reply Get(const std::string &url, Progress *prog = nullptr, unsigned io_ms = 10000) {
    http_req_st req;
    memset(&req, 0, sizeof req);
    req.flags = HTTP_REQ_MEMORY;
    req.url = url.c_str();
    req.io_timeout_ms = io_ms;
    Reply r;
    r.rc = http_get_file(&req, &proxy_, prog ? Progress::Fn : nullptr, prog);
    if (req.body) r.body.assign(req.body, (size_t)req.body_len);
    http_req_free(&req);
    return r;
  }
  Reply Download(const std::string &url, const std::string &dest, Progress *prog = nullptr,
                 unsigned io_ms = 10000) {
    http_req_st req;
    memset(&req, 0, sizeof req);
    req.url = url.c_str();
    req.path = dest.c_str();
    req.io_timeout_ms = io_ms;
    Reply r;
    r.rc = http_get_file(&req, &proxy_, prog ? Progress::Fn : nullptr, prog);
    if (req.body) r.body.assign(req.body, (size_t)req.body_len);
    if (req.suggested_name) r.suggested = req.suggested_name;
    http_req_free(&req);
    return r;
  }

  int port_ = 0;
  std::unique_ptr<nvtest::Process> server_;
  mcom_proxy_st proxy_;
};

TEST_F(HttpTest, MemoryRepliesByKind) {
  struct Case {
    const char *path;
    int rc;
    std::string body;
  } cases[] = {
      {"/ok", 0, "hello world"},
      {"/notfound", -35, "no such page"},   // error status: body kept for the caller
      {"/redirect", -35, "moved"},          // redirects are not followed
      {"/chunked", 0, "hello world"},       // chunk extension ignored
      {"/close", 0, Pattern(5000)},         // no length: ends when the server closes
      {"/keepalive-nolen", 0, ""},
      {"/short", -1, ""},                   // Content-Length 100, 60 bytes
      {"/mcom", 0, "OK"},
      {"/bytes/0", 0, ""},
      {"/bigheader", -17, ""},              // header block over 2 KiB
      {"/lfonly", -1, ""},
  };
  for (auto &c : cases) {
    Reply r = Get(Url(c.path));
    EXPECT_EQ(r.rc, c.rc) << c.path;
    if (c.rc == 0 || c.rc == -35) { EXPECT_EQ(r.body, c.body) << c.path; }
  }
}

TEST_F(HttpTest, LargeMemoryBodyGrowsAndIsCapped) {
  Reply r = Get(Url("/bytes/3000000"));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.body == Pattern(3000000));
  EXPECT_EQ(Get(Url("/bytes/20971520")).rc, -10);
}

TEST_F(HttpTest, BodyStrdupAddsTerminator) {
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  std::string url = Url("/bytes/10");
  req.url = url.c_str();
  req.io_timeout_ms = 10000;
  ASSERT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), 0);
  ASSERT_EQ(req.body_len, 10);
  req.body[0] = 'a';  // the pattern starts with a zero byte
  char *t = http_body_strdup(&req);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(strlen(t), 10u);
  free(t);
  EXPECT_EQ(http_req_free(&req), 0);
  EXPECT_EQ(req.body, nullptr);
  EXPECT_EQ(http_body_strdup(&req), nullptr);
  EXPECT_EQ(http_req_free(nullptr), -1);
}

TEST_F(HttpTest, UrlForms) {
  std::string p = std::to_string(port_);
  struct Case {
    std::string url;
    int rc;
    const char *body;
  } cases[] = {
      {"HTTP://127.0.0.1:" + p + "/ok", 0, "hello world"},
      {"http://127.0.0.1:" + p, 0, "root"},          // no path: "/"
      {"http://127.0.0.1:" + p + "?x=1", 0, "root"},
      {"http://127.0.0.1:" + p + "/ok#frag", 0, "hello world"},
      {"ftp://127.0.0.1:" + p + "/ok", -15, nullptr},
      {"127.0.0.1:" + p + "/ok", -15, nullptr},
      {"http://127.0.0.1:" + p + "/o k", -1, nullptr},
      {"http://127.0.0.1:" + p + "/ok\r\nX-Injected: 1", -1, nullptr},
      {"http://127.0.0.1:" + p + "/ok\t", -1, nullptr},
      {"http://user@127.0.0.1:" + p + "/ok", -1, nullptr},
      {"http://127.0.0.1:99999/ok", -1, nullptr},
      {"http://127.0.0.1:0/ok", -1, nullptr},
      {"http://127.0.0.1:8x/ok", -1, nullptr},
      {"http://[::1]:" + p + "/ok", -1, nullptr},
      {"http:///ok", -17, nullptr},
      {"http://:" + p + "/ok", -17, nullptr},
  };
  for (auto &c : cases) {
    Reply r = Get(c.url);
    EXPECT_EQ(r.rc, c.rc) << c.url;
    if (c.body) { EXPECT_EQ(r.body, c.body) << c.url; }
  }
}

TEST_F(HttpTest, BadArguments) {
  http_req_st req;
  memset(&req, 0, sizeof req);
  EXPECT_EQ(http_get_file(nullptr, &proxy_, nullptr, nullptr), -1);
  EXPECT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), -1);  // no URL
  std::string url = Url("/ok");
  req.url = url.c_str();
  EXPECT_EQ(http_get_file(&req, nullptr, nullptr, nullptr), -1);  // no proxy setting
  EXPECT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), -1);  // neither memory nor path
}

TEST_F(HttpTest, RequestLinesAndHeaders) {
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  std::string url = Url("/echo?q=1");
  req.url = url.c_str();
  const char *extra[] = {"X-One: 1", "X-Two: 2"};
  req.headers = extra;
  req.nheaders = 2;
  req.io_timeout_ms = 10000;
  ASSERT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), 0);
  std::string echo(req.body, (size_t)req.body_len);
  std::string host = "127.0.0.1:" + std::to_string(port_);
  EXPECT_EQ(echo, "GET /echo?q=1 HTTP/1.1\r\nHost: " + host +
                      "\r\nUser-Agent: Mozilla/5.0\r\nX-One: 1\r\nX-Two: 2\r\nConnection: close\r\n\r\n");
  http_req_free(&req);

  std::string form = "a=1&b=" + std::string(6000, 'x');  // larger than the default buffer
  req.flags = HTTP_REQ_MEMORY | HTTP_REQ_POST;
  url = Url("/echo");
  req.url = url.c_str();
  req.user_agent = "Nautiva-Test";
  req.io_timeout_ms = 10000;
  req.post_data = form.c_str();
  req.post_len = (int)form.size();
  ASSERT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), 0);
  echo.assign(req.body, (size_t)req.body_len);
  EXPECT_EQ(echo, "POST /echo HTTP/1.1\r\nHost: " + host +
                      "\r\nUser-Agent: Nautiva-Test\r\nContent-Type: application/x-www-form-urlencoded"
                      "\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(form.size()) + "\r\n\r\n" + form);
  http_req_free(&req);

  req.flags = HTTP_REQ_MEMORY | HTTP_REQ_POST;
  req.url = url.c_str();
  req.post_data = "";
  req.post_len = 0;
  Progress prog;
  EXPECT_EQ(http_get_file(&req, &proxy_, Progress::Fn, &prog), -1);
  EXPECT_TRUE(prog.Saw(2));  // after connecting
  EXPECT_FALSE(prog.Saw(3));
  http_req_free(&req);
}

static std::vector<std::string> g_log;
static void LogFn(const char *text) { g_log.push_back(text); }

TEST_F(HttpTest, LogLeavesOutQuery) {
  rc_log_set_fun(LogFn);
  int old = rc_log_set_mask(8);
  EXPECT_EQ(Get(Url("/ok?token=SECRET&x=1")).rc, 0);
  rc_log_set_mask(old);
  rc_log_set_fun(nullptr);
  bool seen = false;
  for (auto &l : g_log) {
    EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
    if (l == "BASE: HTTP request " + Url("/ok") + "\n") seen = true;
  }
  EXPECT_TRUE(seen);
}

TEST_F(HttpTest, ProgressStages) {
  Progress prog;
  ASSERT_EQ(Get(Url("/ok"), &prog).rc, 0);
  std::vector<int> first;  // first occurrence order of each stage
  for (auto &c : prog.calls)
    if (first.empty() || first.back() != c.stage) first.push_back(c.stage);
  std::vector<int> order;
  for (int s : first)
    if (std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  for (auto &c : prog.calls) {
    if (c.stage == 5) { EXPECT_EQ(c.total, 11); }
    if (c.stage == 7) { EXPECT_EQ(c.done, 11); }
  }
  // Without a Content-Length the request's expected size is the total.
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  std::string url = Url("/close");
  req.url = url.c_str();
  req.expected_size = 4242;
  req.io_timeout_ms = 10000;
  Progress p2;
  ASSERT_EQ(http_get_file(&req, &proxy_, Progress::Fn, &p2), 0);
  for (auto &c : p2.calls)
    if (c.stage == 5) { EXPECT_EQ(c.total, 4242); }
  http_req_free(&req);
}

TEST_F(HttpTest, FileDownloadReplacesOnlyWhenComplete) {
  nvtest::TempDir dir;
  std::string dest = dir.file("chart.bin");
  struct Case {
    const char *path;
    int rc;
    bool replaced;
    std::string content;
  } cases[] = {
      {"/bytes/100000", 0, true, Pattern(100000)},
      {"/chunked", 0, true, "hello world"},
      {"/close", 0, true, Pattern(5000)},
      {"/dropmid", -1, false, ""},          // connection drops in the middle
      {"/short", -1, false, ""},
      {"/notfound", -35, false, ""},
      {"/err3k", -10, false, ""},           // error body larger than the file-mode buffer
      {"/hostile/overflow", -17, false, ""},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(nvtest::WriteFile(dest, "old content"));
    Reply r = Download(Url(c.path), dest);
    EXPECT_EQ(r.rc, c.rc) << c.path;
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(dest, &got));
    EXPECT_TRUE(got == (c.replaced ? c.content : std::string("old content"))) << c.path;
    EXPECT_FALSE(nvtest::FileExists(dest + ".tmp")) << c.path;
    if (c.rc == -35) { EXPECT_EQ(r.body, "no such page"); }
  }
  // A destination that does not exist yet is created.
  std::string fresh = dir.file("new.bin");
  EXPECT_EQ(Download(Url("/ok"), fresh).rc, 0);
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(fresh, &got));
  EXPECT_EQ(got, "hello world");
  // A folder that does not exist: the temporary file cannot be opened.
  EXPECT_EQ(Download(Url("/ok"), dir.file("none/x.bin")).rc, -18);
}

TEST_F(HttpTest, SuggestedFileName) {
  nvtest::TempDir dir;
  struct Case {
    const char *name;
    const char *expect;
  } cases[] = {
      {"chart.zip", "chart.zip"},
      {"x", ""},                        // too short
      {"a/b/chart.zip", "chart.zip"},   // folders dropped
      {"..%5C..%5Cevil.zip", "evil.zip"},
      {"abc%2F..", ""},
  };
  for (auto &c : cases) {
    Reply r = Download(Url(std::string("/disposition/") + c.name), dir.file("d.zip"));
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.suggested, c.expect) << c.name;
  }
}

TEST_F(HttpTest, HostileChunkSizes) {
  nvtest::TempDir dir;
  for (const char *kind : {"huge", "negative", "nohex", "overflow", "nocrlf", "cap", "longline"}) {
    std::string path = std::string("/hostile/") + kind;
    EXPECT_EQ(Get(Url(path)).rc, -17) << kind;
    EXPECT_EQ(Download(Url(path), dir.file("h.bin")).rc, -17) << kind;
    EXPECT_FALSE(nvtest::FileExists(dir.file("h.bin"))) << kind;
  }
}

TEST_F(HttpTest, HostileContentLength) {
  for (const char *text : {"-5", "abc", "12abc", "99999999999999999999999", "%20"}) {
    EXPECT_EQ(Get(Url(std::string("/badlength/") + text)).rc, -17) << text;
  }
  // A plausible but huge length into memory is refused before anything is read.
  EXPECT_EQ(Get(Url("/badlength/9000000000")).rc, -10);
}

TEST_F(HttpTest, CancelAtEachLookedAtStage) {
  nvtest::TempDir dir;
  std::string dest = dir.file("c.bin");
  struct Case {
    const char *path;
    int stage;
    int after;
  } cases[] = {
      {"/bytes/200000", 2, 0},   // connecting
      {"/silent", 4, 0},         // waiting for the reply
      {"/bytes/200000", 6, 1},   // receiving
      {"/stall", 6, 10},         // receiving from a server that stops sending
      {"/trickle", 6, 20},       // one byte at a time
  };
  for (auto &c : cases) {
    ASSERT_TRUE(nvtest::WriteFile(dest, "old"));
    Progress prog;
    prog.cancel_stage = c.stage;
    prog.cancel_after = c.after;
    // A long I/O time-out: only the cancel can end these requests early.
    EXPECT_EQ(Download(Url(c.path), dest, &prog, 60000).rc, -99) << c.path << " " << c.stage;
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(dest, &got));
    EXPECT_EQ(got, "old");
    EXPECT_FALSE(nvtest::FileExists(dest + ".tmp"));
    prog = Progress();
    prog.cancel_stage = c.stage;
    prog.cancel_after = c.after;
    prog.cancel_value = -7;  // any value is returned unchanged
    EXPECT_EQ(Get(Url(c.path), &prog, 60000).rc, -7) << c.path;
  }
}

// The request's limits: a body above max_bytes (announced or not) and a transfer past its overall
// time-out are refused at once, the destination file kept and no temporary file left.
struct Limited {
  const char *path;
  bool memory;
  int64_t max_bytes;
  unsigned total_ms;
  int rc;
};

TEST_F(HttpTest, SizeAndOverallTimeLimits) {
  nvtest::TempDir dir;
  std::string dest = dir.file("data.bin");
  const Limited cases[] = {
      {"/bytes/5000", false, 5000, 0, 0},               // exactly the limit
      {"/bytes/5001", false, 5000, 0, -10},             // Content-Length above it
      {"/badlength/5368709120", false, 1 << 20, 0, -10},  // 5 GiB announced, refused before reading
      {"/close", false, 4096, 0, -10},                  // no length: stopped at the limit
      {"/endless/64", false, 1 << 20, 0, -10},          // no length, 64 MiB
      {"/chunked", false, 10, 0, -10},                  // a chunk beyond the limit
      {"/bytes/5001", true, 5000, 0, -10},
      {"/close", true, 4096, 0, -10},
      {"/notfound", false, 5, 0, -10},                  // an error reply is held to it too
      {"/drip/30", false, 0, 1500, -13},                // a byte a second: the overall time-out
      {"/drip/30", true, 0, 1500, -13},
      {"/silent", true, 0, 1500, -13},                  // no answer, receive time-out of 10 s
  };
  for (const Limited &k : cases) {
    SCOPED_TRACE(std::string(k.path) + (k.memory ? " memory" : " file"));
    ASSERT_TRUE(nvtest::WriteFile(dest, "old content"));
    http_req_st req;
    memset(&req, 0, sizeof req);
    std::string url = Url(k.path);
    req.flags = k.memory ? HTTP_REQ_MEMORY : 0;
    req.url = url.c_str();
    req.path = dest.c_str();
    req.io_timeout_ms = 10000;
    req.max_bytes = k.max_bytes;
    req.total_timeout_ms = k.total_ms;
    EXPECT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), k.rc);
    http_req_free(&req);
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(dest, &got));
    if (k.rc != 0 || k.memory) { EXPECT_TRUE(got == "old content") << got.size() << " bytes in the file"; }
    EXPECT_FALSE(nvtest::FileExists(dest + ".tmp"));
  }
}

// A body check sees each piece of a 2xx body and its end; its refusal ends the transfer with its
// value and nothing is saved. An error reply's body is not shown to it.
struct Checker {
  int64_t seen = 0;
  int ends = 0;
  int64_t refuse_after = -1;  // refuse once more bytes than this were seen
  bool refuse_end = false;
  static int Fn(const char *data, int len, void *user) {
    Checker *c = (Checker *)user;
    if (!data) {
      c->ends++;
      return c->refuse_end ? -17 : 0;
    }
    c->seen += len;
    return c->refuse_after >= 0 && c->seen > c->refuse_after ? -17 : 0;
  }
};

TEST_F(HttpTest, BodyCheckAsTheBodyArrives) {
  nvtest::TempDir dir;
  std::string dest = dir.file("data.bin");
  struct Case {
    const char *path;
    int64_t refuse_after;
    bool refuse_end;
    int rc;
    int64_t seen;  // -1: not looked at
    int ends;
  } cases[] = {
      {"/bytes/100000", -1, false, 0, 100000, 1},
      {"/chunked", -1, false, 0, 11, 1},
      {"/bytes/100000", 1000, false, -17, -1, 0},
      {"/endless/64", 1000, false, -17, -1, 0},  // refused long before the end
      {"/bytes/100000", -1, true, -17, 100000, 1},
      {"/notfound", 0, false, -35, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.path);
    ASSERT_TRUE(nvtest::WriteFile(dest, "old content"));
    Checker c;
    c.refuse_after = k.refuse_after;
    c.refuse_end = k.refuse_end;
    http_req_st req;
    memset(&req, 0, sizeof req);
    std::string url = Url(k.path);
    req.url = url.c_str();
    req.path = dest.c_str();
    req.io_timeout_ms = 10000;
    req.check = Checker::Fn;
    req.check_arg = &c;
    EXPECT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), k.rc);
    http_req_free(&req);
    if (k.seen >= 0) { EXPECT_EQ(c.seen, k.seen); }
    if (k.rc == -17) { EXPECT_LT(c.seen, 1 << 20); }
    EXPECT_EQ(c.ends, k.ends);
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(dest, &got));
    if (k.rc != 0) { EXPECT_TRUE(got == "old content") << got.size() << " bytes in the file"; }
    EXPECT_FALSE(nvtest::FileExists(dest + ".tmp"));
  }
}

TEST_F(HttpTest, TimeoutsAndRefusedConnection) {
  EXPECT_EQ(Get(Url("/silent"), nullptr, 500).rc, -13);
  EXPECT_EQ(Get(Url("/stall"), nullptr, 500).rc, -13);
  int closed = nvtest::FreePort();
  EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(closed) + "/ok").rc, -14);
}

// The layer's own short replies, read back through the same layer.
TEST(McomReply, ShortRepliesAndStatusForms) {
  struct Case {
    unsigned flags;
    int status;
    const char *text;
    int rc;
  } cases[] = {
      {MCOM_HTTP | MCOM_KEEPALIVE, 0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: Keep-Alive\r\n\r\nOK", 0},
      {0, 204, "MCOM 204 OK\r\nContent-Length: 2\r\nConnection: Close\r\n\r\nOK", 0},
      {MCOM_HTTP | MCOM_KEEPALIVE, 404,
       "HTTP/1.1 404 ERROR\r\nConnection: Close\r\n\r\nError 404 serving your request", -35},
  };
  for (auto &c : cases) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    mcom_conn_st w, r;
    mcom_init(&w);
    mcom_init(&r);
    w.sock = sv[0];
    w.flags = c.flags;
    mcom_set_timeout(&w, 2000);
    ASSERT_EQ(mcom_send_error(&w, c.status), 0);
    shutdown(sv[0], SHUT_WR);
    char buf[256];
    ssize_t n = read(sv[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, (size_t)n), c.text);
    // Read back as a reply.
    mcom_close(&w);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[0], c.text, strlen(c.text)), (ssize_t)strlen(c.text));
    close(sv[0]);
    r.sock = sv[1];
    mcom_set_timeout(&r, 2000);
    mcom_req_st q;
    memset(&q, 0, sizeof q);
    ASSERT_EQ(mcom_req_init(&r, &q, nullptr, 1), 0);
    q.flags |= MCOM_REQ_GROW;  // the error text runs until the peer closes
    EXPECT_EQ(mcom_req_recv(&q), c.rc) << c.text;
    int st = 0;
    EXPECT_EQ(mcom_req_geterror(&q, &st), c.rc);
    EXPECT_EQ(st, c.status ? c.status : 200);
    char body[2];
    EXPECT_EQ(mcom_req_dataget(&q, 0, body, 2), 0);
    EXPECT_EQ(mcom_req_dataget(&q, q.body_cap - 1, body, 2), -1);
    mcom_req_free(&q);
    mcom_close(&r);
  }
}

// Through the test proxy.
class HttpProxyTest : public HttpTest {
 protected:
  void StartProxy(bool refuse) {
    pport_ = nvtest::FreePort();
    std::vector<std::string> argv = {nvtest::Python(), nvtest::SourcePath("tests/tools/httpproxy.py"),
                                     std::to_string(pport_), dir_.file("proxy.log")};
    if (refuse) argv.push_back("--refuse");
    proxyproc_.reset(new nvtest::Process(argv));
    ASSERT_TRUE(nvtest::WaitForPort(pport_));
    proxy_.flags = MCOM_PROXY_USE;
    snprintf(proxy_.host, sizeof proxy_.host, "localhost");
    proxy_.port = htons((uint16_t)pport_);
  }
  std::string ProxyLog() {
    std::string s;
    nvtest::ReadFile(dir_.file("proxy.log"), &s);
    return s;
  }
  nvtest::TempDir dir_;
  int pport_ = 0;
  std::unique_ptr<nvtest::Process> proxyproc_;
};

TEST_F(HttpProxyTest, PlainRequestInAbsoluteForm) {
  StartProxy(false);
  Reply r = Get(Url("/ok?k=v"));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.body, "hello world");
  EXPECT_EQ(ProxyLog(), "GET " + Url("/ok?k=v") + " HTTP/1.1\n");
  // The first request stored the proxy's address in the setting.
  EXPECT_TRUE(proxy_.state & MCOM_PROXY_RESOLVED);
  EXPECT_EQ(proxy_.addr, htonl(0x7f000001));
  EXPECT_EQ(Get(Url("/notfound")).rc, -35);
}

TEST_F(HttpProxyTest, RefusingProxy) {
  StartProxy(true);
  EXPECT_EQ(Get(Url("/ok")).rc, -35);  // plain http: the proxy's 407 is the reply
  // https: the tunnel is refused.
  EXPECT_EQ(Get("https://localhost:" + std::to_string(port_) + "/ok").rc, -14);
  EXPECT_NE(ProxyLog().find("CONNECT localhost:" + std::to_string(port_) + " HTTP/1.0"), std::string::npos);
}

// openssl s_server with certificates of a test authority.
class HttpsTest : public HttpProxyTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_EQ(nvtest::RunCommand("sh " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/mkcerts.sh")) +
                                 " " + nvtest::ShellQuote(dir_.file("certs"))),
              0);
    ASSERT_TRUE(nvtest::WriteFile(dir_.file("certs/index.txt"), "hello tls\n"));
    // The system store plus the test authority (OpenSSL's default-path variable).
    setenv("SSL_CERT_FILE", dir_.file("certs/ca.pem").c_str(), 1);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }
  // Serves the certs folder with the named certificate; with sni, the default certificate
  // names another host and only a client that sends "localhost" as SNI gets the good one.
  void StartTls(const std::string &cert, bool sni = false) {
    sport_ = nvtest::FreePort();
    std::string cmd = "cd " + nvtest::ShellQuote(dir_.file("certs")) + " && exec openssl s_server -quiet -WWW" +
                      " -accept 127.0.0.1:" + std::to_string(sport_) + " -cert " + cert + ".pem -key " + cert +
                      ".key";
    if (sni) cmd += " -servername localhost -cert2 good.pem -key2 good.key";
    tls_.reset(new nvtest::Process({"sh", "-c", cmd}, dir_.file("s_server.log")));
    ASSERT_TRUE(nvtest::WaitForPort(sport_));
  }
  std::string Https(const std::string &host, const std::string &path) {
    return "https://" + host + ":" + std::to_string(sport_) + path;
  }
  int sport_ = 0;
  std::unique_ptr<nvtest::Process> tls_;
};

TEST_F(HttpsTest, TrustedCertificate) {
  StartTls("good");
  for (const char *host : {"localhost", "127.0.0.1"}) {
    Reply r = Get(Https(host, "/index.txt"));
    EXPECT_EQ(r.rc, 0) << host;
    EXPECT_NE(r.body.find("hello tls"), std::string::npos) << host;
  }
  // A body of many TLS records, read in pieces smaller than a record.
  ASSERT_TRUE(nvtest::WriteFile(dir_.file("certs/big.bin"), Pattern(1500000)));
  Reply r = Get(Https("localhost", "/big.bin"));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.body == Pattern(1500000));
  nvtest::TempDir d;
  EXPECT_EQ(Download(Https("localhost", "/big.bin"), d.file("big")).rc, 0);
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(d.file("big"), &got));
  EXPECT_EQ(got.size(), r.body.size());
}

TEST_F(HttpsTest, ServerNameIsSent) {
  StartTls("wronghost", true);
  EXPECT_EQ(Get(Https("localhost", "/index.txt")).rc, 0);
  // An address is never sent as a server name: the default certificate does not match.
  EXPECT_EQ(Get(Https("127.0.0.1", "/index.txt")).rc, -14);
}

TEST_F(HttpsTest, BadCertificatesFail) {
  for (const char *cert : {"self", "expired", "wronghost"}) {
    StartTls(cert);
    nvtest::TempDir d;
    ASSERT_TRUE(nvtest::WriteFile(d.file("f"), "old"));
    EXPECT_EQ(Get(Https("localhost", "/index.txt")).rc, -14) << cert;
    EXPECT_EQ(Download(Https("localhost", "/index.txt"), d.file("f")).rc, -14) << cert;
    std::string got;
    nvtest::ReadFile(d.file("f"), &got);
    EXPECT_EQ(got, "old");
    tls_.reset();
  }
  // Without the test authority even the good certificate is not trusted.
  unsetenv("SSL_CERT_FILE");
  StartTls("good");
  EXPECT_EQ(Get(Https("localhost", "/index.txt")).rc, -14);
}

TEST_F(HttpsTest, HandshakeThatNeverAnswersTimesOut) {
  // The Python server waits for a request header that a TLS client hello never completes.
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/";
  req.url = url.c_str();
  req.connect_timeout_ms = 1000;
  EXPECT_EQ(http_get_file(&req, &proxy_, nullptr, nullptr), -14);
  http_req_free(&req);
}

TEST_F(HttpsTest, TunnelThroughProxy) {
  StartTls("good");
  StartProxy(false);
  Reply r = Get(Https("localhost", "/index.txt"));
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.body.find("hello tls"), std::string::npos);
  EXPECT_EQ(ProxyLog(), "CONNECT localhost:" + std::to_string(sport_) + " HTTP/1.0\n");
  // TLS runs end to end with the host: a wrong certificate still fails through the tunnel.
  tls_.reset();
  StartTls("wronghost");
  EXPECT_EQ(Get(Https("localhost", "/index.txt")).rc, -14);
}

}  // namespace
