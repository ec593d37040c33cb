// GRIB2 field unpacking over g2c: section arrays, local data groups, values and bitmap.
#include "grib/g2unpack.h"

extern "C" {
#include <grib2.h>
}
#include <math.h>
#include <string.h>

#include <type_traits>
#include <vector>

#include "grib/degrib2.h"
#include "grib/scan.h"
#include "grib/tendian.h"

#if !defined(G2_JPEG2000_ENABLED) || !defined(G2_PNG_ENABLED)
#error "g2c must be built with JPEG 2000 and PNG decoding"
#endif

namespace {

// Field counter and field count of the message last opened (process-wide: one decode at a time).
int32_t subgNum = -1;
// subgNum is the index, from 0, of the field decoded last. A call of unpk_g2ncep with *inew other
// than 1 moves to the field after it and fails once numfields is reached, so both values must
// belong to the message that is still in the caller's buffer.
int32_t numfields = 1;

// Octet widths of the accepted templates; `rep` trailing entries repeat for each extra group.
struct width_row_st {
  // kind is the section number (3, 4 or 5) and templat the template number within it. In the rows
  // with rep 6, n already counts one repeated group, while the 4.30 row counts only its fixed
  // entries and keeps the group for one band behind them in w.
  int kind, templat, n, rep;
  uint8_t w[36];
};

// The widths give each value's octet offset by summing. For 3.0, which starts at offset 14, the
// first seven entries take 1+1+4+1+4+1+4 = 16 octets, so the eighth value lies at 30, the nxAt
// used in unpk_g2ncep. A wrong width shifts all later values of that template.
const width_row_st kWidths[] = {
    {3, 0, 19, 0, {1, 1, 4, 1, 4, 1, 4, 4, 4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 1}},
    {3, 40, 19, 0, {1, 1, 4, 1, 4, 1, 4, 4, 4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 1}},
    {3, 10, 19, 0, {1, 1, 4, 1, 4, 1, 4, 4, 4, 4, 4, 1, 4, 4, 4, 1, 4, 4, 4}},
    {3, 20, 18, 0, {1, 1, 4, 1, 4, 1, 4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 1, 1}},
    {3, 30, 22, 0, {1, 1, 4, 1, 4, 1, 4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 1, 1, 4, 4, 4, 4}},
    {4, 0, 15, 0, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4}},
    {4, 1, 18, 0, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 1}},
    {4, 2, 17, 0, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1}},
    {4, 5, 22, 0, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 1, 1, 4, 1, 4}},
    {4, 6, 16, 0, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1}},
    {4, 8, 29, 6, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 2, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 4}},
    {4, 9, 36, 6, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 1, 1, 4, 1, 4,
                   2, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 4}},
    {4, 10, 30, 6, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 2, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 4}},
    {4, 11, 32, 6, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 4}},
    {4, 12, 31, 6, {1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 2, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 4}},
    {4, 30, 5, 5, {1, 1, 1, 1, 1, 2, 2, 1, 1, 4}},
    {5, 0, 5, 0, {4, 2, 2, 1, 1}},
    {5, 2, 16, 0, {4, 2, 2, 1, 1, 1, 1, 4, 4, 4, 1, 1, 4, 1, 4, 1}},
    {5, 3, 18, 0, {4, 2, 2, 1, 1, 1, 1, 4, 4, 4, 1, 1, 4, 1, 4, 1, 1, 1}},
    {5, 40, 7, 0, {4, 2, 2, 1, 1, 1, 1}},
    {5, 40000, 7, 0, {4, 2, 2, 1, 1, 1, 1}},
    {5, 41, 5, 0, {4, 2, 2, 1, 1}},
    {5, 40010, 5, 0, {4, 2, 2, 1, 1}},
    {5, 50, 5, 0, {4, 2, 2, 1, 4}},
};

// Data representations whose values g2c unpacks within the bounds unpk_g2check verifies.
bool packingSupported(int drt) {
  return drt == 0 || drt == 2 || drt == 3 || drt == 40 || drt == 41 || drt == 40000 || drt == 40010 || drt == 50;
}

// jer holds two columns of ndjer words laid end to end, codes first and then severities. Entry 5
// with code 500 sets jer[5] to 500, jer[ndjer + 5] to 2 and *kjer to 6, so the entry that failed
// is the last one counted. Entries up to 8 are used, so ndjer must be at least 9.
void setErr(int32_t *jer, int32_t ndjer, int32_t *kjer, int entry, int32_t code) {
  jer[entry] = code;
  jer[ndjer + entry] = 2;
  *kjer = entry + 1;
}

// Writes the n template values of kind/templat at their octets' words from `first`; false when
// the template is unknown or a value would fall outside the array.
bool putTemplate(int kind, int templat, const g2int *vals, g2int n, int32_t *is, int32_t ns, int first) {
  // The limit is the size of the width array below, which unpk_g2widths fills with n entries
  // without knowing its size.
  if (n < 0 || n > 4096) return false;
  uint8_t w[4096];
  if (unpk_g2widths(kind, templat, (int)n, w) != 0) return false;
  int pos = first;
  for (g2int i = 0; i < n; i++) {
    // Each value takes a single word, the one numbered like its first octet, so checking the start
    // of the value is enough. The words for the value's remaining octets are left as they were.
    if (pos >= ns) return false;
    is[pos] = (int32_t)vals[i];
    pos += w[i];
  }
  return true;
}

// Bounded big-endian bit reader over a data section.
struct bits_st {
  // Bits are numbered from the most significant bit of p[0]; at is the next bit to read and nbits
  // the end of the data.
  const uint8_t *p;
  uint64_t nbits, at;
};

bool bitsGet(bits_st *b, unsigned n, uint64_t *v) {
  // A read past the end returns false and leaves both the position and *v untouched. A width of 0
  // succeeds with the value 0.
  if (n > 32 || b->at + n > b->nbits) return false;
  uint64_t r = 0;
  for (unsigned i = 0; i < n; i++, b->at++) r = (r << 1) | ((b->p[b->at >> 3] >> (7 - (b->at & 7))) & 1);
  *v = r;
  return true;
}

// Rounds up to a whole octet: bit 13 becomes 16, and 16 stays 16.
void bitsAlign(bits_st *b) { b->at = (b->at + 7) & ~(uint64_t)7; }

// Complex packing (5.2, 5.3): the group descriptors and values fit the data and the group
// lengths add up to the points with values.
bool complexOk(const uint8_t *s5, uint32_t len5, int drt, uint64_t ndpts, const uint8_t *d, uint64_t dlen,
               const char **why) {
  // Offsets into the section count from 0. The last octet read below is s5[46] for 5.2 and s5[48]
  // for 5.3, hence the lengths 47 and 49.
  if (len5 < (drt == 3 ? 49u : 47u)) {
    *why = "section 5 is shorter than its template";
    return false;
  }
  unsigned nbits = s5[19], wbits = s5[36], lbits = s5[46], wref = s5[35], linc = s5[41];
  uint64_t ng = GRIB_U32(s5 + 31), lref = GRIB_U32(s5 + 37), llast = GRIB_U32(s5 + 42);
  // With no values the group descriptors are not examined at all, which is why complexUnpack also
  // returns before it touches them.
  if (ndpts == 0) return true;
  // Holding ng to ndpts, which fieldOk has already held to GRIB_MAX_POINTS, bounds the loop over
  // the groups, the arrays complexUnpack sizes by ng, and the products of ng and a width of at
  // most 32 bits.
  if (ng == 0 || ng > ndpts || nbits > 32 || wbits > 32 || lbits > 32) {
    *why = "complex packing with impossible group counts or widths";
    return false;
  }
  bits_st b = {d, dlen * 8, 0};
  if (drt == 3) {
    // Order 2 stores two first values and the minimum, order 1 one first value and the minimum.
    // With nb = 2 an order 2 field therefore spends 3 * 2 * 8 = 48 bits before its group
    // references.
    unsigned order = s5[47], nb = s5[48];
    if (order > 2 || nb > 4 || (order > 0 && nb == 0)) {
      *why = "spatial differencing of an unknown order or descriptor width";
      return false;
    }
    // the first value(s) and the minimum, each nb octets (none with order 0 and no octets)
    b.at = (uint64_t)nb * 8 * (order == 2 ? 3 : 2);
    if (b.at > b.nbits) {
      *why = "the data section ends inside the differencing descriptors";
      return false;
    }
  }
  uint64_t refAt = b.at;
  // Group references, widths and lengths follow one another as three packed lists, each padded to
  // a whole octet. Three references of 5 bits end at bit 15, so the widths begin at bit 16.
  // complexUnpack walks the same layout and has to stay in step with these lines.
  b.at += ng * nbits;
  bitsAlign(&b);
  uint64_t widthAt = b.at;
  b.at += ng * wbits;
  bitsAlign(&b);
  uint64_t lenAt = b.at;
  b.at += ng * lbits;
  bitsAlign(&b);
  uint64_t valuesAt = b.at;
  (void)refAt;
  if (valuesAt > b.nbits) {
    *why = "the data section ends inside the group descriptors";
    return false;
  }
  // Two readers run side by side over the widths and the lengths, so each group can be judged
  // without storing either list.
  bits_st bw = {d, dlen * 8, widthAt}, bl = {d, dlen * 8, lenAt};
  uint64_t total = 0, need = 0;
  for (uint64_t j = 0; j < ng; j++) {
    uint64_t w = 0, l = 0;
    if (wbits && !bitsGet(&bw, wbits, &w)) return false;
    if (lbits && !bitsGet(&bl, lbits, &l)) return false;
    w += wref;
    // The last group takes its length from section 5 and ignores its packed entry, though that
    // entry still occupies lbits. For the others, a packed 3 with increment 2 and reference 10
    // means 3 * 2 + 10 = 16 values.
    l = j + 1 == ng ? llast : l * linc + lref;
    if (w > 32) {
      *why = "complex packing with a group width over 32 bits";
      return false;
    }
    total += l;
    // Stopping as soon as the sum passes ndpts keeps total and need far from overflow on absurd
    // lengths. The comparison after the loop then refuses the field.
    if (total > ndpts) break;
    need += w * l;
  }
  if (total != ndpts) {
    *why = "the group lengths do not add up to the number of values";
    return false;
  }
  if (valuesAt + need > b.nbits) {
    *why = "the data section is shorter than its groups of values";
    return false;
  }
  return true;
}

// One field's data section against its grid, representation and bitmap.
bool fieldOk(const uint8_t *s3, uint32_t len3, const uint8_t *s5, uint32_t len5, const uint8_t *s6, uint32_t len6,
             uint64_t prevBitmapOnes, const uint8_t *s7, uint32_t len7, const char **why) {
  if (!s3 || !s5 || !s6 || len3 < 14 || len5 < 11 || len6 < 6) {
    *why = "a data section without its grid, representation or bitmap section";
    return false;
  }
  // The grid's point count and the number of packed values are separate figures; they differ when
  // a bitmap leaves points out.
  uint64_t npts = GRIB_U32(s3 + 6), ndpts = GRIB_U32(s5 + 5);
  int drt = (int)GRIB_U16(s5 + 9);
  if (npts > GRIB_MAX_POINTS) {
    *why = "a grid of more points than the decoder accepts";
    return false;
  }
  if (ndpts > npts) {
    *why = "more values than grid points";
    return false;
  }
  // Indicator 0 means the bitmap follows in this section, 254 repeats the one given earlier in the
  // message, and 255 means there is none.
  int ind = s6[5];
  if (ind == 0) {
    // One bit per grid point, rounded up to whole octets: 10 points need 2 octets after the six of
    // the header.
    if ((uint64_t)len6 - 6 < (npts + 7) / 8) {
      *why = "a bitmap shorter than the grid";
      return false;
    }
    uint64_t ones = 0;
    for (uint64_t i = 0; i < npts; i++) ones += (s6[6 + (i >> 3)] >> (7 - (i & 7))) & 1;
    // Expansion takes one packed value for each set bit, so the two counts must agree or the
    // values would run out early or be left over.
    if (ones != ndpts) {
      *why = "the bitmap does not mark as many points as there are values";
      return false;
    }
  } else if (ind == 254) {
    // Before any bitmap has been seen the count is UINT64_MAX, which no 32-bit ndpts can equal, so
    // a reference to a missing bitmap fails here too.
    if (prevBitmapOnes != ndpts) {
      *why = "no earlier bitmap that marks as many points as there are values";
      return false;
    }
  } else if (ind == 255) {
    if (ndpts != npts) {
      *why = "fewer values than grid points without a bitmap";
      return false;
    }
  } else {
    *why = "a predefined bitmap";
    return false;
  }
  if (!packingSupported(drt)) return true;  // refused by name before anything is unpacked
  const uint8_t *d = s7 + 5;
  uint64_t dlen = len7 - 5;
  unsigned nbits = len5 > 19 ? s5[19] : 0;
  if (drt != 2 && drt != 3 && len5 < 21) {
    *why = "section 5 is shorter than its template";
    return false;
  }
  switch (drt) {
    case 0:
    case 50:
      // 1000 values of 12 bits need 1500 octets. With 0 bits the field is constant and needs no
      // data, so the test passes for an empty section.
      if (nbits > 32 || ndpts * nbits > dlen * 8) {
        *why = "the data section is shorter than its points and bits";
        return false;
      }
      return true;
    case 2:
    case 3: return complexOk(s5, len5, drt, ndpts, d, dlen, why);
    case 40:
    case 40000:
      if (nbits == 0 || ndpts == 0) return true;
      if (nbits > 32 || dlen < 24 || d[0] != 0xFF || d[1] != 0x4F || d[2] != 0xFF || d[3] != 0x51) {
        *why = "a JPEG 2000 field without its image header";
        return false;
      }
      // The image size in the header is its extent less its origin offset on each axis. The
      // decoder produces as many samples as the image has, so the product must match the number of
      // values the field announces.
      if ((uint64_t)(GRIB_U32(d + 8) - GRIB_U32(d + 16)) * (GRIB_U32(d + 12) - GRIB_U32(d + 20)) != ndpts) {
        *why = "a JPEG 2000 image of another size than the field";
        return false;
      }
      return true;
    default: {  // PNG
      if (nbits == 0 || ndpts == 0) return true;
      static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      if (nbits > 32 || dlen < 26 || memcmp(d, sig, 8) != 0 || memcmp(d + 12, "IHDR", 4) != 0) {
        *why = "a PNG field without its image header";
        return false;
      }
      uint64_t w = GRIB_U32(d + 16), h = GRIB_U32(d + 20);
      unsigned depth = d[24], colour = d[25];
      // Samples per pixel by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGB with alpha, and
      // the rest have one. An 8-bit RGB image thus carries 24-bit values.
      unsigned chans = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
      // A pixel wider than the stated bits per value is accepted, since unpk_g2ncep gives g2c the
      // real depth; a narrower one could not hold the value.
      if (w * h != ndpts || depth * chans > 32 || depth * chans < nbits || GRIB_U32(d + 8) != 13) {
        *why = "a PNG image of another size or depth than the field";
        return false;
      }
      // g2c hands libpng the bytes without their length: every chunk up to the end chunk must
      // lie inside the data section
      uint64_t at = 8;
      for (;;) {
        // Around its data a chunk has 12 octets: length, type and checksum. Testing at + 12 first
        // keeps the subtraction from wrapping, and since at grows by at least 12 each round, the
        // loop ends even without an end chunk.
        if (at + 12 > dlen || GRIB_U32(d + at) > dlen - at - 12) {
          *why = "a PNG chunk that runs past the data section";
          return false;
        }
        bool end = memcmp(d + at + 4, "IEND", 4) == 0;
        at += 12 + (uint64_t)GRIB_U32(d + at);
        if (end) return true;
      }
    }
  }
}

// Scratch values of the own unpacking (the unpacker is not reentrant anyway).
float *scratch = nullptr;
// Capacity in floats. The buffer is kept from one field to the next and only grows, and each
// unpacking overwrites the last, so values must be copied out of scratch before another field is
// decoded.
size_t scratchCap = 0;

// Simple packing (5.0) into scratch: n grid points (with the bitmap bytes `bits`, points left out
// are 0 as g2c gives them) or n values; the value is (R + X * 2^E) * 10^-D, and R alone for a
// constant field. false when memory runs out. The data lies inside the message, which is
// followed by padding, as unpk_g2check made sure.
// rowBase/rowStep (when given, no bitmap): value k of row r of nx goes to
// out[rowBase[r] + k * rowStep[r]] instead of scratch[r * nx + k].
bool simpleUnpack(const uint8_t *s5, const uint8_t *s7, uint32_t len7, const uint8_t *bits, g2int n,
                  float *out = nullptr, const int64_t *rowBase = nullptr, const int64_t *rowStep = nullptr,
                  int64_t nx = 0) {
  // The new pointer is tested before it replaces scratch, so a failed growth leaves the old block
  // and its capacity valid.
  if (!out && (size_t)n > scratchCap) {
    float *p = (float *)realloc(scratch, (size_t)n * sizeof(float));
    if (!p) return false;
    scratch = p;
    scratchCap = (size_t)n;
  }
  uint32_t rb = GRIB_U32(s5 + 11);
  float ref;
  memcpy(&ref, &rb, 4);
  // The scale factors are sign and magnitude rather than two's complement: 0x8002 is -2.
  auto sm16 = [](const uint8_t *q) { int v = (int)(GRIB_U16(q) & 0x7FFF); return (q[0] & 0x80) ? -v : v; };
  const int E = sm16(s5 + 15), D = sm16(s5 + 17);
  const unsigned nbits = s5[19];
  // With R = 2731, E = 0 and D = 1, a packed 5 becomes (2731 + 5) * 0.1 = 273.6. The sum is done
  // in double and rounded to float once, at the end.
  const double bscale = ldexp(1.0, E), dscale = pow(10.0, -D), dref = ref;
  const uint8_t *d = s7 + 5;
  const uint64_t avail = (uint64_t)(len7 - 5) * 8;
  uint64_t at = 0;
  if (!bits) {
    // A constant field goes to scratch even when out is given, and scratch is not grown in that
    // case. A caller that passes out must therefore have more than 0 bits per value, as
    // unpk_g2ncep makes sure.
    if (nbits == 0) {
      for (g2int i = 0; i < n; i++) scratch[i] = ref;
      return true;
    }
    if ((uint64_t)n * nbits > avail) return false;
    auto value = [&](uint64_t bit) {
      // eight bytes from the value's first byte hold it whole (nbits <= 32)
      const uint8_t *q = d + (bit >> 3);
      uint64_t w;
      memcpy(&w, q, 8);
      w = __builtin_bswap64(w);
      // The left shift drops the bits before the value and the right shift those after it. A
      // 12-bit value at bit 20 is loaded from octet 2, shifted left by 4 and right by 52. Zero
      // bits would shift by 64, which is undefined, so constant fields must be handled before
      // this.
      uint64_t x = (w << (bit & 7)) >> (64 - nbits);
      return (float)(((double)x * bscale + dref) * dscale);
    };
    // a run of cnt values from bit `from` into consecutive floats; whole octets need no shifts
    // and vectorise
    auto run = [&](uint64_t from, int64_t cnt, float *__restrict o) {
      const uint8_t *__restrict q = d + (from >> 3);
      if (nbits == 8 && !(from & 7)) {
        for (int64_t i = 0; i < cnt; i++) o[i] = (float)(((double)q[i] * bscale + dref) * dscale);
      } else if (nbits == 16 && !(from & 7)) {
        for (int64_t i = 0; i < cnt; i++) {
          const unsigned x = ((unsigned)q[2 * i] << 8) | q[2 * i + 1];
          o[i] = (float)(((double)x * bscale + dref) * dscale);
        }
      } else {
        for (int64_t i = 0; i < cnt; i++, from += nbits) o[i] = value(from);
      }
    };
    if (out) {
      // Rows follow each other without padding. With 101 columns of 12 bits, row 1 starts at bit
      // 1212, in the middle of an octet, which is why run looks at the bit offset before it takes
      // its whole-octet loops.
      for (int64_t r = 0; r * nx < n; r++, at += (uint64_t)nx * nbits) {
        float *o = out + rowBase[r];
        const int64_t st = rowStep[r];
        if (st == 1) {
          run(at, nx, o);
          continue;
        }
        // A step of -1 writes a row that was scanned backwards, with rowBase naming the grid
        // position of the first scanned point, at the right-hand end of the row.
        uint64_t b = at;
        for (int64_t k = 0; k < nx; k++, b += nbits) o[k * st] = value(b);
      }
      return true;
    }
    run(0, n, scratch);
    return true;
  }
  // Here i counts grid points while at moves only for points that are present, so the position of
  // a value cannot be worked out from i and the points have to be taken in order.
  for (g2int i = 0; i < n; i++) {
    if (!((bits[i >> 3] >> (7 - (i & 7))) & 1)) {
      scratch[i] = 0;
      continue;
    }
    if (nbits == 0) {
      scratch[i] = ref;
      continue;
    }
    if (at + nbits > avail) return false;
    const uint8_t *q = d + (at >> 3);
    uint64_t w;
      memcpy(&w, q, 8);
      w = __builtin_bswap64(w);
    uint64_t x = (w << (at & 7)) >> (64 - nbits);
    at += nbits;
    scratch[i] = (float)(((double)x * bscale + dref) * dscale);
  }
  return true;
}

// Complex packing (5.2, and 5.3 of order 1 or 2) without missing value management into scratch,
// as simpleUnpack places values: groups of values of their own width above their own reference,
// then the spatial differences summed back. complexOk has checked the descriptors, widths and
// lengths against the data section. false when memory runs out.
bool complexUnpack(const uint8_t *s5, int drt, const uint8_t *s7, const uint8_t *bits, g2int n) {
  if ((size_t)n > scratchCap) {
    float *p = (float *)realloc(scratch, (size_t)n * sizeof(float));
    if (!p) return false;
    scratch = p;
    scratchCap = (size_t)n;
  }
  // The vectors are static so that their memory is reused by later fields. With the shared scratch
  // buffer, this allows only one decode at a time.
  static std::vector<float> vals;
  static std::vector<uint32_t> gref, gw, gl;
  const uint64_t nd = GRIB_U32(s5 + 5), ng = GRIB_U32(s5 + 31);
  if (nd == 0) {  // no values, and the group descriptors unchecked
    for (g2int i = 0; i < n; i++) scratch[i] = 0;
    return true;
  }
  uint32_t rb = GRIB_U32(s5 + 11);
  float ref;
  memcpy(&ref, &rb, 4);
  auto sm16 = [](const uint8_t *q) { int v = (int)(GRIB_U16(q) & 0x7FFF); return (q[0] & 0x80) ? -v : v; };
  const double bscale = ldexp(1.0, sm16(s5 + 15)), dscale = pow(10.0, -sm16(s5 + 17)), dref = ref;
  const unsigned nbits = s5[19], wbits = s5[36], lbits = s5[46], wref = s5[35], linc = s5[41];
  const uint64_t lref = GRIB_U32(s5 + 37), llast = GRIB_U32(s5 + 42);
  const uint8_t *d = s7 + 5;
  // Each read loads eight bytes, which may reach past the last value, so the message must be
  // followed by padding. A width of 0 is answered without a load, because a shift by 64 is
  // undefined; complexOk holds group widths to 32.
  auto get = [d](uint64_t bit, unsigned w) -> uint64_t {
    if (!w) return 0;
    uint64_t x;
    memcpy(&x, d + (bit >> 3), 8);
    return (__builtin_bswap64(x) << (bit & 7)) >> (64 - w);
  };
  uint64_t at = 0;
  unsigned order = 0;
  // Negative differences are kept as two's complement patterns in unsigned words, so sums wrap
  // instead of overflowing; the cast to int64_t in the loop brings the sign back.
  uint64_t first[2] = {0, 0}, minsd = 0;
  if (drt == 3) {
    order = s5[47];
    const unsigned nb = s5[48];
    // With nb = 2 the octets 80 05 give -5. The shift needs nb of at least 1, which the caller's
    // test for its own complex unpacking guarantees.
    auto sm = [&](uint64_t bit) {  // a signed value of nb octets, sign in its top bit
      uint64_t v = 0;
      for (unsigned i = 0; i < nb; i++) v = (v << 8) | d[(bit >> 3) + i];
      const uint64_t top = (uint64_t)1 << (nb * 8 - 1);
      return (v & top) ? (uint64_t)0 - (v & (top - 1)) : v;
    };
    for (unsigned i = 0; i < order; i++, at += nb * 8) first[i] = sm(at);
    minsd = sm(at);
    at += nb * 8;
  }
  try {
    // The compact row of values is needed only with a bitmap; otherwise the values go straight
    // into scratch.
    if (bits) vals.resize(nd);
    gref.resize(ng);
    gw.resize(ng);
    gl.resize(ng);
  } catch (...) {
    return false;
  }
  auto align = [&]() { at = (at + 7) & ~(uint64_t)7; };
  for (uint64_t j = 0; j < ng; j++, at += nbits) gref[j] = (uint32_t)get(at, nbits);
  align();
  // Widths are stored above a common reference. A group may have width 0, and then all its values
  // equal the group reference and take no data bits.
  for (uint64_t j = 0; j < ng; j++, at += wbits) gw[j] = (uint32_t)get(at, wbits) + wref;
  align();
  for (uint64_t j = 0; j < ng; j++, at += lbits)
    gl[j] = (uint32_t)(j + 1 == ng ? llast : get(at, lbits) * linc + lref);
  align();
  // values with the differences summed back on the way (in wrapping arithmetic: damaged data
  // gives wild values, never undefined behaviour, and the caller refuses values past a float's
  // range), straight to floats; with a bitmap to a row of the values present first
  float *dst = bits ? vals.data() : scratch;
  // The order is passed as a type so that it is a constant inside the loop, and each order gets
  // its own loop without a test of it for each value.
  auto unpack = [&](auto orderTag) {
    constexpr unsigned O = decltype(orderTag)::value;
    uint64_t idx = 0, p1 = 0, p2 = 0;
    for (uint64_t j = 0; j < ng; j++) {
      const uint64_t r = gref[j], l = gl[j];
      const unsigned w = gw[j];
      for (uint64_t i = 0; i < l; i++, idx++) {
        uint64_t x = r + get(at, w);
        at += w;
        if (O == 0) {
          dst[idx] = (float)(((double)x * bscale + dref) * dscale);
          continue;
        }
        // The first values replace what is packed at their places, though those bits are still
        // consumed. Order 1 with previous value 100, minimum -2 and packed 5 gives 103. Order 2
        // after 100 and 103, with minimum -2 and packed 3, gives 3 - 2 + 2 * 103 - 100 = 107.
        if (idx < O)
          x = first[idx];
        else
          x += O == 1 ? minsd + p1 : minsd + 2 * p1 - p2;
        p2 = p1;
        p1 = x;
        dst[idx] = (float)(((double)(int64_t)x * bscale + dref) * dscale);
      }
    }
  };
  if (order == 1)
    unpack(std::integral_constant<unsigned, 1>());
  else if (order == 2)
    unpack(std::integral_constant<unsigned, 2>());
  else
    unpack(std::integral_constant<unsigned, 0>());
  if (!bits) return true;
  uint64_t m = 0;
  // The values are spread out in order over the set bits and the points left out get 0, the same
  // convention as simpleUnpack. The test of m keeps the read inside the values.
  for (g2int i = 0; i < n; i++) scratch[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) && m < nd ? dst[m++] : 0.0f;
  return true;
}

// Section 2 groups of local data (first octet 1) into the integer and real local data.
void localGroups(const unsigned char *loc, g2int n, int32_t *idat, int32_t nidat, float *rdat, int32_t nrdat) {
  // A count of 0 ends the list of groups in both arrays, so a caller finds an empty list whenever
  // decoding stops before the first group.
  idat[0] = 0;
  rdat[0] = 0;
  if (n < 3) return;
  int ngroups = (int)GRIB_U16(loc + 1);
  g2int at = 3;
  int32_t run = 0;
  int prevType = -1;
  for (int g = 0; g < ngroups; g++) {
    if (at + 12 > n) break;
    uint32_t nv = GRIB_U32(loc + at);
    uint32_t rbits = GRIB_U32(loc + at + 4);
    float ref;
    memcpy(&ref, &rbits, 4);
    int scale = (int)GRIB_U16(loc + at + 8);
    unsigned nb = loc[at + 10];
    int type = loc[at + 11] == 0 ? 0 : 1;
    at += 12;
    // The packed values must fit in what is left after the 12-octet group header. The product is
    // formed in 64 bits, as nv may be any 32-bit number.
    if (nb > 31 || (uint64_t)nv * nb > (uint64_t)(n - at) * 8) break;
    // One index, run, serves both arrays, so only groups of the first group's type are taken. A
    // group of the other type ends the list and the groups before it are kept.
    if (prevType != -1 && type != prevType) break;
    int32_t cap = type == 0 ? nrdat : nidat;
    // The 3 covers the count, the scale and the closing 0. A first group of 4 values fills words 0
    // to 5 and puts the 0 in word 6, so the array needs 7 words.
    if ((int64_t)run + nv + 3 > cap) break;
    prevType = type;
    double mul = pow(10.0, -scale);
    if (type == 0) {
      rdat[run] = (float)nv;
      rdat[run + 1] = (float)scale;
    } else {
      idat[run] = (int32_t)nv;
      idat[run + 1] = scale;
    }
    const uint8_t *src = loc + at;
    uint8_t bc = 8;
    for (uint32_t k = 0; k < nv; k++) {
      uint32_t v = 0;
      size_t used = 0;
      if (nb) {
        memBitRead(&v, sizeof v, src, nb, &bc, &used);
        src += used;
      }
      double x = ((double)v + ref) * mul;
      if (!(fabs(x) < (type == 0 ? 3.4e38 : 2147483520.0))) x = 0;  // a damaged reference or scale
      if (type == 0)
        rdat[run + 2 + k] = (float)x;
      else
        idat[run + 2 + k] = (int32_t)x;
    }
    // Each group is padded to whole octets: 5 values of 3 bits take 15 bits and so 2 octets.
    at += ((uint64_t)nv * nb + 7) / 8;
    // run now stands on the closing 0, which the next group's count overwrites. The list is thus
    // properly ended wherever the loop breaks off.
    run += 2 + (int32_t)nv;
    if (type == 0)
      rdat[run] = 0;
    else
      idat[run] = 0;
  }
}

}  // namespace

// Writes one octet width per template value into out, which must have room for n bytes. n must be
// the row's own count or exceed it by whole groups: 4.8 accepts 29 values, or 35 with a second
// time range, but not 31. An unknown template or count returns GRIB_E_FAIL with out untouched.
int unpk_g2widths(int kind, int templat, int n, uint8_t *out) {
  for (const width_row_st &r : kWidths) {
    if (r.kind != kind || r.templat != templat) continue;
    if (n < r.n || (n > r.n && (r.rep == 0 || (n - r.n) % r.rep != 0))) return GRIB_E_FAIL;
    memcpy(out, r.w, (size_t)r.n);
    // 4.30: five entries then five per band; the others repeat their last group
    const uint8_t *rep = kind == 4 && templat == 30 ? r.w + 5 : r.w + r.n - r.rep;
    for (int i = r.n; i < n; i++) out[i] = rep[(i - r.n) % r.rep];
    return 0;
  }
  return GRIB_E_FAIL;
}

// Octets a known template with its extension needs in its section (p: the section, len its
// length, first: octet offset of the template); 0 when the template is not one we accept.
static uint64_t templateNeed(int kind, int templat, const uint8_t *p, uint32_t len, int first) {
  for (const width_row_st &r : kWidths) {
    if (r.kind != kind || r.templat != templat) continue;
    // The result counts from the start of the section, so it can be compared directly with the
    // section's length.
    uint64_t need = (uint64_t)first;
    for (int i = 0; i < r.n; i++) need += r.w[i];
    if (kind == 4 && templat == 30) {
      // The band count at offset 13 cannot be read from so short a section. The need is already 9
      // + 5 = 14 here, more than len, so the caller refuses it by the ordinary comparison.
      if (len < 14) return need;
      need += (uint64_t)p[13] * 10;
    } else if (r.rep) {
      int at = first;
      // The count of time ranges stands two entries before the repeated group, with a 4-octet
      // value between them. For 4.8 that is offset 41. One range is already in the widths, so
      // three ranges add 2 * 12 = 24 octets to the 58 of the plain template.
      for (int i = 0; i < r.n - r.rep - 2; i++) at += r.w[i];
      if ((uint32_t)at < len && p[at] > 1) need += (uint64_t)(p[at] - 1) * 12;
    }
    return need;
  }
  return 0;
}

// Walks the sections once and returns 0 only when the end marker closes the message exactly.
// Section 1 must come first; later sections may be any of 2 to 7, and each section 7 is judged by
// fieldOk against the sections gathered before it. On failure *why names the reason, though in
// some cases it stays empty.
int unpk_g2check(const uint8_t *msg, size_t len, const char **why) {
  *why = "";
  if (len < 16 + 21 + 4 || memcmp(msg, "GRIB", 4) != 0 || msg[7] != 2) {
    *why = "not a GRIB2 message";
    return GRIB_E_FAIL;
  }
  uint64_t total = ((uint64_t)GRIB_U32(msg + 8) << 32) | GRIB_U32(msg + 12);
  if (total != len) {
    *why = "the message length disagrees with its bytes";
    return GRIB_E_FAIL;
  }
  size_t pos = 16;
  const uint8_t *s3 = nullptr, *s5 = nullptr, *s6 = nullptr;
  uint32_t len3 = 0, len5 = 0, len6 = 0;
  // The largest value stands for no bitmap so far.
  uint64_t bitmapOnes = UINT64_MAX;
  int expect = 1;
  for (;;) {
    if (pos + 4 <= len && memcmp(msg + pos, "7777", 4) == 0) {
      if (pos + 4 != len || expect == 1) {
        *why = "the end marker is not at the end of the message";
        return GRIB_E_FAIL;
      }
      return 0;
    }
    if (pos + 5 > len) {
      *why = "the message ends without its end marker";
      return GRIB_E_FAIL;
    }
    uint32_t sl = GRIB_U32(msg + pos);
    int num = msg[pos + 4];
    if (sl < 5 || sl > len - pos) {
      *why = "a section length below 5 or past the end of the message";
      return GRIB_E_FAIL;
    }
    if (expect == 1 ? num != 1 : (num < 2 || num > 7)) {
      *why = "a section out of order";
      return GRIB_E_FAIL;
    }
    const uint8_t *s = msg + pos;
    switch (num) {
      case 3: s3 = s; len3 = sl; break;
      case 5: s5 = s; len5 = sl; break;
      case 6:
        s6 = s;
        len6 = sl;
        break;
      case 7:
        if (!fieldOk(s3, len3, s5, len5, s6, len6, bitmapOnes, s, sl, why)) return GRIB_E_FAIL;
        // Only a section that carries its own bitmap replaces the count; fields with indicator 254
        // or 255 leave it for later fields to refer to.
        if (s6[5] == 0) bitmapOnes = GRIB_U32(s5 + 5);
        // Each field must bring its own representation and bitmap section, while the grid in s3
        // stays in force for the following fields until another section 3 appears.
        s5 = s6 = nullptr;
        break;
      default: break;
    }
    expect = num == 1 ? 2 : 0;
    pos += sl;
  }
}

// Makes the given field, counted from 0, the next one decoded: field 2 sets subgNum to 1, and a
// following unpk_g2ncep call with *inew other than 1 steps to 2. The message must be in byte order
// and already checked, since g2_info takes no length. A field out of range fails and leaves
// subgNum alone, though numfields is already that of this message.
int unpk_g2seek(const unsigned char *cgribIn, int32_t nd5, int32_t field) {
  (void)nd5;
  unsigned char *cgrib = (unsigned char *)cgribIn;
  g2int s0[3], s1[13], nf = 0, nl = 0;
  if (g2_info(cgrib, s0, s1, &nf, &nl) != 0) return GRIB_E_FAIL;
  numfields = (int32_t)nf;
  if (field < 0 || field >= numfields) return GRIB_E_FAIL;
  subgNum = field - 1;
  return 0;
}

// Index, from 0, of the field decoded last; right after unpk_g2seek it is one less than the field
// sought.
int32_t unpk_g2field(void) { return subgNum; }

// Entry for callers that hold the message as 32-bit words. The words are swapped in place for
// unpk_g2ncep, which reads bytes, and swapped again afterwards so the caller's buffer returns to
// its former order. *nd5 counts words, not bytes.
void unpk_grib2(int32_t *kfildo, float *ain, int32_t *iain, int32_t *nd2x3, int32_t *idat, int32_t *nidat,
                float *rdat, int32_t *nrdat, int32_t *is0, int32_t *ns0, int32_t *is1, int32_t *ns1, int32_t *is2,
                int32_t *ns2, int32_t *is3, int32_t *ns3, int32_t *is4, int32_t *ns4, int32_t *is5, int32_t *ns5,
                int32_t *is6, int32_t *ns6, int32_t *is7, int32_t *ns7, int32_t *ib, int32_t *ibitmap,
                int32_t *ipack, int32_t *nd5, float *xmissp, float *xmisss, int32_t *inew, int32_t *iclean,
                int32_t *l3264b, int32_t *iendpk, int32_t *jer, int32_t *ndjer, int32_t *kjer) {
  memswp(ipack, 4, (size_t)*nd5);
  unpk_g2ncep(kfildo, ain, iain, nd2x3, idat, nidat, rdat, nrdat, is0, ns0, is1, ns1, is2, ns2, is3, ns3, is4, ns4,
              is5, ns5, is6, ns6, is7, ns7, ib, ibitmap, (unsigned char *)ipack, nd5, xmissp, xmisss, inew, iclean,
              l3264b, iendpk, jer, ndjer, kjer);
  memswp(ipack, 4, (size_t)*nd5);
}

// Decodes one field: *inew 1 checks the whole message and takes its first field, any other value
// takes the next one and relies on that earlier check, so the buffer must not have changed.
// Section values land in the is arrays at their octet offsets, the grid in ain or iain, and the
// bitmap in ib. Success shows as severities of 0 with *kjer 8; after an error the outputs may be
// partly filled.
void unpk_g2ncep(int32_t *kfildo, float *ain, int32_t *iain, int32_t *nd2x3, int32_t *idat, int32_t *nidat,
                 float *rdat, int32_t *nrdat, int32_t *is0, int32_t *ns0, int32_t *is1, int32_t *ns1, int32_t *is2,
                 int32_t *ns2, int32_t *is3, int32_t *ns3, int32_t *is4, int32_t *ns4, int32_t *is5, int32_t *ns5,
                 int32_t *is6, int32_t *ns6, int32_t *is7, int32_t *ns7, int32_t *ib, int32_t *ibitmap,
                 unsigned char *cgrib, int32_t *nd5, float *xmissp, float *xmisss, int32_t *inew, int32_t *iclean,
                 int32_t *l3264b, int32_t *iendpk, int32_t *jer, int32_t *ndjer, int32_t *kjer) {
  (void)kfildo;
  (void)l3264b;
  const int32_t nd = *ndjer;
  for (int32_t i = 0; i < 2 * nd; i++) jer[i] = 0;
  for (int i = 0; i < 8 && i < nd; i++) jer[i] = 100 * i;
  *kjer = 8;
  if (*ns0 < 9 || *ns1 < 21 || *ns2 < 6 || *ns3 < 14 || *ns4 < 9 || *ns5 < 11 || *ns6 < 6 || *ns7 < 5) {
    setErr(jer, nd, kjer, 0, 0);
    return;
  }
  // the whole message is checked before g2c, which takes no length, walks it
  uint64_t msgLen = ((uint64_t)GRIB_U32(cgrib + 8) << 32) | GRIB_U32(cgrib + 12);
  if (*inew == 1) {
    const char *why;
    if (msgLen > (uint64_t)*nd5 * 4 || unpk_g2check(cgrib, (size_t)msgLen, &why) != 0) {
      setErr(jer, nd, kjer, 0, 0);
      return;
    }
    g2int s0[3], s1[13], nf = 0, nl = 0;
    g2int r = g2_info(cgrib, s0, s1, &nf, &nl);
    if (r != 0) {
      if (r >= 1 && r <= 6)
        setErr(jer, nd, kjer, 0, 0);
      else
        setErr(jer, nd, kjer, 8, 9999);
      return;
    }
    subgNum = 0;
    numfields = (int32_t)nf;
  } else {
    if (subgNum + 1 >= numfields) {
      setErr(jer, nd, kjer, 0, 0);
      return;
    }
    subgNum++;
  }
  // the field's own sections: g2c reads only templates we know, each inside its section
  size_t pos = 16 + GRIB_U32(cgrib + 16);
  // p keeps the latest section seen under each number until the field's own section 7. In a
  // message with sections 3 4 5 6 7 4 5 6 7, the second field thus gets the grid of the first and
  // its own 4 to 7.
  int32_t sevens = 0, len2 = 0;
  const uint8_t *p[8] = {};
  uint32_t plen[8] = {};
  while (pos + 5 <= msgLen && memcmp(cgrib + pos, "7777", 4) != 0) {
    uint32_t sl = GRIB_U32(cgrib + pos);
    int num = cgrib[pos + 4];
    if (sl < 5 || sl > msgLen - pos || num < 2 || num > 7) break;
    p[num] = cgrib + pos;
    plen[num] = sl;
    if (num == 2) len2 = (int32_t)sl;
    if (num == 2 && sl <= (uint32_t)*ns2) is2[0] = (int32_t)sl;
    if (num >= 3) {
      int32_t *w0[8] = {nullptr, nullptr, nullptr, is3, is4, is5, is6, is7};
      w0[num][0] = (int32_t)sl;
    }
    // The count is compared before it is raised, so field 0 stops at the first section 7 and field
    // 1 at the second.
    if (num == 7 && sevens++ == subgNum) break;
    pos += sl;
  }
  if (!p[3] || !p[4] || !p[5] || !p[7] || plen[3] < 14 || plen[4] < 9 || plen[5] < 11) {
    setErr(jer, nd, kjer, 0, 0);
    return;
  }
  int gdt = (int)GRIB_U16(p[3] + 12), pdt = (int)GRIB_U16(p[4] + 7), drt = (int)GRIB_U16(p[5] + 9);
  uint64_t need3 = templateNeed(3, gdt, p[3], plen[3], 14);
  uint64_t need4 = templateNeed(4, pdt, p[4], plen[4], 9);
  uint64_t need5 = templateNeed(5, drt, p[5], plen[5], 11);
  // A nonzero octet at offset 10 announces an optional list of numbers after the grid template, as
  // used for rows of unequal length. Such grids are refused as an unsupported grid template.
  if (need3 == 0 || p[3][10] != 0) {
    setErr(jer, nd, kjer, 8, 2003);
    return;
  }
  if (need4 == 0) {
    setErr(jer, nd, kjer, 8, 2004);
    return;
  }
  if (need5 == 0 || !packingSupported(drt)) {
    setErr(jer, nd, kjer, 8, 2005);
    return;
  }
  // The vertical coordinate values follow the product template as 4-octet floats, so they belong
  // to the length the section must have.
  need4 += (uint64_t)GRIB_U16(p[4] + 5) * 4;
  if (need3 > plen[3] || need4 > plen[4] || need5 > plen[5]) {
    setErr(jer, nd, kjer, need3 > plen[3] ? 3 : need4 > plen[4] ? 4 : 5, need3 > plen[3] ? 300 : need4 > plen[4] ? 400 : 500);
    return;
  }
  // a PNG image holds each value in its own pixel depth, which writers may state as fewer bits
  // per value than that; g2c reads the pixels with the stated width, so it is told the depth
  unsigned char *bitsAt = cgrib + (p[5] - cgrib) + 19, bitsWas = *bitsAt;
  // The depth is patched into the caller's message itself, so the old octet is put back straight
  // after g2_getfld, before its result is looked at. The buffer then leaves this function
  // unchanged on success and on error alike.
  if ((drt == 41 || drt == 40010) && plen[5] >= 21 && plen[7] >= 5 + 26 && bitsWas != 0 &&
      memcmp(p[7] + 5 + 12, "IHDR", 4) == 0) {
    unsigned depth = p[7][5 + 24], colour = p[7][5 + 25];
    unsigned chans = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (depth * chans <= 32) *bitsAt = (unsigned char)(depth * chans);
  }
  // simple packing with its own bitmap or none is unpacked here (g2c's bit reader is slow); g2c
  // then reads only the sections' templates
  const int ind = plen[6] >= 6 ? p[6][5] : 255;
  // complex packing likewise when no value is a missing marker
  const bool ownComplex = (drt == 2 || (drt == 3 && (p[5][47] == 1 || p[5][47] == 2) && p[5][48] >= 1)) &&
                          p[5][22] == 0 && (ind == 0 || ind == 255);
  // A field that reuses an earlier bitmap (indicator 254) stays with g2c, because the walk above
  // keeps only this field's section 6, which does not contain the bits.
  const bool own = (drt == 0 || ownComplex) && (ind == 0 || ind == 255);
  gribfield *f = nullptr;
  // g2c counts fields from 1. Where the values are unpacked here, the two zeros ask it for neither
  // unpacking nor expansion, so f->fld must not be used then. f belongs to this function, and each
  // return below has to free it.
  g2int r = g2_getfld(cgrib, subgNum + 1, own ? 0 : 1, own ? 0 : 1, &f);
  *bitsAt = bitsWas;
  if (r != 0) {
    int e = 0;
    int32_t code = 0;
    // The g2c codes are translated to the section that failed, which becomes the entry in jer with
    // 100 times its number as code. Codes not listed, up to 16, count as a damaged message in
    // entry 0, apart from 5.
    switch (r) {
      case 15: e = 1; break;
      case 16: e = 2; break;
      case 10: e = 3; break;
      case 11: e = 4; break;
      case 9:
      case 12: e = 5; break;
      case 13: e = 6; break;
      case 14: e = 7; break;
      default:
        if (r == 5 || r > 16) {
          e = 8;
          code = 9999;
        }
        break;
    }
    if (e >= 1 && e <= 7) code = 100 * e;
    setErr(jer, nd, kjer, e, code);
    if (f) g2_free(f);
    return;
  }
  // section 0 and 1
  is0[0] = (int32_t)GRIB_U32(cgrib);
  is0[6] = (int32_t)f->discipline;
  is0[7] = (int32_t)f->version;
  is0[8] = (int32_t)(uint32_t)msgLen;
  // Octet offsets of the 13 values in section 1. The gaps are their widths: the year at 12 takes
  // two octets, so the month stands at 14.
  static const int s1pos[13] = {5, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20};
  is1[0] = (int32_t)GRIB_U32(cgrib + 16);
  is1[4] = 1;
  for (int i = 0; i < 13 && i < f->idsectlen; i++) is1[s1pos[i]] = (int32_t)f->idsect[i];
  // section 2
  if (len2 == 0 || f->locallen == 0 || !f->local) {
    is2[0] = 0;
    idat[0] = 0;
    rdat[0] = 0;
  } else {
    int32_t n = (int32_t)f->locallen;
    if (n + 5 > *ns2) {
      setErr(jer, nd, kjer, 2, 200);
      g2_free(f);
      return;
    }
    for (int32_t i = 1; i < *ns2; i++) is2[i] = 0;
    // g2c gives the local data without the section's five header octets, so they are added back to
    // get the section length.
    is2[0] = n + 5;
    is2[4] = 2;
    is2[5] = f->local[0];
    // Local data whose first octet is 1 is decoded into idat and rdat. Other data is copied octet
    // by octet into the words of is2 from 5 on, and both lists are left empty.
    if (f->local[0] == 1) {
      localGroups(f->local, n, idat, *nidat, rdat, *nrdat);
    } else {
      for (int32_t i = 0; i < n; i++) is2[5 + i] = f->local[i];
      idat[0] = 0;
      rdat[0] = 0;
    }
  }
  // section 3
  is3[4] = 3;
  is3[5] = (int32_t)f->griddef;
  is3[6] = (int32_t)f->ngrdpts;
  is3[10] = (int32_t)f->numoct_opt;
  is3[11] = (int32_t)f->interp_opt;
  is3[12] = (int32_t)f->igdtnum;
  // *nd2x3 is the room in the output grids in points, so it must be tested before anything is
  // stored there.
  if (f->ngrdpts > *nd2x3 || f->ngrdpts > (g2int)GRIB_MAX_POINTS) {
    setErr(jer, nd, kjer, 8, 2001);
    g2_free(f);
    return;
  }
  if (!putTemplate(3, (int)f->igdtnum, f->igdtmpl, f->igdtlen, is3, *ns3, 14)) {
    setErr(jer, nd, kjer, 8, 2003);
    g2_free(f);
    return;
  }
  int nxAt = 30, nyAt = 34, scanAt = -1;
  // The words that hold the scanning mode follow from the template widths, as nxAt and nyAt do: 71
  // for 3.0, 59 for 3.10 and 64 for 3.20. A grid outside these cases keeps the order it was packed
  // in.
  switch (f->igdtnum) {
    case 0: case 1: case 2: case 3: case 40: case 41: case 42: case 43: scanAt = 71; break;
    case 20: case 30: case 31: scanAt = 64; break;
    case 10: scanAt = 59; break;
    case 90: scanAt = 63; break;
    case 110: scanAt = 56; break;
    default: nxAt = nyAt = -1; break;
  }
  // section 4
  is4[4] = 4;
  is4[5] = (int32_t)f->num_coord;
  is4[7] = (int32_t)f->ipdtnum;
  if (!putTemplate(4, (int)f->ipdtnum, f->ipdtmpl, f->ipdtlen, is4, *ns4, 9)) {
    setErr(jer, nd, kjer, 8, 2004);
    g2_free(f);
    return;
  }
  // section 5
  is5[4] = 5;
  is5[5] = (int32_t)f->ndpts;
  is5[9] = (int32_t)f->idrtnum;
  if (!putTemplate(5, (int)f->idrtnum, f->idrtmpl, f->idrtlen, is5, *ns5, 11)) {
    setErr(jer, nd, kjer, 8, 2005);
    g2_free(f);
    return;
  }
  {  // the reference value as its integer part; one that is no number is malformed
    uint32_t rb = (uint32_t)f->idrtmpl[0];
    float ref;
    memcpy(&ref, &rb, 4);
    // 2147483520 is the largest float below 2^31, so the cast to int32_t below stays defined.
    // Written as a negated comparison, the test also refuses a NaN.
    if (!(fabsf(ref) < 2147483520.0f)) {
      setErr(jer, nd, kjer, 5, 500);
      g2_free(f);
      return;
    }
    is5[11] = (int32_t)ref;
  }
  if (f->idrtnum == 2 || f->idrtnum == 3) {
    // Word 20 tells the type of the original values. For 0 the two missing value substitutes are
    // float bit patterns, which putTemplate stored as raw integers, so words 23 and 27 are
    // rewritten with their integer parts; otherwise they are integers already.
    if (is5[20] == 0) {
      uint32_t b1 = (uint32_t)f->idrtmpl[7], b2 = (uint32_t)f->idrtmpl[8];
      memcpy(xmissp, &b1, 4);
      memcpy(xmisss, &b2, 4);
      if (!(fabsf(*xmissp) < 2147483520.0f) || !(fabsf(*xmisss) < 2147483520.0f)) {
        setErr(jer, nd, kjer, 5, 500);
        g2_free(f);
        return;
      }
      is5[23] = (int32_t)*xmissp;
      is5[27] = (int32_t)*xmisss;
    } else {
      *xmissp = (float)is5[23];
      *xmisss = (float)is5[27];
    }
  }
  // section 6 and 7
  is6[4] = 6;
  is6[5] = own ? ind : (int32_t)f->ibmap;
  is7[4] = 7;
  *iendpk = subgNum + 1 == numfields ? 1 : 0;
  *ibitmap = is6[5] == 0 || is6[5] == 254 ? 1 : 0;
  const float *fld = f->fld;
  const g2int *bmap = f->bmap;
  const uint8_t *bits6 = nullptr;  // the bitmap as bytes (own unpacking)
  // With a bitmap the values are spread over the whole grid, so there are as many as grid points;
  // without one there are ndpts of them.
  g2int npts = *ibitmap ? f->ngrdpts : f->ndpts;
  // In 5.50 word 20 begins a 4-octet value and is no type flag, so it must not be read as a
  // request for integers.
  bool asInt = is5[20] == 1 && f->idrtnum != 50 && f->idrtnum != 51;
  // 64 means rows from left to right and from the bottom up, the order of the grid handed back. It
  // also stands in for grids without known dimensions, whose points are copied as they come.
  uint8_t scan = nxAt >= 0 && scanAt < *ns3 ? (uint8_t)is3[scanAt] : 64;
  if (own && drt == 0 && ind == 255 && !asInt && !(scan & 0x20) && p[5][19] > 0 && (uint64_t)GRIB_U32(p[5] + 5) <= (uint64_t)*nd2x3) {
    // values straight to their grid rows, when none can be other than a number
    uint32_t rb = GRIB_U32(p[5] + 11);
    float ref;
    memcpy(&ref, &rb, 4);
    auto sm16 = [](const uint8_t *q) { int v = (int)(GRIB_U16(q) & 0x7FFF); return (q[0] & 0x80) ? -v : v; };
    // The largest magnitude a value can reach: with 12 bits and E = 0 a packed value stays below
    // 2^12. A bound under 3.0e38 rules out infinities, which lets this path skip the value check
    // further down; a NaN reference fails the comparison and takes the ordinary path.
    double bound = (fabs((double)ref) + ldexp(1.0, p[5][19] + sm16(p[5] + 15))) * pow(10.0, -sm16(p[5] + 17));
    int64_t nx = nxAt >= 0 ? is3[nxAt] : 0, ny = nxAt >= 0 ? is3[nyAt] : 0;
    g2int n = (g2int)GRIB_U32(p[5] + 5);
    if (bound < 3.0e38 && nx > 0 && ny > 0 && nx * ny == n && n == f->ngrdpts) {
      std::vector<int64_t> base((size_t)ny), step((size_t)ny);
      // The grid positions of a row's first two points fix the whole row. ScanIndex2XY counts x
      // and y from 1, so with nx = 4 a row that starts at x = 4, y = 2 and runs backwards has base
      // 1 * 4 + 3 = 7 and step -1. Working row by row also covers rows of alternating direction.
      for (int64_t r = 0; r < ny; r++) {
        int32_t x0, y0, x1 = 0, y1;
        ScanIndex2XY((int32_t)(r * nx), &x0, &y0, (scan & 0xF0) == 64 ? 64 : scan, (int32_t)nx, (int32_t)ny);
        if (nx > 1) ScanIndex2XY((int32_t)(r * nx + 1), &x1, &y1, (scan & 0xF0) == 64 ? 64 : scan, (int32_t)nx, (int32_t)ny);
        base[(size_t)r] = (int64_t)(y0 - 1) * nx + (x0 - 1);
        step[(size_t)r] = nx > 1 ? x1 - x0 : 1;
      }
      if (!simpleUnpack(p[5], p[7], plen[7], nullptr, n, ain, base.data(), step.data(), nx)) {
        setErr(jer, nd, kjer, 0, 0);
        g2_free(f);
        return;
      }
      *ibitmap = 0;
      // The grid now stands in order 64, so the mode in is3 must say so, or a reader of it would
      // turn the rows again. The low four bits are kept.
      is3[scanAt] = 64 + (scan & 0x0F);
      g2_free(f);
      return;
    }
  }
  if (own) {
    *ibitmap = ind == 0 ? 1 : 0;
    npts = ind == 0 ? f->ngrdpts : (g2int)GRIB_U32(p[5] + 5);
    const uint8_t *b6 = ind == 0 ? p[6] + 6 : nullptr;
    // The counts are tested before the unpacking, as the condition is evaluated from left to
    // right, so scratch is not grown for a field that would not fit.
    if (npts > *nd2x3 || npts > f->ngrdpts ||
        !(drt == 0 ? simpleUnpack(p[5], p[7], plen[7], b6, npts) : complexUnpack(p[5], (int)drt, p[7], b6, npts))) {
      setErr(jer, nd, kjer, 0, 0);
      g2_free(f);
      return;
    }
    fld = scratch;
    bits6 = ind == 0 ? p[6] + 6 : nullptr;
  } else if (!f->unpacked || !f->expanded || !f->fld) {
    setErr(jer, nd, kjer, 0, 0);
    g2_free(f);
    return;
  }
  if (npts > *nd2x3 || npts > f->ngrdpts) {
    setErr(jer, nd, kjer, 0, 0);
    g2_free(f);
    return;
  }
  // a value that is not a number (a damaged reference value or scale) makes the field malformed
  {
    // on the bit patterns (magnitudes order as integers, a NaN above infinity): the loop vectorises
    const float lim = asInt ? 2147483520.0f : 3.4e38f;
    uint32_t limBits;
    memcpy(&limBits, &lim, 4);
    const uint32_t *u = (const uint32_t *)(const void *)fld;
    uint32_t bad = 0;
    // The mask drops the sign, and the results are gathered with OR instead of leaving at the
    // first bad value, as an early exit would stop the loop from vectorising.
    for (g2int i = 0; i < npts; i++) bad |= (u[i] & 0x7FFFFFFFu) > limBits;
    if (bad) {
      setErr(jer, nd, kjer, 7, 700);
      g2_free(f);
      return;
    }
  }
  auto bitOf = [&](g2int i) -> int32_t {
    return bits6 ? (bits6[i >> 3] >> (7 - (i & 7))) & 1 : (int32_t)bmap[i];
  };
  // scan-order point i goes to grid position at
  auto put = [&](g2int i, int64_t at) {
    float v = fld[i];
    // Points left out by the bitmap carry 0 from the unpacking. With *iclean set they get the
    // primary missing value instead; otherwise only ib tells them from a real 0.
    if (*ibitmap) {
      ib[at] = bitOf(i);
      if (*iclean && !ib[at]) v = *xmissp;
    }
    if (asInt)
      iain[at] = (int32_t)v;
    else
      memcpy(&ain[at], &v, 4);
  };
  if (nxAt < 0 || (scan & 0xF0) == 64) {
    if (!*ibitmap && !asInt)
      memcpy(ain, fld, (size_t)npts * sizeof(float));
    else
      for (g2int i = 0; i < npts; i++) put(i, i);
  } else {
    int64_t nx = is3[nxAt], ny = is3[nyAt];
    // Dimensions that do not multiply to the number of points would send points outside the grid.
    // The product is formed in 64 bits, so two large 32-bit dimensions cannot overflow it.
    if (nx <= 0 || ny <= 0 || nx * ny != npts) {
      setErr(jer, nd, kjer, 5, 500);
      g2_free(f);
      return;
    }
    if (!(scan & 0x20)) {
      // rows of consecutive points: each row lands on one grid row, forwards or backwards
      for (int64_t r = 0; r < ny; r++) {
        int32_t x0, y0, x1 = 0, y1;
        ScanIndex2XY((int32_t)(r * nx), &x0, &y0, scan, (int32_t)nx, (int32_t)ny);
        if (nx > 1) ScanIndex2XY((int32_t)(r * nx + 1), &x1, &y1, scan, (int32_t)nx, (int32_t)ny);
        int64_t base = (int64_t)(y0 - 1) * nx + (x0 - 1), step = nx > 1 ? x1 - x0 : 1;
        if (step == 1 && !*ibitmap && !asInt)
          memcpy(&ain[base], &fld[r * nx], (size_t)nx * sizeof(float));
        else
          for (int64_t k = 0; k < nx; k++) put(r * nx + k, base + k * step);
      }
    } else {
      // Here consecutive points run along a column, so no row can be copied as a block and each
      // point is placed on its own.
      for (g2int i = 0; i < npts; i++) {
        int32_t x, y;
        ScanIndex2XY((int32_t)i, &x, &y, scan, (int32_t)nx, (int32_t)ny);
        put(i, (int64_t)(x - 1) + (int64_t)(y - 1) * nx);
      }
    }
    is3[scanAt] = 64 + (scan & 0x0F);
  }
  g2_free(f);
}

// C_pkGrib2 passes its int64_t arrays to g2c as they are, without conversion, so a g2int of
// another size must stop the build.
static_assert(std::is_same<g2int, int64_t>::value, "g2c's integers are the 64-bit ones of the interface");

// Builds a message with one field in the order g2c requires: sections 0 and 1, local data if there
// is any, grid, field, end. Returns the message length in octets, or the GRIB_E_PACK_ code of the
// step that failed, in which case cgrib may hold an unfinished message.
int64_t C_pkGrib2(unsigned char *cgrib, size_t cgribLen, int64_t *listsec0, int64_t *listsec1,
                  unsigned char *csec2, int64_t lcsec2, int64_t *igds, int64_t *igdstmpl, int64_t *ideflist,
                  int64_t idefnum, int64_t ipdsnum, int64_t *ipdstmpl, float *coordlist, int64_t numcoord,
                  int64_t idrsnum, int64_t *idrstmpl, float *fld, int64_t ngrdpts, int64_t ibmap, int64_t *bmap) {
  // g2c writes without a bound: the worst case of every section must fit first (values of up
  // to 32 bits with their group descriptions, the bitmap, the lists and templates)
  if (lcsec2 < 0 || idefnum < 0 || numcoord < 0 || ngrdpts < 0 || ngrdpts > (int64_t)GRIB_MAX_POINTS)
    return GRIB_E_PACK_CREATE;
  // Callers must size cgrib by this formula whatever packing they choose: 1000 points without
  // local data or lists need 8192 + 17 * 1000 = 25192 octets, even if the finished message is much
  // smaller.
  uint64_t worst = 8192 + (uint64_t)lcsec2 + 4 * (uint64_t)idefnum + 4 * (uint64_t)numcoord + 17 * (uint64_t)ngrdpts;
  if (!cgrib || cgribLen < worst) return GRIB_E_PACK_CREATE;
  if (g2_create(cgrib, listsec0, listsec1) < 0) return GRIB_E_PACK_CREATE;
  if (lcsec2 > 0 && g2_addlocal(cgrib, csec2, lcsec2) < 0) return GRIB_E_PACK_LOCAL;
  if (g2_addgrid(cgrib, igds, igdstmpl, idefnum ? ideflist : nullptr, idefnum) < 0) return GRIB_E_PACK_GRID;
  if (g2_addfield(cgrib, ipdsnum, ipdstmpl, coordlist, numcoord, idrsnum, idrstmpl, fld, ngrdpts, ibmap, bmap) < 0)
    return GRIB_E_PACK_FIELD;
  // Adds the end marker and completes the total length, so the bytes in cgrib are not a valid
  // message before this call succeeds.
  g2int n = g2_gribend(cgrib);
  if (n < 0) return GRIB_E_PACK_END;
  return n;
}
