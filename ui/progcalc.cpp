// Progress arithmetic without division by zero or overflow.
#include "ui/progcalc.h"

#include <stdio.h>
#include <stdlib.h>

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
