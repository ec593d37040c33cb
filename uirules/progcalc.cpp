// Progress arithmetic without division by zero or overflow.
#include "uirules/progcalc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int ProgressPermille(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 1000;
  // done < total, so done * 1000 cannot overflow for any total below 2^53.
  if (done > INT64_MAX / 1000) return (int)(done / (total / 1000 > 0 ? total / 1000 : 1));
  return (int)(done * 1000 / total);
}

int FProgEstimate(fprog_est_st *est, int v, int64_t elapsed_ms, char *label, int size) {
  if (!est || v == est->last) return 0;
  int changed = 0;
  if (est->running && v > est->last) {
    // Clamped to about 30 years, so the products below stay far inside 64 bits.
    int64_t e = elapsed_ms < 0 ? 0 : elapsed_ms > 1000000000000LL ? 1000000000000LL : elapsed_ms;
    est->step_ms = est->step_ms == 0 ? e : (95 * est->step_ms + 5 * e) / 100;
    int64_t left = 1000 - v;
    if (left < 0) left = 0;
    int64_t h = left * est->step_ms / (v - est->last);  // left <= 1000, step_ms < 2^53
    int64_t s = h / 1000;
    if (s > 359999) s = 359999;  // 99:59:59
    if (llabs(s - est->shown_s) > 5) {
      est->shown_s = (int32_t)s;
      if (label && size > 0) {
        int64_t hours = s / 3600, minutes = s / 60 - 60 * hours, seconds = s - 60 * (s / 60);
        snprintf(label, size, "%02d:%02d:%02d", (int)hours, (int)minutes, (int)seconds);
      }
      changed = 1;
    }
  }
  est->last = v;
  est->running = 1;
  return changed;
}

// Drops the first whole lines until at most max_lines and max_bytes remain; a last line longer
// than max_bytes keeps its end.
static void log_trim(fprog_log_st *log, int32_t max_lines, size_t max_bytes) {
  if (log->lines <= max_lines && log->len <= max_bytes) return;
  size_t cut = 0;
  int32_t lines = log->lines;
  while (cut < log->len && (lines > max_lines || log->len - cut > max_bytes)) {
    const char *nl = (const char *)memchr(log->text + cut, '\n', log->len - cut);
    if (!nl) {
      cut = log->len - max_bytes;  // one line over the bound: its end stays
      break;
    }
    cut = (size_t)(nl - log->text) + 1;
    lines--;
  }
  memmove(log->text, log->text + cut, log->len - cut + 1);
  log->len -= cut;
  log->lines = lines;
}

int FProgLogAppend(fprog_log_st *log, const char *text) {
  if (!log) return -1;
  if (!text || !*text) return 0;
  const size_t n = strlen(text);
  if (log->len + n + 1 > log->cap) {
    size_t cap = log->cap ? log->cap : 4096;
    while (cap < log->len + n + 1) cap *= 2;
    char *t = (char *)realloc(log->text, cap);
    if (!t) return -9;
    log->text = t;
    log->cap = cap;
  }
  memcpy(log->text + log->len, text, n + 1);
  log->len += n;
  for (size_t i = 0; i < n; i++) log->lines += text[i] == '\n';
  // Trimmed to three quarters when over, so that a long scan moves the text once in many lines.
  if (log->lines > FPROG_LOG_LINES || log->len > FPROG_LOG_BYTES)
    log_trim(log, FPROG_LOG_LINES * 3 / 4, FPROG_LOG_BYTES * 3 / 4);
  log->changed = 1;
  return 0;
}

void FProgLogFree(fprog_log_st *log) {
  if (!log) return;
  free(log->text);
  memset(log, 0, sizeof *log);
}

int FProgDue(int64_t *last, int64_t now_ms, int64_t every_ms) {
  if (!last) return 0;
  if (*last != 0 && now_ms >= *last && now_ms - *last < every_ms) return 0;
  *last = now_ms ? now_ms : 1;
  return 1;
}
