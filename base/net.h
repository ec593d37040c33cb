// Network set-up, IPv4 address text, interface listing and the cached host-name resolver.
#pragma once

#include <stdint.h>

struct mcom_conn_st;

// One resolved or pending host name. Addresses are IPv4 in network byte order.
struct host_entry_st {
  char name[256];           // compared ignoring case
  unsigned flags;           // bit 0: the lookup failed
  uint32_t *addrs;          // in the order the system returned them
  int naddrs;
  int pos;                  // index of the address returned last
  host_entry_st *next;      // resolved list
  host_entry_st **pprev;
  host_entry_st *pnext;     // pending list
  host_entry_st **ppprev;
};

#define HOST_ENTRY_FAILED 0x1

// One IPv4 interface address.
struct net_if_st {
  unsigned flags;           // bit 0 set in every entry
  char name[32];
  uint32_t addr;            // network byte order, 0 when the listing gives none
  uint32_t netmask;
  uint32_t broadaddr;       // broadcast or point-to-point destination
};

typedef int (*net_cancel_fn)(void *arg);
typedef int (*net_up_fn)(mcom_conn_st *conn);

// Process-wide set-up: ignores SIGPIPE, sets LC_NUMERIC to "C", seeds rand(), prepares the
// host cache and starts the resolver thread (without it, resolution is direct). Returns 0.
int net_init(void);

// Stops the resolver thread (waits up to 2 s for it) and frees the host cache.
// Returns 0; RC_BAD_ARGUMENT when not initialised. A resolver still inside a system lookup after the
// wait frees what it holds itself when that lookup returns.
int net_cleanup(void);

// Resolves a host name or dotted address to an IPv4 address in network byte order; 0 when
// it cannot be resolved. cancel (may be null) is called about every 100 ms while the
// resolver thread works; a non-zero result ends the wait and the function then returns
// 0xFFFFFFFF (the value inet_addr gave for the name), as it does after net_cleanup's stop.
uint32_t net_host2ip(const char *host, net_cancel_fn cancel, void *arg);

// Body of the resolver thread (argument: the cache state). Returns null.
void *net_host_bgrun(void *arg);

// Writes addr (network order) as dotted decimal into buf (16 bytes). Returns buf; null for
// a null buffer.
char *net_ip_addr2str(uint32_t addr, char *buf);

// Reads dotted text into *addr (network order). 0; RC_MALFORMED for text that is not an address
// (*addr untouched); RC_BAD_ARGUMENT for a null argument. "255.255.255.255" gives the all-ones address.
int net_ip_str2addr(const char *text, uint32_t *addr);

// Lists the IPv4 interface addresses as one heap array (caller frees with net_iflist_free);
// *count (optional) := the number of entries. 0; RC_BAD_ARGUMENT when the system listing fails; RC_NO_MEMORY out
// of memory (nothing returned).
int net_iflist(net_if_st **list, int *count);

// Frees the array of net_iflist and clears *list. 0; RC_BAD_ARGUMENT for null.
int net_iflist_free(net_if_st **list);

// Stores the hook that the connection layer runs before it opens a socket. Returns 0.
int net_set_upcallback(net_up_fn fn);
// Runs the hook; its result, or 0 when none is set.
int net_run_upcallback(mcom_conn_st *conn);
