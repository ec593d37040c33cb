// Loopback helpers of the benchmarks that run a peer server: a free port and waiting for a listener.
#ifndef NAUTIVA_BENCH_LOOPBACK_H
#define NAUTIVA_BENCH_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nvbench {

// A TCP port on 127.0.0.1 that was free a moment ago, or -1.
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

// True once something accepts connections on the port of 127.0.0.1; gives up after 10 s.
inline bool WaitForPort(int port) {
  for (int i = 0; i < 200; i++) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = s >= 0 && connect(s, (sockaddr *)&a, sizeof a) == 0;
    if (s >= 0) close(s);
    if (ok) return true;
    usleep(50000);
  }
  return false;
}

}  // namespace nvbench

#endif
