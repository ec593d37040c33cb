// Files that are not well-formed XML documents, for the importers: each with the line where reading stops.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace nvtest {

struct NonDocument {
  const char *name;
  std::string bytes;
  int line;    // the line of the fault; 0 not checked (random bytes)
  int wpts;    // whole wpt elements before the fault
};

inline std::vector<NonDocument> NonDocuments() {
  std::mt19937 rng(51);
  std::string noise(4096, 0);
  for (char &c : noise) c = (char)(rng() & 0xff);
  const std::string wpt = "<wpt lat=\"54.5\" lon=\"10.25\"><name>Harbour</name></wpt>\n";
  return {
      {"plain text", "Harbours of the coast\nwithout any markup\n", 2, 0},
      {"random bytes", noise, 0, 0},
      {"an empty file", "", 1, 0},
      {"an HTML page", "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\">\n<title>Ports</title>\n</head>\n"
                       "<body><p>one<br></p></body>\n</html>\n", 5, 0},
      {"text before the root", "exported by hand\n<gpx version=\"1.1\">\n" + wpt + "</gpx>\n", 1, 0},
      {"text then an open root", "hello there\n<gpx", 1, 0},
      {"a root never closed", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n" + wpt, 3, 1},
      {"a BOM then garbage", "\xEF\xBB\xBFgarbage \x01\x02 and more\n", 1, 0},
      {"text after the root", "<gpx version=\"1.1\">\n" + wpt + "</gpx>\ntrailing words\n", 4, 1},
      {"a second root", "<gpx version=\"1.1\">\n" + wpt + "</gpx>\n<gpx version=\"1.1\">\n" + wpt + "</gpx>\n", 4, 1},
  };
}

}  // namespace nvtest
