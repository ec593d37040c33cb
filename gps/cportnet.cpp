// Network port loops: TCP server and client, UDP server and client (IPv4, non-blocking, poll).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "base/log.h"
#include "gps/cport.h"

// Bytes kept per peer whose socket would block; a sentence that does not fit whole is dropped.
#define COMM_PEER_BACKLOG 65536

namespace {

struct peer_st {
  int fd = -1;
  port_buf_st in{};
  uint8_t *out = nullptr;  // unsent bytes, whole sentences or the rest of one
  int out_len = 0;
};

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

int set_nonblock(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl < 0 ? -1 : fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

void peer_close(peer_st &c) {
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  portBufFree(&c.in);
  free(c.out);
  c.out = nullptr;
  c.out_len = 0;
}

// Sends what is pending; -1 when the peer failed.
int peer_flush(peer_st &c) {
  while (c.out_len > 0) {
    ssize_t n = send(c.fd, c.out, c.out_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return would_block(errno) ? 0 : -1;
    memmove(c.out, c.out + n, c.out_len - n);
    c.out_len -= (int)n;
  }
  return 0;
}

// Sends one sentence whole or keeps it (or its rest) for later; a sentence that cannot be kept
// whole is dropped. -1 when the peer failed.
int peer_send(comm_port_st *p, peer_st &c, const uint8_t *data, int len) {
  if (c.out_len > 0 && peer_flush(c) < 0) return -1;
  int off = 0;
  if (c.out_len == 0) {
    ssize_t n = send(c.fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && !would_block(errno)) return -1;
    if (n > 0) off = (int)n;
    if (off == len) return 0;
  }
  int rest = len - off;
  if (off == 0 && c.out_len + rest > COMM_PEER_BACKLOG) {
    __atomic_fetch_add(&p->dropped, 1, __ATOMIC_RELAXED);
    return 0;
  }
  if (!c.out) c.out = (uint8_t *)malloc(COMM_PEER_BACKLOG + 1024);
  if (!c.out) return -1;
  memcpy(c.out + c.out_len, data + off, rest);
  c.out_len += rest;
  return 0;
}

int poll_timeout(comm_port_st *p, int last_written) {
  bool in = p->flags & COMM_PORT_IN, out = p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN);
  if (!out) return 2000;
  if (!in) return 0;
  return last_written >= 20 ? 0 : 500;
}

// Takes at most 20 events of the output queue and hands each to send; returns the number written.
template <class F>
int output_pass(comm_port_st *p, F send_fn) {
  if (!(p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN))) return 0;
  int written = 0;
  while (written < 20) {
    emq_event_st *ev = evtPop(p->out_queue);
    if (!ev) {
      if (p->flags & COMM_PORT_IN) break;
      thr_event_timedwait_ms(&p->out_queue->event, 100);
      ev = evtPop(p->out_queue);
      if (!ev) break;
    }
    if (ev->length > 0) {
      send_fn(ev->data, (int)ev->length);
      written++;
    }
    evtReleaseFree(ev);
  }
  return written;
}

int make_socket(int type) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return s;
}

void end_port(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_OFF);
  thr_event_set(&p->end_event);
}

// Waits the retry delay a second at a time, dropping queued output; 1 when stopped.
int wait_retry(comm_port_st *p, int seconds) {
  for (int i = 0; i < seconds; i++) {
    commPortDropOutput(p);
    for (int k = 0; k < 10; k++) {
      if (commPortStopped(p)) return 1;
      usleep(100000);
    }
  }
  commPortDropOutput(p);
  return commPortStopped(p);
}

}  // namespace

int commPortRunTCPServer(comm_port_st *p) {
  std::vector<peer_st> clients(10);
  bool failed = false;
  commPortStateSet(p, COMM_STATE_INIT);
  int ls = make_socket(SOCK_STREAM);
  struct sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)p->net_port);
  sa.sin_addr.s_addr = (p->flags & COMM_PORT_ADDR) ? p->addr : htonl(INADDR_ANY);
  char abuf[INET_ADDRSTRLEN] = "0.0.0.0";
  inet_ntop(AF_INET, &sa.sin_addr, abuf, sizeof abuf);
  if (ls < 0) {
    rc_log_output(RC_LOG_ERROR, "TCP Server: error creating socket\n");
    failed = true;
  } else if (bind(ls, (struct sockaddr *)&sa, sizeof sa) != 0) {
    rc_log_output(RC_LOG_ERROR, "TCP Server: error binding to %s:%d\n", abuf, p->net_port);
    failed = true;
  } else if (set_nonblock(ls) != 0 || listen(ls, 10) != 0) {
    failed = true;
  }
  if (!failed) {
    rc_log_output(RC_LOG_INFO, "TCP Server: listening on %s:%d\n", abuf, p->net_port);
    commPortStateSet(p, COMM_STATE_RUNNING);
  }
  int last_written = 0;
  std::vector<struct pollfd> pf;
  uint8_t rbuf[512];
  while (!failed && !commPortStopped(p)) {
    pf.clear();
    pf.push_back({ls, POLLIN, 0});
    for (auto &c : clients)
      if (c.fd >= 0) pf.push_back({c.fd, (short)(POLLIN | (c.out_len > 0 ? POLLOUT : 0)), 0});
    int n = poll(pf.data(), pf.size(), poll_timeout(p, last_written));
    if (n < 0 && errno != EINTR) {
      rc_log_output(RC_LOG_ERROR, "TCP Server: failed while waiting for data.\n");
      failed = true;
      break;
    }
    if (n > 0 && (pf[0].revents & POLLIN)) {
      int cs = accept4(ls, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (cs < 0) {
        if (!would_block(errno)) rc_log_output(RC_LOG_ERROR, "TCP Server: failed while accepting connection.\n");
      } else {
        int connected = 0;
        for (auto &c : clients) connected += c.fd >= 0;
        if (connected >= p->max_clients) {
          rc_log_output(RC_LOG_WARNING, "TCP Server: client refused, %d clients connected.\n", connected);
          close(cs);
        } else {
          peer_st *slot = nullptr;
          for (auto &c : clients)
            if (c.fd < 0) {
              slot = &c;
              break;
            }
          if (!slot) {
            clients.resize(clients.size() + 4);
            slot = &clients[clients.size() - 4];
          }
          slot->fd = cs;
          rc_log_output(RC_LOG_INFO, "TCP Server: new incoming connection.\n");
        }
      }
    }
    if (n > 0) {
      for (size_t k = 1; k < pf.size(); k++) {
        if (!pf[k].revents) continue;
        peer_st *c = nullptr;
        for (auto &x : clients)
          if (x.fd == pf[k].fd) c = &x;
        if (!c) continue;
        if (pf[k].revents & POLLOUT) {
          if (peer_flush(*c) < 0) {
            rc_log_output(RC_LOG_WARNING, "TCP Server: error sending - will close connection.\n");
            peer_close(*c);
            continue;
          }
        }
        if (pf[k].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t r = recv(c->fd, rbuf, 511, 0);
          if (r <= 0 && !(r < 0 && would_block(errno))) {
            rc_log_output(RC_LOG_WARNING, "TCP Server: error receiving - will close connection.\n");
            peer_close(*c);
            continue;
          }
          // Input reaches the processing loop only on a port set for input.
          if (r > 0 && (p->flags & COMM_PORT_IN)) portProcessEvents(p, &c->in, rbuf, (int)r, 0);
        }
      }
    }
    last_written = output_pass(p, [&](const uint8_t *d, int len) {
      for (auto &c : clients) {
        if (c.fd < 0) continue;
        if (peer_send(p, c, d, len) < 0) {
          rc_log_output(RC_LOG_WARNING, "TCP Server: error sending - will close connection.\n");
          peer_close(c);
        }
      }
    });
  }
  rc_log_output(RC_LOG_WARNING, "TCP Server: shutting down connections.\n");
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  for (auto &c : clients) peer_close(c);
  if (ls >= 0) close(ls);
  end_port(p);
  return 0;
}

int commPortRunUDPServer(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  int s = make_socket(SOCK_DGRAM);
  struct sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)p->net_port);
  sa.sin_addr.s_addr = (p->flags & COMM_PORT_ADDR) ? p->addr : htonl(INADDR_ANY);
  bool failed = s < 0 || bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || set_nonblock(s) != 0;
  if (!failed) commPortStateSet(p, COMM_STATE_RUNNING);
  uint8_t buf[512];
  while (!failed && !commPortStopped(p)) {
    struct pollfd pf = {s, POLLIN, 0};
    int n = poll(&pf, 1, 2000);
    if (n < 0 && errno != EINTR) {
      failed = true;
      break;
    }
    if (n <= 0) continue;
    ssize_t r = recv(s, buf, 510, 0);
    if (r < 0) {
      if (would_block(errno)) continue;
      failed = true;
      break;
    }
    if (r == 0 || !(p->flags & COMM_PORT_IN)) continue;
    if (buf[r - 1] != '\n') buf[r++] = '\n';
    commPortSendNMEAEvent(p, buf, (int)r);
  }
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  if (s >= 0) close(s);
  end_port(p);
  return 0;
}

int commPortRunTCPClient(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  bool failed = false;
  peer_st c;
  uint8_t rbuf[512];
  if (!p->addr && !(p->flags & COMM_PORT_AUTODETECT)) failed = true;
  while (!failed && !commPortStopped(p)) {
    if (!p->addr) {
      // No gateway address (the locator is not available): wait rather than connect anywhere.
      commPortStateSet(p, COMM_STATE_DETECTING);
      if (wait_retry(p, p->detect_pause > 0 ? p->detect_pause : 5)) break;
      continue;
    }
    commPortDropOutput(p);
    portBufFree(&c.in);
    commPortStateSet(p, COMM_STATE_CONNECTING);
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      failed = true;
      break;
    }
    struct sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)p->net_port);
    sa.sin_addr.s_addr = p->addr;
    bool connected = false;
    int r = connect(c.fd, (struct sockaddr *)&sa, sizeof sa);
    if (r == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      for (int waited = 0; !commPortStopped(p) && waited < p->connect_timeout; waited++) {
        struct pollfd pf = {c.fd, POLLOUT, 0};
        if (poll(&pf, 1, 1000) > 0) {
          int err = 0;
          socklen_t el = sizeof err;
          getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &el);
          connected = err == 0;
          break;
        }
      }
    }
    if (commPortStopped(p)) break;
    if (!connected) {
      peer_close(c);
      commPortStateSet(p, COMM_STATE_WAITING);
      if (wait_retry(p, p->retry_delay)) break;
      continue;
    }
    commPortStateSet(p, COMM_STATE_RUNNING);
    int last_written = 0;
    while (c.fd >= 0 && !commPortStopped(p)) {
      struct pollfd pf = {c.fd, (short)(POLLIN | (c.out_len > 0 ? POLLOUT : 0)), 0};
      int n = poll(&pf, 1, poll_timeout(p, last_written));
      if (n < 0 && errno != EINTR) {
        rc_log_output(RC_LOG_ERROR, "TCP Client: failed while waiting for data.\n");
        failed = true;
        break;
      }
      if (n > 0 && (pf.revents & POLLERR)) {
        peer_close(c);
        break;
      }
      if (n > 0 && (pf.revents & POLLOUT) && peer_flush(c) < 0) {
        rc_log_output(RC_LOG_WARNING, "TCP Client: error sending - will close connection.\n");
        peer_close(c);
        break;
      }
      if (n > 0 && (pf.revents & (POLLIN | POLLHUP))) {
        ssize_t got = recv(c.fd, rbuf, 511, 0);
        if (got <= 0 && !(got < 0 && would_block(errno))) {
          rc_log_output(RC_LOG_WARNING, "TCP Client: error receiving - will close connection.\n");
          peer_close(c);
          break;
        }
        if (got > 0 && (p->flags & COMM_PORT_IN)) portProcessEvents(p, &c.in, rbuf, (int)got, 0);
      }
      last_written = output_pass(p, [&](const uint8_t *d, int len) {
        if (c.fd < 0) return;
        if (peer_send(p, c, d, len) < 0) {
          rc_log_output(RC_LOG_WARNING, "TCP Client: error sending - will close connection.\n");
          peer_close(c);
        }
      });
    }
    peer_close(c);
  }
  rc_log_output(RC_LOG_WARNING, "TCP Client: shutting down.\n");
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  peer_close(c);
  end_port(p);
  return 0;
}

int commPortRunUDPClient(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  bool failed = false;
  while (!commPortStopped(p)) {
    int s = make_socket(SOCK_DGRAM);
    if (s < 0) {
      failed = true;
      break;
    }
    struct sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(s, (struct sockaddr *)&any, sizeof any) != 0) {
      close(s);
      commPortStateSet(p, COMM_STATE_WAITING);
      if (wait_retry(p, p->retry_delay)) break;
      continue;
    }
    if (set_nonblock(s) != 0) {
      close(s);
      failed = true;
      break;
    }
    commPortStateSet(p, COMM_STATE_RUNNING);
    struct sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)p->net_port);
    to.sin_addr.s_addr = (p->flags & COMM_PORT_ADDR) ? p->addr : 0;
    bool broken = false;
    while (!broken && !commPortStopped(p)) {
      output_pass(p, [&](const uint8_t *d, int len) {
        if (broken) return;
        if (sendto(s, d, len, MSG_NOSIGNAL, (struct sockaddr *)&to, sizeof to) < 0 && !would_block(errno)) {
          rc_log_output(RC_LOG_WARNING, "UDP Client: error sending - will close connection.\n");
          broken = true;
        }
      });
    }
    close(s);
    if (!broken) break;
  }
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  end_port(p);
  return 0;
}
