// Progress arithmetic: per-mille values and the remaining-time estimate of the progress dialog.
#ifndef NAUTIVA_UIRULES_PROGCALC_H
#define NAUTIVA_UIRULES_PROGCALC_H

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

// The progress dialog's log as it is shown: the last FPROG_LOG_LINES lines, at most
// FPROG_LOG_BYTES bytes, so that a scan of thousands of charts costs the toolkit no more than a
// page of text. The owner zero-fills it and frees it with FProgLogFree.
#define FPROG_LOG_LINES 1000
#define FPROG_LOG_BYTES (128 * 1024)
struct fprog_log_st {
  char *text;       // owned, len bytes and a terminating 0; null while empty
  size_t len, cap;
  int32_t lines;    // line ends in text
  int32_t changed;  // set by every append, cleared by the owner when it shows the text
};

// Appends text, then drops whole lines from the front until both bounds hold (a single line
// longer than the byte bound keeps its last bytes). 0; -1 null log; -9 out of memory (the log
// as before).
int FProgLogAppend(fprog_log_st *log, const char *text);
// Frees the text and clears the record. Cannot fail.
void FProgLogFree(fprog_log_st *log);

// Pacing of the dialog: it shows its log and label at most every FPROG_SHOW_MS and lets the
// toolkit run at most every FPROG_YIELD_MS, whatever the rate of the calls.
#define FPROG_SHOW_MS 250
#define FPROG_YIELD_MS 50
// 1 when a thing done at most every every_ms, last done at *last (0: never), may be done at
// now_ms, which then becomes *last; else 0. A clock that went back counts as due.
int FProgDue(int64_t *last, int64_t now_ms, int64_t every_ms);

#endif
