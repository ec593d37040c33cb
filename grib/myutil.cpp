// The decoder's small text utilities.
#include "grib/myutil.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

void strTrim(char *str) {
  if (!str) return;
  size_t n = strlen(str);
  while (n > 0 && isspace((unsigned char)str[n - 1])) n--;
  str[n] = '\0';
  size_t i = 0;
  while (str[i] && isspace((unsigned char)str[i])) i++;
  if (i) memmove(str, str + i, n - i + 1);
}

void strTrimRight(char *str, char c) {
  if (!str) return;
  size_t n = strlen(str);
  while (n > 0 && (isspace((unsigned char)str[n - 1]) || str[n - 1] == c)) n--;
  str[n] = '\0';
}

void strCompact(char *str, char c) {
  if (!str) return;
  char *w = str;
  for (char *r = str; *r; r++) {
    if (*r == c && w > str && w[-1] == c) continue;
    *w++ = *r;
  }
  *w = '\0';
}

void strReplace(char *str, char c1, char c2) {
  for (; str && *str; str++)
    if (*str == c1) *str = c2;
}

void strToUpper(char *str) {
  for (; str && *str; str++) *str = (char)toupper((unsigned char)*str);
}

void strToLower(char *str) {
  for (; str && *str; str++) *str = (char)tolower((unsigned char)*str);
}

int strcmpNoCase(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (;; a++, b++) {
    int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

double myRound(double data, int places) {
  static const double POWERS_ONE[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                      1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  if (places < 0) places = 0;
  if (places > 17) places = 17;
  return floor(data * POWERS_ONE[places] + 0.5) / POWERS_ONE[places];
}
