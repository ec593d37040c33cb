// Fuzz target: NMEA 2000 messages in the Actisense binary framing, as a serial port posts each
// message (the input is a sequence of messages, each after one byte giving its length).
#include "fuzz/nmea_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::NmeaFeed feed;
  size_t at = 0;
  while (at < size) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    feed.event(std::string((const char *)data + at, n), NMEA_EVT_ACTISENSE, 1);
    at += n;
  }
  return 0;
}
