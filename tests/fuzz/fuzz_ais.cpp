// Fuzz target: AIS sentences from two ports (a line starting with 2 comes from the second), line by line as the NMEA loop reads them.
#include "fuzz/nmea_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::NmeaFeed feed;
  feed.lines(data, size, true);
  return 0;
}
