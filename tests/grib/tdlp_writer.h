// A small TDLPACK writer from the record layout, for the reader's tests and the fuzz seeds:
// sections 1, 2 and 4 of one record of complex packing, groups given bit by bit.
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tdlpw {

// Builds one record in memory as a string: Write turns a Rec into whole-byte header fields through
// Be and a packed bit stream through Bits, then joins the sections and adds the length and end
// markers. Bits fills each byte from its high bit down and starts a new zero byte when no bit is
// free, so unused bits at the end stay zero.
struct Bits {
  std::string out;
  int free = 0;
  void put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (free == 0) {
        out.push_back('\0');
        free = 8;
      }
      free--;
      if ((v >> i) & 1) out.back() = (char)(out.back() | (1 << free));
    }
  }
};

// Big-endian, keeping only the low bytes: 50000000 in 4 bytes gives 02 FA F0 80.
inline void Be(std::string &s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// The raw values are written as given, in bits bits each; min is not subtracted from them.
struct Group {
  uint32_t min, bits;
  std::vector<uint32_t> raw;
};

struct Rec {
  int nx = 3, ny = 2;
  int dsf = 1, bsf = 0;           // stored by the sign rule
  int projHr = 6, ttt = 6, projMin = 0;
  uint32_t id4 = 0;
  // Adding 4 writes firstVal and firstDiff, 2 writes missPri and 1 writes missSec.
  int flags = 8;                  // complex packing
  double missPri = 0, missSec = 0;
  int32_t overallMin = 10;
  int32_t firstVal = 0, firstDiff = 0;
  std::vector<Group> groups;
  int groupBitsWidth = 5;         // width of the group-width fields
  std::string text = "TEMPERATURE (DEG F)";
  int proj = 3;
  int32_t count = -1;             // values announced; -1: the groups' sum
};

inline uint8_t SignByte(int v) { return v < 0 ? (uint8_t)(128 - v) : (uint8_t)v; }

// Ten-thousandths of a degree with the sign in the top bit of three bytes: -25 gives 0x83D090.
inline uint32_t Angle(double deg) {
  uint32_t m = (uint32_t)llround(fabs(deg) * 10000);
  return (deg < 0 ? 0x800000u : 0) | m;
}

// Bits needed for v: 10 gives 4, and 0 gives 0, so a zero magnitude takes no bits in the stream.
inline int WidthOf(uint64_t v) {
  int w = 0;
  while (v >> w) w++;
  return w;
}

inline std::string Write(const Rec &r) {
  std::string s1;
  // The section has 39 bytes besides the text, and one byte holds the sum, so the text may have at
  // most 216 characters.
  s1.push_back((char)(39 + r.text.size()));
  s1.push_back(1);
  Be(s1, 2024, 2);
  // The explicit length keeps the final zero byte, which a plain literal would drop.
  s1 += std::string("\x03\x0f\x0c\x00", 4);
  Be(s1, 2024031512, 4);
  Be(s1, 1000008, 4);               // ID1
  Be(s1, 700000000 + 20000, 4);     // ID2
  Be(s1, r.ttt, 4);                 // ID3: ttt
  Be(s1, r.id4, 4);
  Be(s1, r.projHr, 2);
  s1.push_back((char)r.projMin);
  s1.push_back(7);
  s1.push_back(1);
  s1.push_back((char)SignByte(r.dsf));
  s1.push_back((char)SignByte(r.bsf));
  s1 += std::string(3, '\0');
  s1.push_back((char)r.text.size());
  s1 += r.text;
  std::string s2;
  s2.push_back(28);
  s2.push_back((char)r.proj);
  Be(s2, r.nx, 2);
  Be(s2, r.ny, 2);
  Be(s2, Angle(30), 3);
  Be(s2, Angle(100), 3);  // 100 W
  Be(s2, Angle(95), 3);
  Be(s2, 50000000, 4);    // 50 km in mm
  Be(s2, Angle(25), 3);
  s2 += std::string(6, '\0');
  Bits b;
  if (r.flags & 4) {
    b.put(r.firstVal < 0, 1);
    b.put((uint32_t)abs(r.firstVal), 31);
    int w = WidthOf((uint32_t)abs(r.firstDiff));
    b.put(w, 5);
    b.put(r.firstDiff < 0, 1);
    b.put((uint32_t)abs(r.firstDiff), w);
  }
  int w = WidthOf((uint32_t)abs(r.overallMin));
  b.put(w, 5);
  b.put(r.overallMin < 0, 1);
  b.put((uint32_t)abs(r.overallMin), w);
  b.put(r.groups.size(), 16);
  uint32_t maxMin = 0, maxNum = 0;
  for (auto &g : r.groups) {
    maxMin = std::max(maxMin, g.min);
    maxNum = std::max(maxNum, (uint32_t)g.raw.size());
  }
  int wMin = WidthOf(maxMin), wNum = WidthOf(maxNum);
  b.put(wMin, 5);
  b.put(r.groupBitsWidth, 5);
  b.put(wNum, 5);
  // All minima come first, then all widths, then all counts, and only then the values.
  for (auto &g : r.groups) b.put(g.min, wMin);
  for (auto &g : r.groups) b.put(g.bits, r.groupBitsWidth);
  for (auto &g : r.groups) b.put(g.raw.size(), wNum);
  uint32_t total = 0;
  for (auto &g : r.groups) {
    // A group can announce more than 32 bits, yet at most 32 are written for each value.
    for (uint32_t v : g.raw) b.put(v, std::min<int>((int)g.bits, 32));
    total += (uint32_t)g.raw.size();
  }
  std::string s4;
  std::string head;
  head.push_back((char)r.flags);
  Be(head, r.count >= 0 ? (uint32_t)r.count : total, 4);
  if (r.flags & 2) Be(head, (uint32_t)(int32_t)llround(r.missPri * 10000), 4);
  if (r.flags & 1) Be(head, (uint32_t)(int32_t)llround(r.missSec * 10000), 4);
  Be(s4, 3 + head.size() + b.out.size(), 3);
  s4 += head + b.out;
  // 8 covers the marker, the three length bytes and a zero byte; 4 covers the closing 7777.
  size_t len = 8 + s1.size() + s2.size() + s4.size() + 4;
  std::string rec = "TDLP";
  Be(rec, len, 3);
  rec.push_back('\0');
  rec += s1 + s2 + s4 + "7777";
  // Zeros up to a multiple of 8, not counted in the length field: 141 gets three, 144 none.
  rec += std::string(8 * ((len + 7) / 8) - len, '\0');
  rec += "TRLR";
  return rec;
}

}  // namespace tdlpw
