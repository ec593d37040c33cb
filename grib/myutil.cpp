// The decoder's small text utilities.
#include "grib/myutil.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Small independent helpers for editing text in place, splitting and parsing it, looking up
// strings, querying files and wrapping numbers. They share no state; the few links are that
// mySplit trims with strTrim, the two number parsers use the same rule for trailing characters,
// and myStat calls itself for a trailing slash. Results follow different conventions: the number
// parsers return 1 for success, whereas mySplit, fileAllocNewExten and myParseTime3 return 0.
void strTrim(char *str) {
  if (!str) return;
  size_t n = strlen(str);
  while (n > 0 && isspace((unsigned char)str[n - 1])) n--;
  str[n] = '\0';
  size_t i = 0;
  while (str[i] && isspace((unsigned char)str[i])) i++;
  // The ranges overlap, hence memmove; the extra byte is the NUL. A blank string was already
  // emptied above, so i is 0 for it.
  if (i) memmove(str, str + i, n - i + 1);
}

// White space and c may be mixed: "12, ," with ',' becomes "12".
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
    // Compares with the last character written, so a run of any length shrinks to one: "a,,,b"
    // gives "a,b".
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

// Null sorts before any string, and two nulls are equal.
int strcmpNoCase(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (;; a++, b++) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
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
  // Halves go up, not away from zero: with 0 places 2.5 gives 3 and -2.5 gives -2. The limits
  // above keep the index inside the table.
  return floor(data * POWERS_ONE[places] + 0.5) / POWERS_ONE[places];
}

// Reads one line including its line break and returns its length, 0 at the end of the file. *Ptr
// must be a heap block of *LenBuff bytes, or null with *LenBuff 0; it is reused from call to call,
// and the caller frees it.
size_t reallocFGets(char **Ptr, size_t *LenBuff, FILE *fp) {
  size_t i = 0;
  int c;
  while ((c = getc(fp)) != EOF) {
    // Leaves a byte for the NUL: a buffer of 80 grows once 79 characters are in it.
    if (i + 1 >= *LenBuff || !*Ptr) {
      char *p = (char *)realloc(*Ptr, *LenBuff + 80);
      if (!p) break;
      *Ptr = p;
      *LenBuff += 80;
    }
    (*Ptr)[i++] = (char)c;
    if (c == '\n') break;
  }
  if (*Ptr && *LenBuff) (*Ptr)[i < *LenBuff ? i : *LenBuff - 1] = '\0';
  return i;
}

// One piece more than there are separators, empty ones included: "a,,b" gives three and "" gives
// one. The array has no null at its end, so *Argc is needed to walk it; the caller frees each
// piece and then the array.
int mySplit(const char *data, char symbol, size_t *Argc, char ***Argv, char f_trim) {
  *Argc = 0;
  *Argv = nullptr;
  if (!data) return 0;
  size_t n = 1;
  for (const char *p = data; *p; p++)
    if (*p == symbol) n++;
  char **argv = (char **)calloc(n, sizeof *argv);
  if (!argv) return GRIB_E_NO_MEMORY;
  const char *start = data;
  for (size_t i = 0; i < n; i++) {
    const char *end = strchr(start, symbol);
    size_t len = end ? (size_t)(end - start) : strlen(start);
    argv[i] = (char *)malloc(len + 1);
    if (!argv[i]) {
      // Only the pieces before i were allocated. *Argc and *Argv still say empty, so the caller
      // has nothing to free.
      for (size_t j = 0; j < i; j++) free(argv[j]);
      free(argv);
      return GRIB_E_NO_MEMORY;
    }
    memcpy(argv[i], start, len);
    argv[i][len] = '\0';
    if (f_trim) strTrim(argv[i]);
    start = end ? end + 1 : start + len;
  }
  *Argc = n;
  *Argv = argv;
  return 0;
}

// What may follow a number: white space, or a "," and white space.
static bool numberTail(const char *p) {
  while (isspace((unsigned char)*p)) p++;
  // A single comma is accepted: "12, " passes, but "12,5" and "12,," do not.
  if (*p == ',') p++;
  while (isspace((unsigned char)*p)) p++;
  return *p == '\0';
}

int myAtoI(const char *ptr, int32_t *value) {
  *value = 0;
  if (!ptr) return 0;
  while (isspace((unsigned char)*ptr)) ptr++;
  char *end;
  errno = 0;
  long v = strtol(ptr, &end, 10);
  // long may be wider than 32 bits, so the range is checked here in addition to strtol's own
  // overflow report in errno.
  if (end == ptr || errno || v < INT32_MIN || v > INT32_MAX || !numberTail(end)) return 0;
  *value = (int32_t)v;
  return 1;
}

int myAtoF(const char *ptr, double *value) {
  *value = 0;
  if (!ptr) return 0;
  while (isspace((unsigned char)*ptr)) ptr++;
  char *end;
  errno = 0;
  // strtod also reads exponents, "inf" and "nan", so *value is not necessarily finite.
  double v = strtod(ptr, &end);
  if (end == ptr || errno || !numberTail(end)) return 0;
  *value = v;
  return 1;
}

// Stricter than myAtoF: only an optional '-', digits and a point, with no white space, '+' or
// exponent.
int myIsReal_old(const char *ptr, double *value) {
  *value = 0;
  if (!ptr) return 0;
  const char *p = ptr;
  if (*p == '-') p++;
  if (!*p) return 0;
  for (; *p; p++)
    if (!isdigit((unsigned char)*p) && *p != '.') return 0;
  char *end;
  double v = strtod(ptr, &end);
  if (*end) return 0;  // more than one point
  *value = v;
  return 1;
}

// Returns 0 when nothing was found, 1 for a directory, 2 for a regular file and 3 for anything
// else. The outputs may be null and are zeroed first, so they are defined on failure too.
int myStat(const char *filename, char *perm, size_t *size, time_t *mtime) {
  if (perm) *perm = 0;
  if (size) *size = 0;
  if (mtime) *mtime = 0;
  if (!filename) return 0;
  size_t quotes = 0;
  for (const char *p = filename; *p; p++)
    if (*p == '"') quotes++;
  if (quotes % 2) return 0;
  struct stat st;
  if (stat(filename, &st) != 0) {
    size_t n = strlen(filename);
    // Some systems refuse a trailing slash, so one is cut off per call and the query repeated:
    // "dir//" may take two more rounds. The length test keeps "/" from becoming an empty name.
    if (n < 2 || (filename[n - 1] != '/' && filename[n - 1] != '\\')) return 0;
    char *shorter = strdup(filename);
    if (!shorter) return 0;
    shorter[n - 1] = '\0';
    int rc = myStat(shorter, perm, size, mtime);
    free(shorter);
    return rc;
  }
  // Owner permissions only, as 4 read, 2 write, 1 execute; 6 means read and write.
  if (perm) *perm = (char)(((st.st_mode & S_IRUSR) ? 4 : 0) | ((st.st_mode & S_IWUSR) ? 2 : 0) |
                           ((st.st_mode & S_IXUSR) ? 1 : 0));
  if (size) *size = (size_t)st.st_size;
  if (mtime) *mtime = st.st_mtime;
  if (S_ISDIR(st.st_mode)) return 1;
  if (S_ISREG(st.st_mode)) return 2;
  return 3;
}

// Opt must end with a null entry, unlike the list of ListSearch, which is counted and may hold
// nulls.
int GetIndexFromStr(const char *str, const char *const *Opt, int *Index) {
  *Index = -1;
  if (!str || !Opt) return -1;
  for (int i = 0; Opt[i]; i++) {
    if (strcmp(str, Opt[i]) == 0) {
      *Index = i;
      return i;
    }
  }
  return -1;
}

int ListSearch(const char *const *List, size_t numList, const char *str) {
  if (!List || !str) return -1;
  for (size_t i = 0; i < numList; i++)
    if (List[i] && strcmp(List[i], str) == 0) return (int)i;
  return -1;
}

int myParseTime3(const char *is, time_t *AnsTime) {
  if (!is || strlen(is) != 14) {
    printf("%s is not formated correctly\n", is ? is : "");
    return 1;
  }
  int f[6];
  // Field boundaries of a 14-digit year, month, day, hour, minute, second text: digits 4 and 5 are
  // the month.
  static const int at[7] = {0, 4, 6, 8, 10, 12, 14};
  for (int i = 0; i < 6; i++) {
    f[i] = 0;
    for (int j = at[i]; j < at[i + 1]; j++) {
      if (!isdigit((unsigned char)is[j])) {
        printf("%s is not formated correctly\n", is);
        return 1;
      }
      f[i] = f[i] * 10 + (is[j] - '0');
    }
  }
  if (f[0] < 1900 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 60) {
    printf("date %s is invalid\n", is);
    printf("%d %d %d %d %d %d\n", f[0], f[1], f[2], f[3], f[4], f[5]);
    return 1;
  }
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = f[0] - 1900;
  t.tm_mon = f[1] - 1;
  t.tm_mday = f[2];
  t.tm_hour = f[3];
  t.tm_min = f[4];
  t.tm_sec = f[5];
  // Lets mktime decide whether daylight saving applies; the text is read as local time.
  t.tm_isdst = -1;
  *AnsTime = mktime(&t);
  return 0;
}

int fileAllocNewExten(const char *name, const char *ext, char **newName) {
  *newName = nullptr;
  const char *slash = strrchr(name, '/');
  // Searching after the last slash keeps a dot in a directory name from being taken: "a.d/file"
  // has no extension.
  const char *dot = strrchr(slash ? slash + 1 : name, '.');
  size_t keep = dot ? (size_t)(dot - name) : strlen(name);
  // ext brings its own dot: "x/b.grb" with ".txt" gives "x/b.txt". A null ext just removes the old
  // one.
  size_t add = ext ? strlen(ext) : 0;
  char *p = (char *)malloc(keep + add + 1);
  if (!p) return GRIB_E_NO_MEMORY;
  memcpy(p, name, keep);
  if (add) memcpy(p + keep, ext, add);
  p[keep + add] = '\0';
  *newName = p;
  return 0;
}

// Wraps value into min up to but not including max: -30 in 0 to 360 gives -30 - 360 * (-1) = 330.
// An empty or reversed range returns value unchanged.
double myCyclicBounds(double value, double min, double max) {
  double period = max - min;
  if (!(period > 0)) return value;
  if (value >= min && value < max) return value;
  double v = value - period * floor((value - min) / period);
  return v >= max ? v - period : v;  // a rounding step past the top
}

// Counts line breaks plus one, so an empty file gives 1 and "a\n" gives 2. Counting starts at the
// current position, but the stream is left at its beginning.
size_t myCntNumLines(FILE *fp) {
  size_t n = 1;
  int c;
  while ((c = getc(fp)) != EOF)
    if (c == '\n') n++;
  rewind(fp);
  return n;
}
