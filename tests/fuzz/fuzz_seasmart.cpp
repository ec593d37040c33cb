// Fuzz target: NMEA 2000 messages in SeaSmart PCDIN sentences, line by line as the NMEA loop reads them.
#include "fuzz/nmea_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::NmeaFeed feed;
  feed.lines(data, size, false);
  return 0;
}
