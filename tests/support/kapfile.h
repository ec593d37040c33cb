// A small north-up Mercator BSB/KAP chart written by the format's rules, for tests and benchmarks.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace nvtest {

// A row number in 7-bit groups, most significant first, bit 7 set on all but the last.
inline std::string KapEncodeNumber(unsigned n) {
  std::vector<unsigned char> g{(unsigned char)(n & 0x7f)};
  for (n >>= 7; n; n >>= 7) g.push_back((unsigned char)(n & 0x7f));
  std::string out;
  for (size_t i = g.size(); i-- > 0;) out += (char)(g[i] | (i ? 0x80 : 0));
  return out;
}

// One run of length pixels of colour index at the given bit depth.
inline std::string KapEncodeRun(int index, int length, int depth) {
  int shift = 7 - depth;
  unsigned v = (unsigned)length - 1;
  int k = 0;
  while (v >> (shift + 7 * k)) k++;
  std::string out;
  out += (char)((index << shift) | (v >> (7 * k)) | (k ? 0x80 : 0));
  for (int j = k - 1; j >= 0; j--) out += (char)(((v >> (7 * j)) & 0x7f) | (j ? 0x80 : 0));
  return out;
}

// The bytes of a w x h depth-3 chart named name covering the box in degrees, at 1:scale, with
// a four-corner PLY. striped = false: every pixel colour 1; true: rows alternate colours 1 and 2.
inline std::string MercatorKap(const char *name, double west, double south, double east, double north,
                               int scale, int w = 32, int h = 32, bool striped = false) {
  const int depth = 3;
  char buf[256];
  std::string text = "! test chart\r\nVER/3.0\r\n";
  snprintf(buf, sizeof buf, "BSB/NA=%s,NU=1,RA=%d,%d,DU=254\r\n", name, w, h);
  text += buf;
  snprintf(buf, sizeof buf, "KNP/SC=%d,GD=WGS84,PR=MERCATOR,PP=%.4f,PI=UNKNOWN,SP=UNKNOWN\r\n", scale,
           (south + north) / 2);
  text += buf;
  text += "    SK=0.0,TA=90.0,UN=METERS,SD=MLLW\r\n";
  const double corner[4][4] = {{0, 0, north, west}, {(double)w, 0, north, east}, {(double)w, (double)h, south, east},
                               {0, (double)h, south, west}};
  for (int i = 0; i < 4; i++) {
    snprintf(buf, sizeof buf, "REF/%d,%d,%d,%.10f,%.10f\r\n", i + 1, (int)corner[i][0], (int)corner[i][1],
             corner[i][2], corner[i][3]);
    text += buf;
  }
  const double ply[4][2] = {{south, west}, {north, west}, {north, east}, {south, east}};
  for (int i = 0; i < 4; i++) {
    snprintf(buf, sizeof buf, "PLY/%d,%.10f,%.10f\r\n", i + 1, ply[i][0], ply[i][1]);
    text += buf;
  }
  text += "RGB/1,255,255,255\r\nRGB/2,0,0,0\r\n";
  snprintf(buf, sizeof buf, "IFM/%d\r\n", depth);
  text += buf;
  std::string body = text;
  body += (char)0x1a;
  body += (char)0x00;
  body += (char)depth;
  std::vector<uint32_t> offsets;
  for (int y = 0; y < h; y++) {
    offsets.push_back((uint32_t)body.size());
    body += KapEncodeNumber((unsigned)y + 1) + KapEncodeRun(striped ? 1 + (y & 1) : 1, w, depth);
    body += (char)0;
  }
  uint32_t index_at = (uint32_t)body.size();
  auto be32 = [&body](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) body += (char)((v >> s) & 0xff);
  };
  for (uint32_t o : offsets) be32(o);
  be32(index_at);
  return body;
}

}  // namespace nvtest
