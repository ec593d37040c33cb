// Stand-in for the ship-data exchange.
#include "stubs/shipcom.h"

int commPortSHCOMSend(shipcom_st *exchange) {
  if (!exchange) return -1;
  __atomic_fetch_add(&exchange->wakes, 1, __ATOMIC_RELAXED);
  return 0;
}
