// Threads, auto-reset events, a small worker pool and a stopwatch over POSIX threads.
#include "base/thr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/rc.h"

// Wraps POSIX threads in calls that return codes, and adds events, a pool of lazily started
// workers and a wall-clock stopwatch. An event keeps its flag under its own mutex, so a set made
// before the wait is still seen. The pool passes a task through a slot's fields under pool_mutex
// and then sets the slot's event; the worker copies the task, runs it unlocked and clears the
// slot, which frees it for the next submit. Shutdown raises pool_stop, wakes the started workers
// and waits for their left marks before it frees the slots.
struct timeval start_tv;

int thr_create(pthread_t *thread, thr_func_fn func, void *arg) {
  if (!thread || !func) return EINVAL;
  int rc = pthread_create(thread, nullptr, func, arg);
  if (rc != 0) return rc;
  // Worker threads are never joined; detaching lets the system reclaim them on exit.
  pthread_detach(*thread);
  return 0;
}

// Nothing remains to be released here, because thr_create has already detached the thread.
int thr_destroy(pthread_t *thread) {
  (void)thread;
  return 0;
}

int thr_event_init(thr_event_st *event) {
  if (!event) return EINVAL;
  int rc = pthread_mutex_init(&event->mutex, nullptr);
  if (rc != 0) return rc;
  rc = pthread_cond_init(&event->cond, nullptr);
  if (rc != 0) {
    pthread_mutex_destroy(&event->mutex);
    return rc;
  }
  event->signalled = 0;
  return 0;
}

int thr_event_destroy(thr_event_st *event) {
  if (!event) return EINVAL;
  pthread_cond_destroy(&event->cond);
  return pthread_mutex_destroy(&event->mutex);
}

int thr_event_set(thr_event_st *event) {
  if (!event) return EINVAL;
  int rc = pthread_mutex_lock(&event->mutex);
  if (rc != 0) return rc;
  // The flag changes under the mutex, so a waiter that has just read 0 is already asleep on the
  // condition when the signal comes. Two sets before one wait count as one.
  event->signalled = 1;
  rc = pthread_cond_signal(&event->cond);
  pthread_mutex_unlock(&event->mutex);
  return rc;
}

int thr_event_wait(thr_event_st *event) {
  if (!event) return EINVAL;
  int rc = pthread_mutex_lock(&event->mutex);
  if (rc != 0) return rc;
  if (event->signalled == 0) rc = pthread_cond_wait(&event->cond, &event->mutex);
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return rc;
}

// One timed wait on the condition; deadline is absolute (CLOCK_REALTIME).
static int int_event_wait_until(thr_event_st *event, const struct timespec *deadline) {
  int rc = pthread_mutex_lock(&event->mutex);
  if (rc != 0) return rc;
  // An earlier set is consumed before the deadline is looked at, so the result is 0 even when the
  // deadline has already passed.
  if (event->signalled) {
    event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return 0;
  }
  rc = pthread_cond_timedwait(&event->cond, &event->mutex, deadline);
  // A set that came as the deadline passed counts as a wake-up: taking it away as a time-out
  // would lose it.
  if (event->signalled) rc = 0;
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return rc;
}

// Adds ms to now and carries at most once, as both microsecond parts are below 1000000. For 10 s
// 900000 us plus 2250 ms, 12 s and 1150000 us become 13 s and 150000 us, giving tv_nsec 150000000.
// Without the carry tv_nsec could reach 1000000000, which pthread_cond_timedwait rejects.
void int_thr_deadline_ms(const struct timeval *now, long ms, struct timespec *deadline) {
  long sec = (long)now->tv_sec + ms / 1000;
  long usec = (long)now->tv_usec + (ms % 1000) * 1000;
  if (usec >= 1000000) {
    sec += 1;
    usec -= 1000000;
  }
  deadline->tv_sec = sec;
  deadline->tv_nsec = usec * 1000;
}

int thr_event_timedwait_ms(thr_event_st *event, long ms) {
  if (!event) return EINVAL;
  struct timeval now;
  // The condition has default attributes, so its deadlines are measured on the real-time clock,
  // the one gettimeofday reads.
  gettimeofday(&now, nullptr);
  struct timespec deadline;
  int_thr_deadline_ms(&now, ms, &deadline);
  return int_event_wait_until(event, &deadline);
}

int thr_event_wait_set_ms(thr_event_st *event, long ms) {
  if (!event) return EINVAL;
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timespec deadline;
  int_thr_deadline_ms(&now, ms, &deadline);
  int rc = pthread_mutex_lock(&event->mutex);
  if (rc != 0) return rc;
  // The deadline is absolute, so waiting again after a spurious wake-up does not lengthen the
  // total wait.
  while (!event->signalled && pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) != ETIMEDOUT) {
  }
  // The flag decides, not the wait's result: a set that arrives just as the time runs out still
  // returns 0.
  const int set = event->signalled != 0;
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return set ? 0 : ETIMEDOUT;
}

int thr_event_timedwait(thr_event_st *event, long seconds) {
  if (!event) return EINVAL;
  struct timespec deadline;
  // The fraction of the current second is dropped: called at 100.7 s with seconds 2, the deadline
  // is 102.0 s and the wait lasts 1.3 s.
  deadline.tv_sec = time(nullptr) + seconds;
  deadline.tv_nsec = 0;
  return int_event_wait_until(event, &deadline);
}

// ---- worker pool ----

struct thr_slot_st {
  pthread_t thread;
  int started;
  int left;  // set by the worker as it leaves
  // Non-null marks the slot as taken, from the submit until the worker has finished the run.
  thr_task_fn task;
  void *arg;
  thr_event_st event;  // wakes the worker
};

// Guards the pool variables below and the slots' task, arg and left. It is not held while a task
// runs, so a task may itself call thrpool_submit.
static pthread_mutex_t pool_mutex = PTHREAD_MUTEX_INITIALIZER;
// Signalled under pool_mutex as a worker leaves. It lives as long as the process, so a
// leaving worker never touches anything of its slot after it let go of pool_mutex.
static pthread_cond_t pool_left = PTHREAD_COND_INITIALIZER;
static thr_slot_st *pool_slots;
static int pool_count;
static int pool_stop;

static void *int_thread_func(void *p) {
  thr_slot_st *slot = (thr_slot_st *)p;
  for (;;) {
    pthread_mutex_lock(&pool_mutex);
    // Tested before the task is picked up, so a worker leaves at the first pass after pool_stop is
    // raised, once any running task has returned.
    if (pool_stop) {
      pthread_mutex_unlock(&pool_mutex);
      break;
    }
    thr_task_fn task = slot->task;
    void *arg = slot->arg;
    pthread_mutex_unlock(&pool_mutex);
    if (task) {
      task(arg);
      pthread_mutex_lock(&pool_mutex);
      // Cleared only after the run, which keeps submit from giving this slot a second task
      // meanwhile.
      slot->task = nullptr;
      slot->arg = nullptr;
      pthread_mutex_unlock(&pool_mutex);
      continue;
    }
    // The one-second limit makes an idle worker look at pool_stop and its task again even when no
    // set reaches it.
    thr_event_timedwait_ms(&slot->event, 1000);
  }
  pthread_mutex_lock(&pool_mutex);
  slot->left = 1;
  pthread_cond_broadcast(&pool_left);
  pthread_mutex_unlock(&pool_mutex);
  return nullptr;
}

int thrpool_init(int slots) {
  if (slots < 1) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&pool_mutex);
  if (pool_slots) {
    pthread_mutex_unlock(&pool_mutex);
    return RC_BAD_ARGUMENT;
  }
  thr_slot_st *s = (thr_slot_st *)calloc((size_t)slots, sizeof(thr_slot_st));
  if (!s) {
    pthread_mutex_unlock(&pool_mutex);
    return RC_NO_MEMORY;
  }
  for (int i = 0; i < slots; i++) {
    if (thr_event_init(&s[i].event) != 0) {
      // A failed thr_event_init leaves nothing behind, so only the earlier events are undone: a
      // failure at i = 2 destroys events 0 and 1.
      for (int j = 0; j < i; j++) thr_event_destroy(&s[j].event);
      free(s);
      pthread_mutex_unlock(&pool_mutex);
      return RC_NO_MEMORY;
    }
  }
  pool_slots = s;
  pool_count = slots;
  pool_stop = 0;
  pthread_mutex_unlock(&pool_mutex);
  return 0;
}

int thrpool_submit(thr_task_fn task, void *arg) {
  if (!task) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&pool_mutex);
  if (!pool_slots || pool_stop) {
    pthread_mutex_unlock(&pool_mutex);
    return RC_BAD_ARGUMENT;
  }
  // The lowest free slot wins, so a further thread starts only when all slots before it are busy.
  for (int i = 0; i < pool_count; i++) {
    thr_slot_st *slot = &pool_slots[i];
    if (slot->task) continue;
    slot->task = task;
    slot->arg = arg;
    if (!slot->started) {
      // The new worker's first step is to lock pool_mutex, held here, so it cannot look at the
      // slot before started is stored.
      if (thr_create(&slot->thread, int_thread_func, slot) != 0) {
        slot->task = nullptr;
        slot->arg = nullptr;
        pthread_mutex_unlock(&pool_mutex);
        return RC_BAD_ARGUMENT;
      }
      slot->started = 1;
    }
    pthread_mutex_unlock(&pool_mutex);
    thr_event_set(&slot->event);
    return 0;
  }
  pthread_mutex_unlock(&pool_mutex);
  return RC_BUSY;
}

// Must not be called from a pool task: it would wait for its own worker, which cannot leave before
// the task returns.
int thrpool_free(void) {
  pthread_mutex_lock(&pool_mutex);
  if (!pool_slots) {
    pthread_mutex_unlock(&pool_mutex);
    return RC_BAD_ARGUMENT;
  }
  pool_stop = 1;
  for (int i = 0; i < pool_count; i++) {
    pool_slots[i].task = nullptr;
    pool_slots[i].arg = nullptr;
  }
  thr_slot_st *s = pool_slots;
  int n = pool_count;
  // Released before the wait, since a worker needs this mutex to see pool_stop and to report that
  // it has left.
  pthread_mutex_unlock(&pool_mutex);
  for (int i = 0; i < n; i++) {
    if (!s[i].started) continue;
    thr_event_set(&s[i].event);
    // All workers share pool_left, so a wake-up may belong to another slot; left is therefore
    // tested again each time.
    pthread_mutex_lock(&pool_mutex);
    while (!s[i].left) pthread_cond_wait(&pool_left, &pool_mutex);
    pthread_mutex_unlock(&pool_mutex);
  }
  for (int i = 0; i < n; i++) {
    thr_destroy(&s[i].thread);
    thr_event_destroy(&s[i].event);
  }
  pthread_mutex_lock(&pool_mutex);
  // Kept non-null until now, so that thrpool_init refuses a second pool while the old one is being
  // taken down.
  pool_slots = nullptr;
  pool_count = 0;
  pool_stop = 0;
  pthread_mutex_unlock(&pool_mutex);
  free(s);
  return 0;
}

// ---- stopwatch ----

void int_timer_elapsed(const struct timeval *start, const struct timeval *now, long *seconds,
                       long *millis) {
  long sec = (long)(now->tv_sec - start->tv_sec);
  long usec = (long)now->tv_usec - (long)start->tv_usec;
  // Borrows a second when the microseconds run negative: from 5 s 900000 us to 7 s 100000 us gives
  // 2 s and -800000 us, then 1 s and 200 ms.
  if (usec < 0) {
    sec -= 1;
    usec += 1000000;
  }
  *seconds = sec;
  *millis = usec / 1000;
}

static void int_timer_now_elapsed(const struct timeval *start, long *seconds, long *millis) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  int_timer_elapsed(start ? start : &start_tv, &now, seconds, millis);
}

void timer_start(struct timeval *start) { gettimeofday(start ? start : &start_tv, nullptr); }

int timer_stop(const struct timeval *start, const char *label) {
  long s, ms;
  int_timer_now_elapsed(start, &s, &ms);
  if (label) return printf("%s running time: %ld.%03ld\n", label, s, ms);
  return printf("Running time: %ld.%03ld\n", s, ms);
}

int timer_stop_buf(const struct timeval *start, const char *label, char *buffer, size_t size) {
  if (!buffer) return 0;
  long s, ms;
  int_timer_now_elapsed(start, &s, &ms);
  if (label) return snprintf(buffer, size, "%s running time: %ld.%03ld", label, s, ms);
  return snprintf(buffer, size, "Running time: %ld.%03ld", s, ms);
}

int32_t timer_stop_diff(const struct timeval *start) {
  long s, ms;
  int_timer_now_elapsed(start, &s, &ms);
  // Unsigned arithmetic wraps instead of overflowing; from 2147483648 ms on, about 24.8 days, the
  // result turns negative.
  return (int32_t)((uint32_t)s * 1000u + (uint32_t)ms);
}

int timer_get_ms(void) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (int)(now.tv_usec / 1000);
}
