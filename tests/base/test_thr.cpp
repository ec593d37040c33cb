// Tests of threads, auto-reset events, the worker pool and the stopwatch.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <regex>
#include <string>

#include "base/thr.h"

namespace {

struct EventFixture : ::testing::Test {
  thr_event_st ev;
  void SetUp() override { ASSERT_EQ(0, thr_event_init(&ev)); }
  void TearDown() override { EXPECT_EQ(0, thr_event_destroy(&ev)); }
};

TEST_F(EventFixture, SetBeforeWaitIsRememberedOnce) {
  ASSERT_EQ(0, thr_event_set(&ev));
  EXPECT_EQ(1, ev.signalled);
  EXPECT_EQ(0, thr_event_wait(&ev));  // returns at once
  EXPECT_EQ(0, ev.signalled);
  // Nothing pending now: the next wait blocks until its deadline.
  EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&ev, 50));
}

TEST_F(EventFixture, TwoSetsSatisfyOneWait) {
  thr_event_set(&ev);
  thr_event_set(&ev);
  EXPECT_EQ(0, thr_event_timedwait_ms(&ev, 1000));
  EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&ev, 50));
}

TEST_F(EventFixture, TimedWaitsRunOutWithTheSystemCode) {
  EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&ev, 100));
  EXPECT_EQ(0, ev.signalled);
  EXPECT_EQ(ETIMEDOUT, thr_event_timedwait(&ev, 1));
  EXPECT_EQ(0, ev.signalled);
  // A pending set is consumed at once by either timed wait.
  thr_event_set(&ev);
  EXPECT_EQ(0, thr_event_timedwait(&ev, 1));
  EXPECT_EQ(0, ev.signalled);
  thr_event_set(&ev);
  EXPECT_EQ(0, thr_event_timedwait_ms(&ev, 0));
}

static void *setter(void *p) {
  auto *ev = (thr_event_st *)p;
  thr_event_set(ev);
  return nullptr;
}

TEST_F(EventFixture, WaitWakesOnASetFromAnotherThread) {
  pthread_t t;
  ASSERT_EQ(0, thr_create(&t, setter, &ev));
  // Re-check as every user does: a wait can also end spuriously.
  int rc = ETIMEDOUT;
  for (int i = 0; i < 100 && rc != 0; i++) rc = thr_event_timedwait_ms(&ev, 100);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0, thr_destroy(&t));
}

// A set that comes as a timed wait runs out wakes that wait or the next: it is never taken
// away as a time-out (a thread's exit event lost that way made its owner wait in vain). The sets
// are timed to fall from just before to just after the waits' 1 ms deadlines.
struct Racer {
  thr_event_st ev;
  std::atomic<int> pending{0}, seen{0}, stop{0};
  std::atomic<int64_t> wait_start{0};  // microseconds of the day's clock
};

static int64_t now_us() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

static void *race_waiter(void *p) {
  auto *r = (Racer *)p;
  while (!r->stop.load()) {
    r->wait_start = now_us();
    if (thr_event_timedwait_ms(&r->ev, 1) == 0 && r->pending.exchange(0)) r->seen++;
  }
  return nullptr;
}

// The stop-and-wait: only a set ends it before the time; wake-ups without a set (as a spurious
// one is) wait on.
TEST_F(EventFixture, WaitForASetOutlastsWakeUpsWithoutOne) {
  thr_event_set(&ev);
  EXPECT_EQ(0, thr_event_wait_set_ms(&ev, 1000));  // pending: at once, and consumed
  EXPECT_EQ(0, ev.signalled);
  std::atomic<bool> stop{false};
  pthread_t t;
  struct Arg {
    thr_event_st *ev;
    std::atomic<bool> *stop;
  } arg = {&ev, &stop};
  auto waker = [](void *p) -> void * {
    Arg *a = (Arg *)p;
    while (!a->stop->load()) {
      pthread_mutex_lock(&a->ev->mutex);
      pthread_cond_broadcast(&a->ev->cond);
      pthread_mutex_unlock(&a->ev->mutex);
      struct timespec d = {0, 2000000};
      nanosleep(&d, nullptr);
    }
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&t, nullptr, waker, &arg));
  EXPECT_EQ(ETIMEDOUT, thr_event_wait_set_ms(&ev, 150));
  stop = true;
  pthread_join(t, nullptr);
  ASSERT_EQ(0, pthread_create(&t, nullptr, setter, &ev));
  EXPECT_EQ(0, thr_event_wait_set_ms(&ev, 10000));
  pthread_join(t, nullptr);
  EXPECT_EQ(0, ev.signalled);
  EXPECT_EQ(EINVAL, thr_event_wait_set_ms(nullptr, 10));
}

TEST(Event, ASetAtTheDeadlineIsNeverLost) {
  Racer r;
  ASSERT_EQ(0, thr_event_init(&r.ev));
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, race_waiter, &r));
  int lost = 0;
  for (int i = 0; i < 4000 && !lost; i++) {
    const int64_t at = r.wait_start.load() + 1000 + (i % 40) * 5 - 50;
    while (now_us() < at) {
    }
    const int before = r.seen.load();
    r.pending = 1;
    thr_event_set(&r.ev);
    int waited = 0;
    // A wait that ended without the set (a spurious wake-up) leaves it for the next one.
    while (r.seen.load() == before && waited++ < 2000) usleep(500);
    lost += r.seen.load() == before;
  }
  r.stop = 1;
  pthread_join(t, nullptr);
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, thr_event_destroy(&r.ev));
}

TEST(Event, NullEventGives22) {
  EXPECT_EQ(22, EINVAL);
  EXPECT_EQ(EINVAL, thr_event_init(nullptr));
  EXPECT_EQ(EINVAL, thr_event_destroy(nullptr));
  EXPECT_EQ(EINVAL, thr_event_set(nullptr));
  EXPECT_EQ(EINVAL, thr_event_wait(nullptr));
  EXPECT_EQ(EINVAL, thr_event_timedwait_ms(nullptr, 10));
  EXPECT_EQ(EINVAL, thr_event_timedwait(nullptr, 1));
  pthread_t t;
  EXPECT_EQ(EINVAL, thr_create(&t, nullptr, nullptr));
}

TEST(Event, DeadlineOfMillisecondWaits) {
  struct Case {
    long sec, usec, ms, want_sec, want_nsec;
  } cases[] = {
      {12, 800000, 1500, 14, 300000000},  // carries one second
      {12, 0, 1500, 13, 500000000},
      {5, 999999, 1, 6, 999000},
      {5, 999000, 1000, 6, 999000000},
      {7, 250000, 0, 7, 250000000},
  };
  for (const Case &c : cases) {
    struct timeval now = {c.sec, c.usec};
    struct timespec d;
    int_thr_deadline_ms(&now, c.ms, &d);
    EXPECT_EQ(c.want_sec, d.tv_sec) << c.sec << "." << c.usec << " + " << c.ms;
    EXPECT_EQ(c.want_nsec, d.tv_nsec) << c.sec << "." << c.usec << " + " << c.ms;
  }
}

// The stop convention of every worker loop: stop flag, own event, exit event.
struct worker_st {
  std::atomic<int> stop{0};
  std::atomic<int> rounds{0};
  thr_event_st event;
  thr_event_st exited;
};

static void *worker_loop(void *p) {
  auto *w = (worker_st *)p;
  while (!w->stop) {
    w->rounds++;
    thr_event_timedwait_ms(&w->event, 250);
  }
  thr_event_set(&w->exited);
  return nullptr;
}

TEST(Thread, WorkerStopsOnFlagAndEventAndReportsExit) {
  worker_st w;
  ASSERT_EQ(0, thr_event_init(&w.event));
  ASSERT_EQ(0, thr_event_init(&w.exited));
  pthread_t t;
  ASSERT_EQ(0, thr_create(&t, worker_loop, &w));
  w.stop = 1;
  thr_event_set(&w.event);
  int rc = ETIMEDOUT;
  for (int i = 0; i < 20 && rc != 0; i++) rc = thr_event_timedwait(&w.exited, 5);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0, thr_destroy(&t));
  EXPECT_EQ(0, thr_event_destroy(&w.event));
  EXPECT_EQ(0, thr_event_destroy(&w.exited));
}

struct gate_st {
  std::atomic<int> open{0};
  std::atomic<int> done{0};
  std::atomic<int> started{0};
};

static void gated_task(void *p) {
  auto *g = (gate_st *)p;
  g->started++;
  thr_event_st e;
  thr_event_init(&e);
  while (!g->open) thr_event_timedwait_ms(&e, 5);
  thr_event_destroy(&e);
  g->done++;
}

TEST(ThreadPool, BusySlotsRefuseAndFreeWaitsForWorkers) {
  EXPECT_EQ(-1, thrpool_submit(gated_task, nullptr));  // no pool yet
  EXPECT_EQ(-1, thrpool_free());
  EXPECT_EQ(-1, thrpool_init(0));
  ASSERT_EQ(0, thrpool_init(2));
  EXPECT_EQ(-1, thrpool_init(2));
  gate_st g;
  EXPECT_EQ(0, thrpool_submit(gated_task, &g));
  EXPECT_EQ(0, thrpool_submit(gated_task, &g));
  EXPECT_EQ(-2, thrpool_submit(gated_task, &g));
  EXPECT_EQ(-1, thrpool_submit(nullptr, &g));
  g.open = 1;
  thr_event_st e;
  thr_event_init(&e);
  for (int i = 0; i < 2000 && g.done < 2; i++) thr_event_timedwait_ms(&e, 5);
  ASSERT_EQ(2, g.done.load());
  // Slots are free again once their tasks have finished.
  int rc = -2;
  for (int i = 0; i < 2000 && rc == -2; i++) {
    rc = thrpool_submit(gated_task, &g);
    if (rc == -2) thr_event_timedwait_ms(&e, 5);
  }
  EXPECT_EQ(0, rc);
  for (int i = 0; i < 2000 && g.started < 3; i++) thr_event_timedwait_ms(&e, 5);
  thr_event_destroy(&e);
  EXPECT_EQ(0, thrpool_free());
  EXPECT_EQ(3, g.done.load());  // a running task is finished before its worker leaves
  EXPECT_EQ(-1, thrpool_submit(gated_task, &g));
  // A pool can be set up again after it was freed.
  ASSERT_EQ(0, thrpool_init(1));
  EXPECT_EQ(0, thrpool_free());
}

// Freeing right after the workers started is the tightest hand-over: a worker still
// signalling its departure must not touch what the freeing thread has already released.
TEST(ThreadPool, FreeRightAfterStartLeavesNothingBehind) {
  for (int round = 0; round < 200; round++) {
    ASSERT_EQ(0, thrpool_init(3));
    gate_st g;
    g.open = 1;
    for (int i = 0; i < 3; i++) EXPECT_EQ(0, thrpool_submit(gated_task, &g));
    ASSERT_EQ(0, thrpool_free());
    EXPECT_EQ(g.started.load(), g.done.load());
  }
}

TEST(Stopwatch, ElapsedBorrowsASecond) {
  struct Case {
    long s0, u0, s1, u1, want_s, want_ms;
  } cases[] = {
      {10, 900000, 12, 100000, 1, 200},
      {10, 100000, 12, 900000, 2, 800},
      {10, 500000, 10, 500999, 0, 0},
      {10, 0, 10, 999999, 0, 999},
  };
  for (const Case &c : cases) {
    struct timeval a = {c.s0, c.u0}, b = {c.s1, c.u1};
    long s, ms;
    int_timer_elapsed(&a, &b, &s, &ms);
    EXPECT_EQ(c.want_s, s);
    EXPECT_EQ(c.want_ms, ms);
  }
}

TEST(Stopwatch, TextsAndDiff) {
  struct timeval start;
  timer_start(&start);
  start.tv_sec -= 1;
  if (start.tv_usec >= 800000) {
    start.tv_usec -= 800000;
  } else {
    start.tv_sec -= 1;
    start.tv_usec += 200000;
  }
  // 1.2 s ago.
  int32_t d = timer_stop_diff(&start);
  EXPECT_GE(d, 1200);
  EXPECT_LT(d, 600000);

  char buf[64];
  int n = timer_stop_buf(&start, "load", buf, sizeof buf);
  EXPECT_EQ(n, (int)strlen(buf));
  EXPECT_TRUE(std::regex_match(buf, std::regex("load running time: [0-9]+\\.[0-9]{3}"))) << buf;
  timer_stop_buf(&start, nullptr, buf, sizeof buf);
  EXPECT_TRUE(std::regex_match(buf, std::regex("Running time: [0-9]+\\.[0-9]{3}"))) << buf;
  EXPECT_EQ(0, timer_stop_buf(&start, "x", nullptr, 10));

  testing::internal::CaptureStdout();
  int printed = timer_stop(&start, "scan");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ((int)out.size(), printed);
  EXPECT_TRUE(std::regex_match(out, std::regex("scan running time: [0-9]+\\.[0-9]{3}\n"))) << out;

  // Without a variable the process-wide start_tv serves.
  timer_start(nullptr);
  EXPECT_GE(timer_stop_diff(nullptr), 0);
  testing::internal::CaptureStdout();
  timer_stop(nullptr, nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("Running time: [0-9]+\\.[0-9]{3}\n"))) << out;

  int ms = timer_get_ms();
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 999);
}

}  // namespace
