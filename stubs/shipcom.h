// Stand-in for the ship-data exchange: the wake-up the timer step sends.
#ifndef NAUTIVA_STUBS_SHIPCOM_H
#define NAUTIVA_STUBS_SHIPCOM_H

#include <stdint.h>

struct shipcom_st {
  int32_t wakes;  // number of wake-ups received
};

// Wakes the exchange's thread. 0; -1 for null.
int commPortSHCOMSend(shipcom_st *exchange);

#endif
