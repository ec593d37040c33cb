// Fuzz target: an HTTP reply (status line, header fields, a body of a given length, chunked or up
// to the close) as the client reads it from a loopback server, into memory and into a file.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/http.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

// Sets the input once as the loopback server's raw reply, then requests it twice with
// http_get_file, first into a file and then with HTTP_REQ_MEMORY. Both passes share one URL and
// one path, so they can be held to opposite rules: the first must leave a file exactly on success,
// the second must leave none. The request record is built anew and freed in each pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::LoopServer &server = nvfuzz::LoopServer::Get();
  server.Reply(data, size, true);
  std::string url = server.Url("/file.bin"), path = nvfuzz::Scratch() + "/reply.bin";
  mcom_proxy_st proxy;
  memset(&proxy, 0, sizeof proxy);
  for (int memory = 0; memory < 2; memory++) {
    // The path is the same in both passes and for each input, so a file left by the first pass
    // would fail the memory pass's check.
    unlink(path.c_str());
    http_req_st req;
    memset(&req, 0, sizeof req);
    req.url = url.c_str();
    req.flags = memory ? HTTP_REQ_MEMORY : 0;
    // Set in the memory pass too, so that the flag alone has to keep the file from being written.
    req.path = path.c_str();
    req.io_timeout_ms = 3000;
    int rc = http_get_file(&req, &proxy, nullptr, nullptr);
    NVFuzzCheck(rc <= 0, "a code, never a count");
    struct stat st;
    bool written = stat(path.c_str(), &st) == 0;
    if (memory) {
      NVFuzzCheck(!written, "a reply into memory writes no file");
      NVFuzzCheck(req.body_len >= 0 && (req.body_len == 0 || req.body), "the body is held");
    } else {
      // Checked both ways: code 0 without a file fails, and so does a negative code with one.
      NVFuzzCheck(written == (rc == 0), "the file is there exactly when the reply was whole");
      struct stat tmp;
      NVFuzzCheck(stat((path + ".tmp").c_str(), &tmp) != 0, "no partial file is left");
      if (req.suggested_name) NVFuzzCheck(!strchr(req.suggested_name, '/'), "a suggested name is a file name");
    }
    // Comes after the checks, which still read the body and the suggested name.
    http_req_free(&req);
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // The chunked seed carries chunks of 5 and 3 bytes, "hello" and "abc", so its body is 8 bytes;
  // it also has a chunk extension and a trailer field.
  const std::string seeds[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=1\r\nabc\r\n0\r\nTrailer: t\r\n\r\n",
      "HTTP/1.0 200 OK\r\nContent-Disposition: attachment; filename=\"chart.zip\"\r\n\r\nbody to the close",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
      "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1/elsewhere\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nshort",
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
