// Bands of the raster chart reader's work on threads: workers started once, and how many
// threads a picture uses.
#include <pthread.h>
#include <sched.h>

#include "base/rc.h"
#include "charts/bsbaux.h"

static_assert(BSB_RUN_POOLS >= BSB_MAX_DRAW_THREADS, "a run pool per band");

// Bands run on workers that are started once and then wait for work: starting a thread for each
// band of every picture costs about as much as a small band. Each band of a call is a task queued
// for the workers; the caller runs its first band, then any of its tasks no worker has taken yet,
// and waits for the rest.
struct band_job_st;
struct band_task_st {
  void (*fn)(void *);
  void *item;
  band_job_st *job;
  band_task_st *next;
};
struct band_job_st {
  int pending;  // tasks not done (under the pool's lock)
};

static struct {
  pthread_mutex_t lock;
  pthread_cond_t work, done;
  band_task_st *head;  // queued tasks, oldest first
  int workers;         // workers started
} g_bands = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, nullptr, 0};

static void *auxBandWorker(void *) {
  pthread_mutex_lock(&g_bands.lock);
  for (;;) {
    while (!g_bands.head) pthread_cond_wait(&g_bands.work, &g_bands.lock);
    band_task_st *t = g_bands.head;
    g_bands.head = t->next;
    pthread_mutex_unlock(&g_bands.lock);
    t->fn(t->item);
    pthread_mutex_lock(&g_bands.lock);
    // The task lies on its caller's stack: not touched once its job may be seen done.
    if (--t->job->pending == 0) pthread_cond_broadcast(&g_bands.done);
  }
  return nullptr;
}

void auxRunBands(void (*fn)(void *), void *items, size_t size, int bands) {
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands <= 1) {
    if (bands == 1) fn(items);
    return;
  }
  band_task_st task[BSB_MAX_DRAW_THREADS];
  band_job_st job = {bands - 1};
  pthread_mutex_lock(&g_bands.lock);
  while (g_bands.workers < bands - 1) {
    pthread_t t;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      ok = pthread_create(&t, &attr, auxBandWorker, nullptr) == 0;
      pthread_attr_destroy(&attr);
    }
    if (!ok) break;
    g_bands.workers++;
  }
  band_task_st **tail = &g_bands.head;
  while (*tail) tail = &(*tail)->next;
  for (int k = 1; k < bands; k++) {
    task[k] = {fn, (char *)items + (size_t)k * size, &job, nullptr};
    *tail = &task[k];
    tail = &task[k].next;
  }
  pthread_cond_broadcast(&g_bands.work);
  pthread_mutex_unlock(&g_bands.lock);
  fn(items);
  pthread_mutex_lock(&g_bands.lock);
  for (;;) {
    // This call's tasks still queued run here.
    band_task_st **at = &g_bands.head;
    while (*at && (*at)->job != &job) at = &(*at)->next;
    if (!*at) break;
    band_task_st *t = *at;
    *at = t->next;
    pthread_mutex_unlock(&g_bands.lock);
    t->fn(t->item);
    pthread_mutex_lock(&g_bands.lock);
    job.pending--;
  }
  while (job.pending > 0) pthread_cond_wait(&g_bands.done, &g_bands.lock);
  pthread_mutex_unlock(&g_bands.lock);
}

static int g_draw_threads;  // 0: chosen from the CPUs this process may use

int BSBSetDrawThreads(int n) {
  if (n < 0 || n > BSB_MAX_DRAW_THREADS) return RC_BAD_ARGUMENT;
  __atomic_store_n(&g_draw_threads, n, __ATOMIC_RELAXED);
  return 0;
}

int BSBDrawThreads(void) {
  int n = __atomic_load_n(&g_draw_threads, __ATOMIC_RELAXED);
  if (n > 0) return n;
  cpu_set_t set;
  CPU_ZERO(&set);
  n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (n < 1) n = 1;
  return n < BSB_DEFAULT_DRAW_THREADS ? n : BSB_DEFAULT_DRAW_THREADS;
}
