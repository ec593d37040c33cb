// The decoder's pending error text, its formatting primitive and the warning collector.
#include "grib/myerror.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Builds texts of growing length from printf-like formats and keeps three process-wide stores of
// them: the pending error text and two separate warning collectors. The formatting goes through
// allocSprintf, which adds pieces with growAppend; the error functions and both collectors sit on
// top. Each store hands its text over by giving away the pointer and resetting its own state, so
// the receiver frees it and the next message starts anew. The state is plain static data with no
// locking, so calls from several threads need outside ordering.
static char *errBuffer = nullptr;
// Counts the terminating NUL, so 0 means no text at all and 1 an empty string. It must change
// together with errBuffer.
static size_t errBuff_len = 0;
// Set once the text has been cut at the cap. From then on errSprintf drops what it is given, until
// the text is handed over.
static bool errCapped = false;

// Appends n bytes of s to the grown text; 0 or GRIB_E_NO_MEMORY.
static int growAppend(char **ptr, size_t *len, const char *s, size_t n) {
  // The old NUL is overwritten: with "hello" *len is 6, so old is 5, and adding 3 bytes allocates
  // 9. With *len 0 the value in *ptr is ignored and a new block is started.
  size_t old = *len ? *len - 1 : 0;
  char *p = (char *)realloc(*len ? *ptr : nullptr, old + n + 1);
  // *ptr and *len are still untouched here, so after a failure the caller keeps a valid text.
  if (!p) return GRIB_E_NO_MEMORY;
  memcpy(p + old, s, n);
  p[old + n] = '\0';
  *ptr = p;
  *len = old + n + 1;
  return 0;
}

// Walks the format from one '%' to the next, copying the plain stretches and rebuilding each
// number directive for snprintf. A null or empty format leaves *ptr and *len as they are, so a
// caller starting from null must expect null back even though the result is 0.
int allocSprintf(char **ptr, size_t *len, const char *fmt, va_list args) {
  if (!fmt || !*fmt) return 0;
  // Makes a real empty string first, so a non-empty format that yields nothing, such as "%s" with
  // a null argument, still gives "" and not null.
  if (*len == 0) {
    char *p = (char *)realloc(*ptr, 1);
    if (!p) return GRIB_E_NO_MEMORY;
    p[0] = '\0';
    *ptr = p;
    *len = 1;
  }
  const char *f = fmt;
  char work[330];
  while (*f) {
    const char *pct = strchr(f, '%');
    if (!pct) return growAppend(ptr, len, f, strlen(f));
    if (pct > f && growAppend(ptr, len, f, (size_t)(pct - f))) return GRIB_E_NO_MEMORY;
    // The test of *q has to come before strchr, which also finds the terminating NUL and would let
    // the scan run past the end of the format.
    const char *q = pct + 1;
    while (*q && strchr("0123456789.", *q)) q++;
    bool is_long = false;
    if (*q == 'l' || *q == 'L') {
      is_long = true;
      q++;
    }
    if (!*q) {  // ends right after the digits: copy them
      return growAppend(ptr, len, pct + 1, (size_t)(q - pct - 1));
    }
    // Length from '%' up to but not including the conversion letter: 1 for "%d", 4 for "%5.2f", 2
    // for "%ld".
    size_t dir = (size_t)(q - pct);
    char conv = *q;
    // Keeps spec within its 24 bytes: at most 18 bytes are copied, and "ld" with the NUL brings
    // that to 21. A longer directive is copied as text and takes no argument.
    if (dir >= 19) {
      if (growAppend(ptr, len, pct, dir + 1)) return GRIB_E_NO_MEMORY;
      f = q + 1;
      continue;
    }
    char spec[24];
    memcpy(spec, pct, dir);
    int r = 0;
    switch (conv) {
      case 'c': {
        // A char is promoted to int when passed through "...", so it has to be fetched as int.
        char c = (char)va_arg(args, int);
        r = growAppend(ptr, len, &c, 1);
        break;
      }
      case 'd': {
        // width and precision from the directive, always printed as long
        size_t k = 0;
        memcpy(spec, pct, dir);
        k = dir;
        if (is_long) k--;  // drop the length letter, added back below
        spec[k++] = 'l';
        spec[k++] = 'd';
        spec[k] = '\0';
        // The type fetched must match what the caller passed, so only "%ld" reads a long; a plain
        // int is widened afterwards to suit the rebuilt "ld".
        long v = is_long ? va_arg(args, long) : (long)va_arg(args, int);
        int n = snprintf(work, sizeof work, spec, v);
        r = growAppend(ptr, len, work, n < 0 ? 0 : (size_t)n < sizeof work ? (size_t)n : sizeof work - 1);
        break;
      }
      case 'e':
      case 'f':
      case 'g': {
        size_t k = dir;
        if (is_long) k--;
        spec[k++] = conv;
        spec[k] = '\0';
        double v = va_arg(args, double);
        int n = snprintf(work, sizeof work, spec, v);
        // snprintf returns the length it wanted, which may exceed work. 1e308 with "%.50f" wants
        // 360 characters, of which the 329 that were written are appended.
        r = growAppend(ptr, len, work, n < 0 ? 0 : (size_t)n < sizeof work ? (size_t)n : sizeof work - 1);
        break;
      }
      case 's':
        if (dir == 1) {
          // A null string adds nothing, but its argument is still taken, so the later directives
          // stay in step.
          const char *s = va_arg(args, const char *);
          if (s) r = growAppend(ptr, len, s, strlen(s));
        } else {
          // With digits or a length letter no argument is taken and the directive is copied
          // without its '%': "%5s" comes out as "5s".
          r = growAppend(ptr, len, pct + 1, dir);
        }
        break;
      case 'S':
        if (dir == 1) {
          char **list = va_arg(args, char **);
          for (size_t i = 0; list && list[i] && !r; i++) {
            // The comma goes before each entry except the first, so {"a", "b"} gives "a,b" with
            // none at the end.
            if (i) r = growAppend(ptr, len, ",", 1);
            if (!r) r = growAppend(ptr, len, list[i], strlen(list[i]));
          }
        } else {
          r = growAppend(ptr, len, pct + 1, dir);
        }
        break;
      default:
        // Copies what follows the '%', so "%%" gives a single "%" and "%-5d" gives "-5d".
        r = growAppend(ptr, len, pct + 1, dir);
        break;
    }
    if (r) return GRIB_E_NO_MEMORY;
    f = q + 1;
  }
  return 0;
}

// When memory runs out *ptr may hold the part built so far, so the caller has to free it after a
// failure too.
int mallocSprintf(char **ptr, const char *fmt, ...) {
  *ptr = nullptr;
  if (!fmt) return 0;
  size_t len = 0;
  va_list ap;
  va_start(ap, fmt);
  int r = allocSprintf(ptr, &len, fmt, ap);
  va_end(ap);
  return r;
}

int reallocSprintf(char **ptr, const char *fmt, ...) {
  if (!fmt) return 0;
  // The size is taken from the string length, so *ptr must be null or a NUL-terminated heap block
  // that realloc may move.
  size_t len = *ptr ? strlen(*ptr) + 1 : 0;
  va_list ap;
  va_start(ap, fmt);
  int r = allocSprintf(ptr, &len, fmt, ap);
  va_end(ap);
  return r;
}

static const char kCapLine[] = "\xE2\x80\xA6\n";  // "…"

char *errSprintf(const char *fmt, ...) {
  if (!fmt) {
    char *ret = errBuffer;
    errBuffer = nullptr;
    errBuff_len = 0;
    errCapped = false;
    return ret;
  }
  if (errCapped) return nullptr;
  va_list ap;
  va_start(ap, fmt);
  allocSprintf(&errBuffer, &errBuff_len, fmt, ap);
  va_end(ap);
  if (errBuff_len > GRIB_ERR_CAP) {
    // keep the first lines, then one "…" line
    size_t keep = GRIB_ERR_CAP - sizeof kCapLine;
    while (keep > 0 && errBuffer[keep - 1] != '\n') keep--;
    // sizeof counts the NUL, so this also ends the string. At most 8192 - 5 = 8187 bytes of whole
    // lines stay in front; if there is no line break among them, only the "…" line remains.
    memcpy(errBuffer + keep, kCapLine, sizeof kCapLine);
    errBuff_len = keep + sizeof kCapLine;
    char *p = (char *)realloc(errBuffer, errBuff_len);
    // Shrinking only gives memory back; if it fails, the larger block stays in use.
    if (p) errBuffer = p;
    errCapped = true;
  }
  return nullptr;
}

void preErrSprintf(const char *fmt, ...) {
  if (!fmt) return;
  char *pre = nullptr;
  size_t len = 0;
  va_list ap;
  va_start(ap, fmt);
  int r = allocSprintf(&pre, &len, fmt, ap);
  va_end(ap);
  // If the text could not be built in full, the pending error text is left unchanged.
  if (r || !pre) {
    free(pre);
    return;
  }
  if (!errBuffer) {
    errBuffer = pre;
    errBuff_len = len;
  } else {
    size_t plen = len - 1, olen = errBuff_len - 1;
    char *p = (char *)malloc(plen + olen + 1);
    if (!p) {
      free(pre);
      return;
    }
    memcpy(p, pre, plen);
    // olen + 1 brings the old text's NUL along.
    memcpy(p + plen, errBuffer, olen + 1);
    free(pre);
    free(errBuffer);
    errBuffer = p;
    errBuff_len = plen + olen + 1;
  }
  if (errBuff_len > GRIB_ERR_CAP && !errCapped) {
    size_t keep = GRIB_ERR_CAP - sizeof kCapLine;
    while (keep > 0 && errBuffer[keep - 1] != '\n') keep--;
    memcpy(errBuffer + keep, kCapLine, sizeof kCapLine);
    errBuff_len = keep + sizeof kCapLine;
    errCapped = true;
  }
}

// Warning collector.
static int warnOutType = 0, warnDetail = 0, warnFileDetail = 0;
static FILE *warnFP = nullptr;
static char *warnBuff = nullptr;
static size_t warnBuffLen = 0;
// Highest severity since the last myWarnClear, -1 when there was none.
static int8_t warnLevel = -1;

// Types 1 to 3 write to a stream and also collect in memory, 4 to 6 write to the stream only, and
// 0 only collects. Values out of range fall back to 0.
void myWarnSet(int out_type, int detail, int file_detail, void *fp) {
  warnOutType = (out_type < 0 || out_type > 6) ? 0 : out_type;
  warnDetail = (detail < 0 || detail > 2) ? 0 : detail;
  warnFileDetail = (file_detail < 0 || file_detail > 2) ? 0 : file_detail;
  switch (warnOutType) {
    case 1:
    case 4: warnFP = stdout; break;
    case 2:
    case 5: warnFP = stderr; break;
    case 3:
    case 6: warnFP = fp ? (FILE *)fp : stderr; break;
    default: warnFP = nullptr; break;
  }
}

// Detail 0 lets every severity through, 1 only errors (severity 2), and 2 nothing.
static bool detailAllows(int detail, int sev) { return detail == 0 || (detail == 1 && sev == 2); }

int _myWarn(int level, const char *fmt, va_list args) {
  if (level < 0 || level > 5) level = 0;
  // Level 4, for example, gives severity 1 to be put in front.
  int sev = level % 3;
  bool front = level >= 3;
  // Recorded before any filtering, so myWarnLevel also reflects messages that no output took.
  if (sev > warnLevel) warnLevel = (int8_t)sev;
  char *msg = nullptr;
  size_t len = 0;
  if (allocSprintf(&msg, &len, fmt, args) || !msg) {
    free(msg);
    return 0;
  }
  if (warnOutType != 0 && warnFP && detailAllows(warnFileDetail, sev)) fputs(msg, warnFP);
  if (warnOutType <= 3 && detailAllows(warnDetail, sev)) {
    // With nothing collected yet, front and back are the same, and the append branch starts the
    // text.
    if (front && warnBuff) {
      size_t n = strlen(msg), o = strlen(warnBuff);
      char *p = (char *)malloc(n + o + 1);
      if (p) {
        memcpy(p, msg, n);
        memcpy(p + n, warnBuff, o + 1);
        free(warnBuff);
        warnBuff = p;
        warnBuffLen = n + o + 1;
      }
    } else {
      growAppend(&warnBuff, &warnBuffLen, msg, strlen(msg));
    }
  }
  free(msg);
  return 0;
}

int myWarn(int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  _myWarn(level, fmt, ap);
  va_end(ap);
  return 0;
}

int myWarnRet(int level, int code, const char *file, int line, const char *fmt, ...) {
  char *msg = nullptr;
  size_t len = 0;
  va_list ap;
  va_start(ap, fmt);
  if (fmt) allocSprintf(&msg, &len, fmt, ap);
  va_end(ap);
  if (file) {
    if (msg)
      myWarn(level, "(%s, line %d) %s", file, line, msg);
    else
      myWarn(level, "(%s, line %d)\n", file, line);
  } else if (msg) {
    // The finished message is passed as an argument, not as the format, so a '%' inside it is not
    // interpreted a second time.
    myWarn(level, "%s", msg);
  }
  free(msg);
  return code;
}

int myWarnClear(char **msg, int close_file) {
  *msg = warnBuff;
  warnBuff = nullptr;
  warnBuffLen = 0;
  int l = warnLevel;
  warnLevel = -1;
  if (close_file && warnFP && warnFP != stdout && warnFP != stderr) fclose(warnFP);
  // The out type stays set; the test of warnFP in _myWarn is what stops further stream output
  // until myWarnSet is called again.
  if (close_file) warnFP = nullptr;
  return l;
}

int myWarnNotEmpty(void) { return warnBuff ? 1 : 0; }
int myWarnLevel(void) { return warnLevel; }

// Second warning module: one level per output (0 off, else the least severity it takes).
static struct {
  int out = 0, err = 1, mem = 0, file = 0;
  char *buff = nullptr;
  size_t buffLen = 0;
  FILE *fp = nullptr;
} warn;

static int clampLevel(int l) { return l < 0 ? 0 : (l > 3 ? 3 : l); }

void myWarnSetLevels(int outLevel, int errLevel, int memLevel, int fileLevel, FILE *logFp) {
  warn.out = clampLevel(outLevel);
  warn.err = clampLevel(errLevel);
  warn.mem = clampLevel(memLevel);
  warn.fp = logFp;
  // Without a stream the file level is forced to 0, whatever was asked for.
  warn.file = logFp ? clampLevel(fileLevel) : 0;
}

// Level 2 takes severities 2 and 3 but not 1; level 0 takes none.
static bool levelTakes(int level, int sev) { return level != 0 && level <= sev; }

// The message of severity sev to every output whose level takes it.
static int warnIssue(int sev, const char *prefix, const char *fmt, va_list args) {
  char *msg = nullptr;
  size_t len = 0;
  if (prefix) growAppend(&msg, &len, prefix, strlen(prefix));
  if (allocSprintf(&msg, &len, fmt, args) != 0) {
    free(msg);
    return GRIB_E_WARN_MEMORY;
  }
  // Null only when there is no prefix text and the format is empty, so there is nothing to issue.
  if (!msg) return 0;
  int rc = 0;
  // A failed output does not stop the others. rc keeps the last failure, so a memory failure
  // replaces a write failure.
  if (levelTakes(warn.out, sev) && fputs(msg, stdout) < 0) rc = GRIB_E_WARN_WRITE;
  if (levelTakes(warn.err, sev) && fputs(msg, stderr) < 0) rc = GRIB_E_WARN_WRITE;
  if (levelTakes(warn.file, sev) && warn.fp && fputs(msg, warn.fp) < 0) rc = GRIB_E_WARN_WRITE;
  if (levelTakes(warn.mem, sev) && growAppend(&warn.buff, &warn.buffLen, msg, strlen(msg)) != 0)
    rc = GRIB_E_WARN_MEMORY;
  free(msg);
  return rc;
}

int myWarn_Note(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = warnIssue(1, nullptr, fmt, ap);
  va_end(ap);
  return rc;
}

int myWarn_Warn(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = warnIssue(2, nullptr, fmt, ap);
  va_end(ap);
  return rc;
}

int myWarn_Err(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = warnIssue(3, nullptr, fmt, ap);
  va_end(ap);
  return rc;
}

int myWarn_Loc(int sev, const char *file, int line, const char *fmt, ...) {
  char prefix[300];
  // A long file name is cut to fit the 300 bytes. Without a file the array stays unset and is not
  // passed on.
  if (file) snprintf(prefix, sizeof prefix, "(%s line %d) ", file, line);
  va_list ap;
  va_start(ap, fmt);
  int rc = warnIssue(sev, file ? prefix : nullptr, fmt, ap);
  va_end(ap);
  return rc;
}

void myWarnTakeBuffer(int close_file, char **msg) {
  *msg = warn.buff;
  warn.buff = nullptr;
  warn.buffLen = 0;
  if (close_file && warn.fp) {
    if (warn.fp != stdout && warn.fp != stderr) fclose(warn.fp);
    warn.fp = nullptr;
    // Turned off with the stream; myWarnSetLevels has to supply a new one to log again.
    warn.file = 0;
  }
}
