// Network port loops: TCP server and client, UDP server and client (IPv4, non-blocking, poll).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "base/log.h"
#include "base/net.h"
#include "base/rc.h"
#include "gps/cport.h"

// Bytes kept per peer whose socket would block; a sentence that does not fit whole is dropped.
#define COMM_PEER_BACKLOG 65536
// Bytes taken from a TCP socket per read: one wake-up and two system calls per read, so a small
// read costs more than cutting its lines. Lines are cut from the port buffer whatever the read.
#define COMM_NET_READ 16384

namespace {

// One connection with its receive buffer and its unsent output. The struct has no destructor, so a
// vector can copy it while growing and the pointers simply move along; peer_close is what releases
// them and has to be called for every peer.
struct peer_st {
  int fd = -1;
  port_buf_st in{};
  uint8_t *out = nullptr;  // unsent bytes, whole sentences or the rest of one
  int out_len = 0;
};

// Uses the monotonic clock, so setting the system time neither shortens nor stretches a wait.
int64_t mono_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Tells errors that only mean "try again later" from real failures. EINTR belongs here because the
// callers come back to the socket on their next pass anyway.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// Keeps the other file status flags by reading them first. Returns -1 when either call fails.
int set_nonblock(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl < 0 ? -1 : fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Leaves the peer in the state of a fresh one, so its place in the client vector can be reused,
// and a second call does not close a descriptor number that may belong to someone else by then.
void peer_close(peer_st &c) {
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  portBufFree(&c.in);
  free(c.out);
  c.out = nullptr;
  c.out_len = 0;
}

// Sends what is pending; RC_BAD_ARGUMENT when the peer failed.
int peer_flush(peer_st &c) {
  while (c.out_len > 0) {
    ssize_t n = send(c.fd, c.out, c.out_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket is no failure: the rest stays in the buffer, and the loops ask poll for
    // POLLOUT as long as out_len is above 0.
    if (n < 0) return would_block(errno) ? 0 : RC_BAD_ARGUMENT;
    // send may take only a part, so the remainder moves to the front. With 100 bytes pending and
    // 40 taken, 60 stay.
    memmove(c.out, c.out + n, c.out_len - n);
    c.out_len -= (int)n;
  }
  return 0;
}

// Sends one sentence whole or keeps it (or its rest) for later; a sentence that cannot be kept
// whole is dropped. RC_BAD_ARGUMENT when the peer failed.
int peer_send(comm_port_st *p, peer_st &c, const uint8_t *data, int len) {
  // Older bytes go first; sending the new sentence ahead of them would put it into the middle of a
  // half-sent one.
  if (c.out_len > 0 && peer_flush(c) < 0) return RC_BAD_ARGUMENT;
  int off = 0;
  if (c.out_len == 0) {
    ssize_t n = send(c.fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && !would_block(errno)) return RC_BAD_ARGUMENT;
    if (n > 0) off = (int)n;
    if (off == len) return 0;
  }
  int rest = len - off;
  // Only a sentence of which nothing has been sent may be dropped. With 65500 bytes pending, one
  // of 82 would make 65582, more than 65536, and is dropped. If 30 of its 82 bytes are already
  // out, the other 52 must be kept, or the peer would receive a broken line.
  if (off == 0 && c.out_len + rest > COMM_PEER_BACKLOG) {
    __atomic_fetch_add(&p->dropped, 1, __ATOMIC_RELAXED);
    // A drop is counted but is not an error, so a slow peer loses sentences and keeps its
    // connection.
    return 0;
  }
  if (!c.out) c.out = (uint8_t *)malloc(COMM_PEER_BACKLOG + 1024);
  if (!c.out) return RC_BAD_ARGUMENT;
  memcpy(c.out + c.out_len, data + off, rest);
  c.out_len += rest;
  return 0;
}

// Chooses how long poll may sleep. An input-only port waits 2 s. An output-only port does not
// wait, because output_pass does so on the queue. With both directions it is 500 ms, or 0 after a
// full batch of 20, as more output is probably queued.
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
      // A port that also reads must get back to poll quickly. An output-only port waits here for
      // up to 100 ms instead, which keeps its loop from spinning on an empty queue.
      if (p->flags & COMM_PORT_IN) break;
      thr_event_timedwait_ms(&p->out_queue->event, 100);
      ev = evtPop(p->out_queue);
      if (!ev) break;
    }
    if (ev->length > 0) {
      // The event is released right after this call, so send_fn must copy whatever it wants to
      // keep; peer_send does that with its memcpy. Events without data are released too but do not
      // count towards the 20.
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
  // Lets a restarted server bind to its port again while connections of the previous run are still
  // in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return s;
}

// Must be the last thing a loop does with the port. int_stop waits for the event and then expects
// COMM_STATE_OFF, so the state comes first; once the event is set, another thread may free the
// record.
void end_port(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_OFF);
  thr_event_set(&p->end_event);
}

// Waits the retry delay a second at a time, dropping queued output; 1 when stopped.
int wait_retry(comm_port_st *p, int seconds) {
  // A delay of 5 s makes 50 checks of the stop flag, so a stop is noticed within about 100 ms.
  // With 0 or less the loop is skipped and only the final drop and check run.
  for (int i = 0; i < seconds; i++) {
    commPortDropOutput(p);
    for (int k = 0; k < 10; k++) {
      if (commPortStopped(p)) return 1;
      usleep(100000);
    }
  }
  // Clears what was queued during the last second, so that a new connection does not begin with
  // old data.
  commPortDropOutput(p);
  return commPortStopped(p);
}

// One interface address the locator queries.
struct query_if_st {
  uint32_t bcast, addr, mask;
};

// The interface addresses to query: those of the chosen interface, else of every interface that
// is up and can broadcast (never loopback or point-to-point ones); each broadcast address once.
std::vector<query_if_st> locator_targets(comm_port_st *p, int sock, net_if_st *list, int n) {
  std::vector<query_if_st> out;
  for (int i = 0; i < n; i++) {
    const net_if_st &e = list[i];
    // An interface without a broadcast address of its own cannot be queried this way.
    if (!e.addr || !e.broadaddr || e.broadaddr == e.addr) continue;
    // An interface chosen by name is taken as it is; the flag tests below apply only to the
    // automatic choice.
    if (p->iface[0]) {
      if (strncmp(e.name, p->iface, sizeof p->iface) != 0) continue;
    } else {
      struct ifreq ifr{};
      size_t len = strnlen(e.name, sizeof e.name);
      if (len >= sizeof ifr.ifr_name) continue;  // longer than any interface name
      // The zeroed structure and the length test above guarantee that the copied name stays
      // terminated.
      memcpy(ifr.ifr_name, e.name, len);
      if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) continue;
      int f = ifr.ifr_flags;
      if (!(f & IFF_UP) || !(f & IFF_BROADCAST) || (f & (IFF_LOOPBACK | IFF_POINTOPOINT))) continue;
    }
    bool seen = false;
    // Two addresses in one subnet share a broadcast address; sending to it twice would only bring
    // each answer twice.
    for (auto &q : out) seen |= q.bcast == e.broadaddr;
    if (!seen) out.push_back({e.broadaddr, e.addr, e.netmask});
  }
  return out;
}

}  // namespace

// Broadcasts a query and waits for a device to answer, round after round, until one is found or
// the port is stopped. Returns 0 with found_addr and found_port set, 1 when stopped, or an error
// code. The state stays COMM_STATE_DETECTING; the caller sets the next one.
int commPortLocate(comm_port_st *p) {
  if (!p) return RC_BAD_ARGUMENT;
  commPortStateSet(p, COMM_STATE_DETECTING);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return RC_NETWORK;
  int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    rc_log_output(RC_LOG_ERROR, "SeaSmart locator: error creating broadcast socket\n");
    close(s);
    return RC_NETWORK;
  }
  static const uint8_t query[4] = {0x00, 0x00, 0x00, 0xF6};
  int rc = 1;
  for (int attempt = 0; !commPortStopped(p); attempt++) {
    // The pause applies from the second round on, so the first query goes out at once.
    if (attempt > 0 && wait_retry(p, p->detect_pause)) break;
    net_if_st *list = nullptr;
    int n = 0;
    int lr = net_iflist(&list, &n);
    if (lr != 0) {
      rc = lr;
      break;
    }
    // The interfaces are read again in every round, so one that came up in the meantime is queried
    // too.
    std::vector<query_if_st> targets = locator_targets(p, s, list, n);
    net_iflist_free(&list);
    for (auto &q : targets) {
      char b[16];
      rc_log_output(RC_LOG_DEBUG, "SeaSmart locator: trying bcast addr. %s\n", net_ip_addr2str(q.bcast, b));
      struct sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(COMM_LOCATOR_PORT);
      to.sin_addr.s_addr = q.bcast;
      // The result is not checked: an interface that cannot send simply brings no answer, and the
      // others are still tried.
      sendto(s, query, sizeof query, MSG_NOSIGNAL, (struct sockaddr *)&to, sizeof to);
    }
    // Answers count only from a queried interface's subnet; anything else is ignored.
    int64_t end = mono_ms() + (int64_t)p->detect_quiet_time * 1000;
    bool failed = false;
    for (int64_t now = mono_ms(); now < end && !commPortStopped(p); now = mono_ms()) {
      struct pollfd pf = {s, POLLIN, 0};
      int64_t left = end - now;
      // Slices of at most 200 ms let a stop request end the wait early.
      int w = poll(&pf, 1, left < 200 ? (int)left : 200);
      if (w < 0 && errno != EINTR) {
        rc_log_output(RC_LOG_ERROR, "SeaSmart locator: failed while waiting for data.\n");
        failed = true;
        break;
      }
      if (w <= 0) continue;
      uint8_t ans[64];
      struct sockaddr_in from{};
      socklen_t fl = sizeof from;
      ssize_t r = recvfrom(s, ans, sizeof ans, 0, (struct sockaddr *)&from, &fl);
      // The length is compared first, so ans[3] is read only when it was received. A datagram of
      // another size is ignored and the wait goes on.
      if (r != 30 || ans[3] != 0xF7 || from.sin_family != AF_INET) continue;
      uint32_t a = from.sin_addr.s_addr;
      bool near = false;
      // Compares the network part of the sender with that of each queried interface. A zero mask
      // is excluded because it would match every address.
      for (auto &q : targets) near |= q.mask && (a & q.mask) == (q.addr & q.mask) && a != q.bcast;
      if (!near) continue;
      // The port is stored before the address, whose release store pairs with the acquire load in
      // commPortRunTCPClient: whoever sees the new address also sees the port that goes with it.
      // Swapping the two stores would break that.
      __atomic_store_n(&p->found_port,
                       (p->net_port == COMM_DEFAULT_NET_PORT || p->net_port == 0) ? COMM_LOCATED_NET_PORT : p->net_port,
                       __ATOMIC_RELAXED);
      __atomic_store_n(&p->found_addr, a, __ATOMIC_RELEASE);
      char b[16];
      rc_log_output(RC_LOG_DEBUG, "SeaSmart locator: detected device on %s\n", net_ip_addr2str(a, b));
      close(s);
      return 0;
    }
    if (failed) {
      rc = RC_NETWORK;
      break;
    }
  }
  close(s);
  return rc;
}

// Serves all clients from one thread. Each pass polls the sockets, accepts at most one client,
// flushes and reads the ready peers and then sends one batch of queued output to everyone. Setup
// errors skip the loop but still run the clean-up, so the end event is set on every path.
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
  uint8_t rbuf[COMM_NET_READ];
  while (!failed && !commPortStopped(p)) {
    // Rebuilt on each pass, because clients come and go. POLLOUT is requested only for peers with
    // unsent bytes; an idle socket is nearly always writable and would make poll return at once.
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
      // One connection per pass is enough: poll reports the listening socket again while others
      // are waiting.
      int cs = accept4(ls, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (cs < 0) {
        if (!would_block(errno)) rc_log_output(RC_LOG_ERROR, "TCP Server: failed while accepting connection.\n");
      } else {
        int connected = 0;
        for (auto &c : clients) connected += c.fd >= 0;
        // The extra connection is accepted and closed at once, so the client sees an end instead
        // of hanging in the listen queue.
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
            // Growing from 10 to 14 entries makes index 10 the first new one. Growth can move the
            // vector, so pointers to peers taken earlier are invalid after it.
            clients.resize(clients.size() + 4);
            slot = &clients[clients.size() - 4];
          }
          slot->fd = cs;
          rc_log_output(RC_LOG_INFO, "TCP Server: new incoming connection.\n");
        }
      }
    }
    if (n > 0) {
      // Peers are looked up by descriptor, as the vector may have changed since poll. The numbers
      // still match, because accepting comes before any close in a pass. A client accepted just
      // now is not in pf and waits for the next pass.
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
          // Output-only ports read as well and discard the data; otherwise the closing of a
          // connection would go unnoticed and the receive buffer would fill up.
          ssize_t r = recv(c->fd, rbuf, sizeof rbuf, 0);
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
    // Every client gets each sentence. A failed peer is closed on the spot and skipped for the
    // rest of the batch, while the others carry on.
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
  // Announced before end_port replaces it with COMM_STATE_OFF, so a failure is distinct from an
  // ordinary stop only for those who follow the state changes.
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  for (auto &c : clients) peer_close(c);
  if (ls >= 0) close(ls);
  end_port(p);
  return 0;
}

// Receives datagrams and passes each one on as a single event, without the line buffer of the TCP
// loops. Nothing is sent here, whatever the direction flags say.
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
    // A stop request is noticed after 2 s at the latest, well within the 10 s that int_stop waits.
    int n = poll(&pf, 1, 2000);
    if (n < 0 && errno != EINTR) {
      failed = true;
      break;
    }
    if (n <= 0) continue;
    // Reads 510 of 512 bytes to leave room for the line end added below. A longer datagram is cut
    // there, and its rest is lost.
    ssize_t r = recv(s, buf, 510, 0);
    if (r < 0) {
      if (would_block(errno)) continue;
      failed = true;
      break;
    }
    // An empty datagram has to be skipped here, because the next line looks at the last byte
    // received.
    if (r == 0 || !(p->flags & COMM_PORT_IN)) continue;
    if (buf[r - 1] != '\n') buf[r++] = '\n';
    commPortSendNMEAEvent(p, buf, (int)r);
  }
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  if (s >= 0) close(s);
  end_port(p);
  return 0;
}

// Keeps one connection to a server: locate it if asked to, connect, exchange data, and after a
// loss wait the retry delay and begin again. Only a stop or a local failure ends the outer loop; a
// refused or closed connection does not.
int commPortRunTCPClient(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  bool failed = false;
  peer_st c;
  uint8_t rbuf[COMM_NET_READ];
  // With neither an address nor detection there is no target, so the port fails before the first
  // attempt.
  if (!p->addr && !(p->flags & COMM_PORT_AUTODETECT)) failed = true;
  while (!failed && !commPortStopped(p)) {
    uint32_t to_addr = p->addr;
    int to_port = p->net_port;
    if (p->flags & COMM_PORT_AUTODETECT) {
      // Repeated before every connection, so a device that has changed its address is found again.
      // This call returns only with a device, on a stop or on an error, so the configured address
      // serves as the fallback for an error.
      int lr = commPortLocate(p);
      if (commPortStopped(p)) break;
      if (lr == 0) {
        to_addr = __atomic_load_n(&p->found_addr, __ATOMIC_ACQUIRE);
        to_port = __atomic_load_n(&p->found_port, __ATOMIC_RELAXED);
      } else if (!to_addr) {
        // Nothing located and no address of the user's: nowhere to connect.
        failed = true;
        break;
      }
    }
    commPortDropOutput(p);
    // A half-received line of the previous connection must not be joined to the first bytes of the
    // new one.
    portBufFree(&c.in);
    commPortStateSet(p, COMM_STATE_CONNECTING);
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      failed = true;
      break;
    }
    struct sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)to_port);
    sa.sin_addr.s_addr = to_addr;
    bool connected = false;
    int r = connect(c.fd, (struct sockaddr *)&sa, sizeof sa);
    if (r == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      // connect_timeout counts waits of one second each, so a stop request is noticed within about
      // a second. With 0 an attempt that does not succeed at once counts as failed.
      for (int waited = 0; !commPortStopped(p) && waited < p->connect_timeout; waited++) {
        struct pollfd pf = {c.fd, POLLOUT, 0};
        if (poll(&pf, 1, 1000) > 0) {
          int err = 0;
          socklen_t el = sizeof err;
          // Writable only means that the attempt is over; SO_ERROR says whether it succeeded.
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
    // The descriptor is part of the condition because the output step below closes the peer after
    // a send error, which is what ends this loop.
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
        ssize_t got = recv(c.fd, rbuf, sizeof rbuf, 0);
        if (got <= 0 && !(got < 0 && would_block(errno))) {
          rc_log_output(RC_LOG_WARNING, "TCP Client: error receiving - will close connection.\n");
          peer_close(c);
          break;
        }
        if (got > 0 && (p->flags & COMM_PORT_IN)) portProcessEvents(p, &c.in, rbuf, (int)got, 0);
      }
      last_written = output_pass(p, [&](const uint8_t *d, int len) {
        // After a failed send the rest of the batch is still taken from the queue and discarded,
        // so nothing is written to a closed descriptor.
        if (c.fd < 0) return;
        if (peer_send(p, c, d, len) < 0) {
          rc_log_output(RC_LOG_WARNING, "TCP Client: error sending - will close connection.\n");
          peer_close(c);
        }
      });
    }
    peer_close(c);
    if (failed || commPortStopped(p)) break;
    // A server that closes the connection is called again after the retry delay too, never at
    // once (one that accepts and closes would otherwise be called thousands of times a second).
    commPortStateSet(p, COMM_STATE_WAITING);
    if (wait_retry(p, p->retry_delay)) break;
  }
  rc_log_output(RC_LOG_WARNING, "TCP Client: shutting down.\n");
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  peer_close(c);
  end_port(p);
  return 0;
}

// Sends each queued sentence as one datagram to the configured address and does not read. The
// inner loop runs until a stop or a send error; after an error the socket is closed and a new one
// is set up.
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
    // Binding with port 0 lets the system pick a free local port.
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
        // Once a send has failed, the remaining events of the batch are discarded, as the socket
        // is about to be replaced.
        if (broken) return;
        // A datagram that would block is dropped without a retry, and the socket stays in use.
        if (sendto(s, d, len, MSG_NOSIGNAL, (struct sockaddr *)&to, sizeof to) < 0 && !would_block(errno)) {
          rc_log_output(RC_LOG_WARNING, "UDP Client: error sending - will close connection.\n");
          broken = true;
        }
      });
    }
    close(s);
    // Reaching this line without an error means that the port was stopped.
    if (!broken) break;
  }
  if (failed) commPortStateSet(p, COMM_STATE_FAILED);
  end_port(p);
  return 0;
}
