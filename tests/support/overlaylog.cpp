// Call log of the overlay drawers, for the chart view's order tests.
#include "support/overlaylog.h"

#include <pthread.h>
#include <string.h>

#include "base/rc.h"

// Keeps a bounded list of drawing calls behind one mutex, so several threads can append while
// another reads. Starting empties the list and opens it; calls are then stored in the order they
// take the lock. Stopping only closes it, so the entries remain for reading.
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static overlay_call_st log_calls[OVERLAY_LOG_MAX];
static int log_count;
static int log_on;

void OverlayLogCall(const char *name, int has_target) {
  pthread_mutex_lock(&log_lock);
  // A call past the limit is dropped, so the earliest 512 stay.
  if (log_on && log_count < OVERLAY_LOG_MAX) {
    // Only the pointer is stored, so the text must outlive the log.
    log_calls[log_count].name = name;
    log_calls[log_count].has_target = has_target;
    log_count++;
  }
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogStart(void) {
  pthread_mutex_lock(&log_lock);
  log_count = 0;
  log_on = 1;
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogStop(void) {
  pthread_mutex_lock(&log_lock);
  log_on = 0;
  pthread_mutex_unlock(&log_lock);
}

int OverlayLogCount(void) {
  pthread_mutex_lock(&log_lock);
  int n = log_count;
  pthread_mutex_unlock(&log_lock);
  return n;
}

int OverlayLogGet(int i, overlay_call_st *out) {
  if (!out) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&log_lock);
  int rc = -1;
  if (i >= 0 && i < log_count) {
    *out = log_calls[i];
    rc = 0;
  }
  pthread_mutex_unlock(&log_lock);
  return rc;
}
