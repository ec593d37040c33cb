// Numbers written as printf would write them, without printf: each writes at p, which has room
// for 40 bytes, and returns the end of what it wrote.
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

// v in decimal, as "%llu".
inline char *numU64(char *p, uint64_t v) {
  char t[24];
  int n = 0;
  do {
    t[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = t[--n];
  return p;
}

// v in decimal, as "%lld".
inline char *numI64(char *p, int64_t v) {
  if (v < 0) {
    *p++ = '-';
    return numU64(p, 0 - (uint64_t)v);
  }
  return numU64(p, (uint64_t)v);
}

// Ten significant digits of 1e-4 <= |v| < 1e10 in fixed notation, trailing zeros dropped, as
// printf("%.10g") prints them; null when v is outside that range or too near a rounding tie to
// decide here.
inline char *numG10Fixed(char *p, double v) {
  static const double kPow[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
  double a = fabs(v);
  if (!(a >= 1e-4 && a < 1e10)) return nullptr;
  int e = 0;  // floor(log10(a))
  if (a >= 1) {
    while (e < 9 && a >= kPow[e + 1]) e++;
  } else {
    e = -1;
    while (e > -5 && a * kPow[-e] < 1) e--;
    if (e == -5) return nullptr;
  }
  // One rounding off the exact product: within 1e-6 of it below 1e10.
  double x = a * kPow[9 - e];
  if (x < 1e9 || x >= 1e10) return nullptr;
  double r = (double)(uint64_t)x, frac = x - r;
  if (fabs(frac - 0.5) < 1e-5) return nullptr;
  uint64_t d = (uint64_t)r + (frac > 0.5);
  if (d >= 10000000000ull) return nullptr;
  static const char k2[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  char dig[10];
  uint32_t half[2] = {(uint32_t)(d / 100000), (uint32_t)(d % 100000)};
  for (int h = 0; h < 2; h++) {
    uint32_t q = half[h];
    char *o = dig + 5 * h;
    o[0] = (char)('0' + q / 10000);
    q %= 10000;
    memcpy(o + 1, k2 + 2 * (q / 100), 2);
    memcpy(o + 3, k2 + 2 * (q % 100), 2);
  }
  int last = 9;  // last significant digit after trailing zeros
  while (last > 0 && dig[last] == '0') last--;
  if (signbit(v)) *p++ = '-';
  if (e >= 0) {
    for (int i = 0; i <= e; i++) *p++ = dig[i];
    if (last > e) {
      *p++ = '.';
      for (int i = e + 1; i <= last; i++) *p++ = dig[i];
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = -1; i > e; i--) *p++ = '0';
    for (int i = 0; i <= last; i++) *p++ = dig[i];
  }
  return p;
}

// What printf("%.10g") prints: whole numbers of up to ten digits by hand, other values of usual
// size by numG10Fixed, the rest through to_chars with the same precision and format.
inline char *numG10(char *p, double v) {
  if (v > -1e10 && v < 1e10) {
    int64_t i = (int64_t)v;
    if ((double)i == v) {
      if (i == 0 && signbit(v)) *p++ = '-';
      return numI64(p, i);
    }
    if (char *q = numG10Fixed(p, v)) return q;
  }
  if (isfinite(v)) {
    std::to_chars_result r = std::to_chars(p, p + 40, v, std::chars_format::general, 10);
    if (r.ec == std::errc()) return r.ptr;
  }
  return p + snprintf(p, 40, "%.10g", v);
}
