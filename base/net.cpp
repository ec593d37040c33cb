// Network set-up, IPv4 address text, interface listing and the cached host-name resolver.
#include "base/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>

#include "base/misc.h"
#include "base/rc.h"
#include "base/thr.h"

// The cache state. It is shared by reference between the module and the resolver thread, so
// that a thread still inside a slow system lookup when net_cleanup gives up on it keeps its
// state alive and frees it itself when it returns; callers of net_host2ip hold a reference
// while they wait.
struct host_cache_st {
  host_entry_st *resolved;
  host_entry_st *pending;
  pthread_mutex_t mutex;  // guards both lists and every entry on them
  thr_event_st resolved_ev;
  thr_event_st work_ev;
  thr_event_st exited_ev;
  pthread_t thread;
  int threaded;  // the resolver thread was started
  std::atomic<int> stop;
  std::atomic<int> refs;
};

static host_cache_st *__host_cache;
static unsigned __host_cache_flags;  // bit 0 initialised, bit 1 resolver thread runs
static pthread_mutex_t int_cache_ptr_lock = PTHREAD_MUTEX_INITIALIZER;
static net_up_fn __net_up_callback;

static void int_entry_free(host_entry_st *e) {
  if (!e) return;
  free(e->addrs);
  free(e);
}

static void int_cache_release(host_cache_st *hc) {
  if (!hc || hc->refs.fetch_sub(1) != 1) return;
  for (host_entry_st *e = hc->resolved, *n; e; e = n) {
    n = e->next;
    int_entry_free(e);
  }
  for (host_entry_st *e = hc->pending, *n; e; e = n) {
    n = e->pnext;
    int_entry_free(e);
  }
  pthread_mutex_destroy(&hc->mutex);
  thr_event_destroy(&hc->resolved_ev);
  thr_event_destroy(&hc->work_ev);
  thr_event_destroy(&hc->exited_ev);
  delete hc;
}

static host_cache_st *int_cache_acquire(void) {
  pthread_mutex_lock(&int_cache_ptr_lock);
  host_cache_st *hc = (__host_cache_flags & 1) ? __host_cache : nullptr;
  if (hc) hc->refs.fetch_add(1);
  pthread_mutex_unlock(&int_cache_ptr_lock);
  return hc;
}

// List links: each entry is on one list at a time, linked through next/pprev (resolved) or
// pnext/ppprev (pending).
static void int_resolved_push(host_cache_st *hc, host_entry_st *e) {
  e->next = hc->resolved;
  if (e->next) e->next->pprev = &e->next;
  hc->resolved = e;
  e->pprev = &hc->resolved;
}

static void int_resolved_unlink(host_entry_st *e) {
  *e->pprev = e->next;
  if (e->next) e->next->pprev = e->pprev;
  e->next = nullptr;
  e->pprev = nullptr;
}

static void int_pending_push(host_cache_st *hc, host_entry_st *e) {
  e->pnext = hc->pending;
  if (e->pnext) e->pnext->ppprev = &e->pnext;
  hc->pending = e;
  e->ppprev = &hc->pending;
}

static void int_pending_unlink(host_entry_st *e) {
  *e->ppprev = e->pnext;
  if (e->pnext) e->pnext->ppprev = e->ppprev;
  e->pnext = nullptr;
  e->ppprev = nullptr;
}

// The system's blocking lookup (getaddrinfo, thread-safe). Returns the number of IPv4
// addresses in a heap array *out, 0 when there are none (or no memory).
static int int_lookup(const char *name, uint32_t **out) {
  *out = nullptr;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
  int n = 0;
  for (struct addrinfo *a = res; a; a = a->ai_next)
    if (a->ai_family == AF_INET && a->ai_addr) n++;
  uint32_t *addrs = n ? (uint32_t *)malloc(sizeof(uint32_t) * (size_t)n) : nullptr;
  int k = 0;
  if (addrs)
    for (struct addrinfo *a = res; a; a = a->ai_next)
      if (a->ai_family == AF_INET && a->ai_addr)
        addrs[k++] = ((struct sockaddr_in *)a->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  *out = addrs;
  return k;
}

int net_init(void) {
  signal(SIGPIPE, SIG_IGN);
  setlocale(LC_NUMERIC, "C");
  pthread_mutex_lock(&int_cache_ptr_lock);
  if (__host_cache_flags & 1) {
    pthread_mutex_unlock(&int_cache_ptr_lock);
    return 0;
  }
  srand((unsigned)time(nullptr));
  host_cache_st *hc = new host_cache_st();
  hc->resolved = nullptr;
  hc->pending = nullptr;
  hc->threaded = 0;
  hc->stop = 0;
  hc->refs = 1;
  pthread_mutex_init(&hc->mutex, nullptr);
  thr_event_init(&hc->resolved_ev);
  thr_event_init(&hc->work_ev);
  thr_event_init(&hc->exited_ev);
  __host_cache = hc;
  __host_cache_flags = 1;
  hc->refs.fetch_add(1);  // the thread's reference
  hc->threaded = 1;
  if (thr_create(&hc->thread, net_host_bgrun, hc) == 0) {
    __host_cache_flags |= 2;
  } else {
    hc->threaded = 0;
    hc->refs.fetch_sub(1);
  }
  pthread_mutex_unlock(&int_cache_ptr_lock);
  return 0;
}

int net_cleanup(void) {
  pthread_mutex_lock(&int_cache_ptr_lock);
  if (!(__host_cache_flags & 1)) {
    pthread_mutex_unlock(&int_cache_ptr_lock);
    return RC_BAD_ARGUMENT;
  }
  host_cache_st *hc = __host_cache;
  unsigned flags = __host_cache_flags;
  __host_cache = nullptr;
  __host_cache_flags = 0;
  pthread_mutex_unlock(&int_cache_ptr_lock);
  hc->stop = 1;
  if (flags & 2) {
    thr_event_set(&hc->work_ev);
    thr_event_timedwait_ms(&hc->exited_ev, 2000);
    thr_destroy(&hc->thread);
  }
  int_cache_release(hc);
  return 0;
}

void *net_host_bgrun(void *arg) {
  host_cache_st *hc = (host_cache_st *)arg;
  while (!hc->stop) {
    thr_event_wait(&hc->work_ev);
    if (hc->stop) break;
    for (;;) {
      pthread_mutex_lock(&hc->mutex);
      host_entry_st *e = hc->pending;
      pthread_mutex_unlock(&hc->mutex);
      if (!e) break;
      // The entry stays linked in the pending list while it is resolved, so nobody frees it.
      uint32_t *addrs = nullptr;
      int n = int_lookup(e->name, &addrs);
      pthread_mutex_lock(&hc->mutex);
      if (n > 0) {
        free(e->addrs);
        e->addrs = addrs;
        e->naddrs = n;
        e->pos = 0;
      } else {
        e->flags |= HOST_ENTRY_FAILED;
      }
      int_pending_unlink(e);
      int_resolved_push(hc, e);
      pthread_mutex_unlock(&hc->mutex);
      thr_event_set(&hc->resolved_ev);
      if (hc->stop) break;
    }
  }
  thr_event_set(&hc->exited_ev);
  int_cache_release(hc);
  return nullptr;
}

enum { kLookNotFound = 0, kLookFound = 1 };

// Looks the name up in the resolved list (under the mutex). Found and failed: the entry is
// freed and *addr := 0; found and resolved: the round-robin position advances.
static int int_cache_lookup(host_cache_st *hc, const char *name, uint32_t *addr) {
  int r = kLookNotFound;
  pthread_mutex_lock(&hc->mutex);
  for (host_entry_st *e = hc->resolved; e; e = e->next) {
    if (strcasecmp(e->name, name) != 0) continue;
    if ((e->flags & HOST_ENTRY_FAILED) || e->naddrs <= 0) {
      int_resolved_unlink(e);
      int_entry_free(e);
      *addr = 0;
    } else {
      e->pos = (e->pos + 1) % e->naddrs;
      *addr = e->addrs[e->pos];
    }
    r = kLookFound;
    break;
  }
  pthread_mutex_unlock(&hc->mutex);
  return r;
}

uint32_t net_host2ip(const char *host, net_cancel_fn cancel, void *arg) {
  if (!host || !*host) return 0;
  char name[256];
  snprintf(name, sizeof name, "%s", host);
  misc_chomp(name, 1);
  if (!name[0]) return 0;
  uint32_t fallback = inet_addr(name);
  if (fallback != 0 && fallback != INADDR_NONE) return fallback;

  host_cache_st *hc = int_cache_acquire();
  if (!hc) {
    // Not initialised: resolve directly, nothing is cached.
    uint32_t *addrs = nullptr;
    int n = int_lookup(name, &addrs);
    uint32_t a = n > 0 ? addrs[0] : 0;
    free(addrs);
    return a;
  }
  uint32_t addr = 0;
  if (cancel && (hc->stop || cancel(arg))) {
    int_cache_release(hc);
    return fallback;
  }
  if (int_cache_lookup(hc, name, &addr) == kLookFound) {
    int_cache_release(hc);
    return addr;
  }
  if (!hc->threaded) {
    uint32_t *addrs = nullptr;
    int n = int_lookup(name, &addrs);
    if (n <= 0) {
      int_cache_release(hc);
      return 0;
    }
    addr = addrs[0];
    host_entry_st *e = (host_entry_st *)calloc(1, sizeof *e);
    if (e) {
      snprintf(e->name, sizeof e->name, "%s", name);
      e->addrs = addrs;
      e->naddrs = n;
      pthread_mutex_lock(&hc->mutex);
      int_resolved_push(hc, e);
      pthread_mutex_unlock(&hc->mutex);
    } else {
      free(addrs);
    }
    int_cache_release(hc);
    return addr;
  }
  host_entry_st *e = (host_entry_st *)calloc(1, sizeof *e);
  if (!e) {
    int_cache_release(hc);
    return fallback;
  }
  snprintf(e->name, sizeof e->name, "%s", name);
  pthread_mutex_lock(&hc->mutex);
  int_pending_push(hc, e);
  pthread_mutex_unlock(&hc->mutex);
  thr_event_set(&hc->work_ev);
  // Several callers may wait at once and the resolved event wakes only one of them, so every
  // waiter looks at the cache at least every 100 ms.
  for (;;) {
    if (hc->stop || (cancel && cancel(arg))) break;
    thr_event_timedwait_ms(&hc->resolved_ev, 100);
    if (hc->stop) break;
    if (int_cache_lookup(hc, name, &addr) == kLookFound) {
      int_cache_release(hc);
      return addr;
    }
  }
  int_cache_release(hc);
  return fallback;
}

char *net_ip_addr2str(uint32_t addr, char *buf) {
  if (!buf) return nullptr;
  const unsigned char *p = (const unsigned char *)&addr;
  snprintf(buf, 16, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
  return buf;
}

int net_ip_str2addr(const char *text, uint32_t *addr) {
  if (!text || !addr) return RC_BAD_ARGUMENT;
  if (strcasecmp(text, "255.255.255.255") == 0) {
    *addr = INADDR_NONE;
    return 0;
  }
  uint32_t a = inet_addr(text);
  if (a == INADDR_NONE) return RC_MALFORMED;
  *addr = a;
  return 0;
}

int net_iflist(net_if_st **list, int *count) {
  if (!list) return RC_BAD_ARGUMENT;
  struct ifaddrs *ifs = nullptr;
  if (getifaddrs(&ifs) != 0) return RC_BAD_ARGUMENT;
  net_if_st *arr = nullptr;
  int n = 0;
  for (struct ifaddrs *i = ifs; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    net_if_st *grown = (net_if_st *)realloc(arr, sizeof(net_if_st) * (size_t)(n + 1));
    if (!grown) {
      free(arr);
      freeifaddrs(ifs);
      return RC_NO_MEMORY;
    }
    arr = grown;
    net_if_st *e = &arr[n++];
    memset(e, 0, sizeof *e);
    e->flags = 1;
    snprintf(e->name, sizeof e->name, "%s", i->ifa_name ? i->ifa_name : "");
    e->addr = ((struct sockaddr_in *)i->ifa_addr)->sin_addr.s_addr;
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
      e->netmask = ((struct sockaddr_in *)i->ifa_netmask)->sin_addr.s_addr;
    if (i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
      e->broadaddr = ((struct sockaddr_in *)i->ifa_broadaddr)->sin_addr.s_addr;
  }
  freeifaddrs(ifs);
  *list = arr;
  if (count) *count = n;
  return 0;
}

int net_iflist_free(net_if_st **list) {
  if (!list) return RC_BAD_ARGUMENT;
  free(*list);
  *list = nullptr;
  return 0;
}

int net_set_upcallback(net_up_fn fn) {
  __net_up_callback = fn;
  return 0;
}

int net_run_upcallback(mcom_conn_st *conn) {
  net_up_fn fn = __net_up_callback;
  return fn ? fn(conn) : 0;
}
