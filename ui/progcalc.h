// Progress arithmetic: per-mille values and the remaining-time estimate of the progress dialog.
#ifndef NAUTIVA_UI_PROGCALC_H
#define NAUTIVA_UI_PROGCALC_H

#include <stdint.h>

// done * 1000 / total in 64-bit arithmetic, limited to 0..1000; 0 when total is 0 or less.
int ProgressPermille(int64_t done, int64_t total);

// Remaining-time state of one dialog.
struct fprog_est_st {
  int64_t step_ms;    // smoothed milliseconds per change, 0 before the first
  int32_t last;       // gauge value at the last change
  int32_t shown_s;    // seconds in the label
  int32_t running;    // the step timer runs
};

// One change of the first gauge to v after elapsed_ms since the previous change. When the
// estimate moved by more than 5 seconds, writes "%02d:%02d:%02d" into label and returns 1; else 0.
// Equal values change nothing; a value at or below the last one only restarts the measurement.
int FProgEstimate(fprog_est_st *est, int v, int64_t elapsed_ms, char *label, int size);

#endif
