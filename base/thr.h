// Threads, auto-reset events, a small worker pool and a stopwatch over POSIX threads.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

// An auto-reset event: a set is remembered until one wait consumes it.
struct thr_event_st {
  int32_t signalled;     // 1 after a set, 0 after a wait
  pthread_cond_t cond;
  pthread_mutex_t mutex;  // guards signalled
};

typedef void *(*thr_func_fn)(void *);

// Starts a thread running func(arg) and stores its handle into *thread. The thread is
// detached: it is never joined and ends by returning. Returns 0 or the thread library's
// error code (22 for a null thread or function).
int thr_create(pthread_t *thread, thr_func_fn func, void *arg);

// Called by an owner after its thread has reported its exit; does nothing, returns 0.
int thr_destroy(pthread_t *thread);

// The event operations return 0 or the thread library's error code; 22 (EINVAL) for a
// null event, without touching anything.

// Initialises the mutex, then the condition variable, and clears signalled. On a failure
// nothing stays initialised.
int thr_event_init(thr_event_st *event);
// Destroys the condition variable and the mutex; returns the result for the mutex.
// Never call it while a thread can still wait on the event.
int thr_event_destroy(thr_event_st *event);
// Marks the event signalled and wakes one waiter. Callable from any thread.
int thr_event_set(thr_event_st *event);
// Returns at once when signalled, else waits once on the condition (a set or a spurious
// wake-up ends it). Leaves signalled at 0. Callers re-check their own condition.
int thr_event_wait(thr_event_st *event);
// As thr_event_wait with a deadline of now + ms milliseconds; ETIMEDOUT when it passed.
int thr_event_timedwait_ms(thr_event_st *event, long ms);
// Waits until the event is set or ms milliseconds have passed, whatever else wakes the wait
// meanwhile: the stop-and-wait of a thread's exit event. 0 when it was set (signalled left at 0);
// ETIMEDOUT when the time passed first; EINVAL for a null event.
int thr_event_wait_set_ms(thr_event_st *event, long ms);
// As thr_event_wait with a deadline of the current whole second + seconds, so the wait
// lasts between seconds - 1 and seconds; ETIMEDOUT when it passed.
int thr_event_timedwait(thr_event_st *event, long seconds);

// Deadline of a timed wait of ms milliseconds started at now (internal; exposed for tests).
void int_thr_deadline_ms(const struct timeval *now, long ms, struct timespec *deadline);

// Holds a mutex from its construction to the end of its scope.
struct ThrGuard {
  pthread_mutex_t *m;
  explicit ThrGuard(pthread_mutex_t *x) : m(x) { pthread_mutex_lock(m); }
  ~ThrGuard() { pthread_mutex_unlock(m); }
  ThrGuard(const ThrGuard &) = delete;
  ThrGuard &operator=(const ThrGuard &) = delete;
};

// A fixed-size process-wide worker pool. No part of the program relies on it.
typedef void (*thr_task_fn)(void *);
// Sets up the pool with the given number of slots (threads start on first use).
// Returns 0; RC_BAD_ARGUMENT for slots < 1 or a pool already set up; RC_NO_MEMORY out of memory.
int thrpool_init(int slots);
// Hands task(arg) to the first slot without a task, starting its thread on first use.
// Returns 0; RC_BAD_ARGUMENT when the thread cannot start (or there is no pool / no task); RC_BUSY when
// every slot is busy.
int thrpool_submit(thr_task_fn task, void *arg);
// Drops the tasks not yet started, wakes the workers, waits until all of them have left
// (a running task is finished first) and frees the pool. Returns 0; RC_BAD_ARGUMENT without a pool.
int thrpool_free(void);

// Stopwatch. start is the caller's variable, or the process-wide start_tv when null
// (start_tv has no lock: one user at a time).
extern struct timeval start_tv;

// Records the current time of day into start.
void timer_start(struct timeval *start);
// Prints "<label> running time: s.mmm\n" ("Running time: s.mmm\n" without a label) to
// standard output; returns the number of characters printed.
int timer_stop(const struct timeval *start, const char *label);
// The same text without the line end into buffer of size bytes (nothing when buffer is
// null). Returns the length of the full text, as snprintf does, or 0 without a buffer.
int timer_stop_buf(const struct timeval *start, const char *label, char *buffer, size_t size);
// Elapsed milliseconds since start, in 32-bit arithmetic.
int32_t timer_stop_diff(const struct timeval *start);
// The millisecond part of the current time of day, 0 to 999.
int timer_get_ms(void);

// Elapsed whole seconds and milliseconds from start to now (internal; exposed for tests).
void int_timer_elapsed(const struct timeval *start, const struct timeval *now, long *seconds,
                       long *millis);
