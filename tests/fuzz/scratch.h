// What the fuzz targets of files and replies share: the input written to a file of the process's
// own scratch folder, and a loopback server that answers every request with the input.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/fuzz.h"
#include "support/testutil.h"

namespace nvfuzz {

// The scratch folder, removed at exit: in memory where the system has such a folder, so that the
// writers' flushes cost nothing.
inline const std::string &Scratch() {
  static const std::string dir = [] {
    char t[64];
    snprintf(t, sizeof t, "%s/nvfuzz-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string d = mkdtemp(t) ? t : "/tmp";
    static std::string keep = d;
    atexit([] {
      std::error_code ec;
      if (keep != "/tmp") std::filesystem::remove_all(keep, ec);
    });
    return d;
  }();
  return dir;
}

inline std::string WriteInput(const std::string &name, const uint8_t *data, size_t size) {
  std::string p = Scratch() + "/" + name;
  nvtest::WriteFile(p, std::string((const char *)data, size));
  return p;
}

// A server on a loopback port, for the process's life: each connection's request is read to its
// blank line (and a body of at most a few KiB that came with it), then the reply set last is sent
// and the connection closed. Raw replies are sent as they are; others get a status line and
// their length in front.
class LoopServer {
 public:
  static LoopServer &Get() {
    static LoopServer *s = new LoopServer;  // never destroyed: its thread runs to the exit
    return *s;
  }
  int port() const { return port_; }
  std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Reply(const uint8_t *data, size_t size, bool raw) {
    std::string body((const char *)data, size);
    std::lock_guard<std::mutex> l(mutex_);
    reply_ = raw ? body
                 : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  LoopServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    NVFuzzCheck(fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof a) == 0 && listen(fd_, 16) == 0 &&
                    getsockname(fd_, (sockaddr *)&a, &len) == 0,
                "a loopback server");
    port_ = ntohs(a.sin_port);
    std::thread([this] { Serve(); }).detach();
  }
  void Serve() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // The request head, then what of a body arrives within a moment.
      while (req.find("\r\n\r\n") == std::string::npos && req.size() < (1 << 16)) {
        pollfd p = {c, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, (size_t)n);
      }
      std::string out;
      {
        std::lock_guard<std::mutex> l(mutex_);
        out = reply_;
      }
      size_t done = 0;
      while (done < out.size()) {
        ssize_t n = send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += (size_t)n;
      }
      shutdown(c, SHUT_WR);
      // The peer's rest, so that closing does not reset the reply under it.
      for (int i = 0; i < 50; i++) {
        pollfd p = {c, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0 || recv(c, buf, sizeof buf, 0) <= 0) break;
      }
      close(c);
    }
  }
  int fd_ = -1, port_ = 0;
  std::mutex mutex_;
  std::string reply_;
};

}  // namespace nvfuzz
