// Tests of the event message queues and the free list of events.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "base/emq.h"

namespace {

// Exercises event queues together with freeQueue, the shared list that recycled events return to
// and are drawn from. The environment calls evtInit once before the first test and evtCleanup
// after the last, so free-list contents carry over between tests, which therefore empty the list
// first or compare counts before and after. Events are drawn, sent, popped and released; a send
// refused as full or closed puts the event on the free list, so the sender has lost it. The last
// test runs this path with several producer threads and one consumer.
struct EmqEnv : ::testing::Environment {
  void SetUp() override { evtInit(); }
  void TearDown() override { evtCleanup(); }
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
const auto *env = ::testing::AddGlobalTestEnvironment(new EmqEnv);

// Empties the free list so that the next events are fresh allocations.
void EmptyFreeList() {
  emq_event_st *e;
  while ((e = evtPop(&freeQueue)) != nullptr) evtFree(e);
}

struct QueueFixture : ::testing::Test {
  emq_queue_st q;
  void SetUp() override { ASSERT_EQ(0, evtQueueInit(&q)); }
  void TearDown() override { evtQueueFree(&q); }
};

TEST_F(QueueFixture, MaximumRefusesThe1001stEventIntoTheFreeList) {
  ASSERT_EQ(0, evtQueueSetMaxEvents(&q, 1000));
  for (int i = 0; i < 1000; i++) {
    emq_event_st *e = evtGetFree();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(0, evtSendTo(&q, e));
  }
  EXPECT_EQ(1000, q.count);
  emq_event_st *extra = evtGetFree();
  // Read after evtGetFree, which may itself shorten the free list, so the increase below comes
  // from the refused send alone.
  int before = freeQueue.count;
  EXPECT_EQ(-10, evtSendTo(&q, extra));
  EXPECT_EQ(before + 1, freeQueue.count);
  EXPECT_EQ(1000, q.count);
  // After a pop there is room again.
  evtReleaseFree(evtPop(&q));
  EXPECT_EQ(0, evtSendTo(&q, evtGetFree()));
  // Without a limit any number is accepted.
  ASSERT_EQ(0, evtQueueSetMaxEvents(&q, 0));
  for (int i = 0; i < 5000; i++) ASSERT_EQ(0, evtSendTo(&q, evtGetFree()));
  // 1000 minus one popped plus one sent is 1000 again, and 5000 more make 6000.
  EXPECT_EQ(6000, q.count);
}

TEST_F(QueueFixture, FifoOrderAndEmptyPop) {
  EXPECT_EQ(nullptr, evtPop(&q));
  for (int i = 0; i < 5; i++) {
    emq_event_st *e = evtGetFree();
    e->source = i;
    ASSERT_EQ(0, evtSendTo(&q, e));
  }
  for (int i = 0; i < 5; i++) {
    emq_event_st *e = evtPop(&q);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(i, e->source);
    evtReleaseFree(e);
  }
  EXPECT_EQ(nullptr, evtPop(&q));
  EXPECT_EQ(0, q.count);
  // The send set the queue's event: a consumer that was busy does not miss it.
  EXPECT_EQ(1, q.event.signalled);
}

TEST_F(QueueFixture, NullArgumentsAndClosedQueue) {
  int before = freeQueue.count;
  EXPECT_EQ(-1, evtSendTo(&q, nullptr));
  EXPECT_EQ(0, q.count);
  EXPECT_EQ(before, freeQueue.count);
  emq_event_st *e = evtGetFree();
  // With no queue the event is not taken over: e still belongs to the caller and is sent again
  // below.
  EXPECT_EQ(-1, evtSendTo(nullptr, e));
  EXPECT_EQ(nullptr, evtPop(nullptr));
  EXPECT_EQ(-1, evtReleaseFree(nullptr));
  EXPECT_EQ(nullptr, evtCopy(nullptr));
  EXPECT_EQ(-1, evtQueueInit(nullptr));
  EXPECT_EQ(-1, evtQueueDrain(nullptr));
  EXPECT_EQ(-1, evtQueueFree(nullptr));
  EXPECT_EQ(-1, evtQueueSetMaxEvents(nullptr, 1));
  q.flags |= 1u;  // closed
  before = freeQueue.count;
  EXPECT_EQ(-12, evtSendTo(&q, e));
  EXPECT_EQ(before + 1, freeQueue.count);
  EXPECT_EQ(0, q.count);
}

TEST(FreeList, RecycledEventKeepsItsBuffer) {
  EmptyFreeList();
  emq_event_st *e = evtGetFree();
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(nullptr, e->data);
  e->data = (uint8_t *)malloc(32);
  e->capacity = 32;
  e->length = 5;
  e->options = EMQ_OPT_TEXT;
  e->kind = 1;
  e->source = 3;
  e->mask = 7;
  e->reserved = 9;
  uint8_t *buf = e->data;
  evtReleaseFree(e);
  emq_event_st *again = evtGetFree();
  // The list was empty before the release, so e is its sole entry and must come back.
  ASSERT_EQ(e, again);
  EXPECT_EQ(buf, again->data);
  EXPECT_EQ(32, again->capacity);
  // Buffer and capacity survive recycling, while each field that describes the old content is back
  // to zero.
  EXPECT_EQ(0, again->length);
  EXPECT_EQ(0u, again->options);
  EXPECT_EQ(0u, again->kind);
  EXPECT_EQ(0, again->source);
  EXPECT_EQ(0, again->mask);
  EXPECT_EQ(0, again->reserved);
  evtReleaseFree(again);
}

TEST(FreeList, OldestReturnedIsReusedFirst) {
  EmptyFreeList();
  emq_event_st *a = evtGetFree(), *b = evtGetFree();
  evtReleaseFree(a);
  evtReleaseFree(b);
  EXPECT_EQ(a, evtGetFree());
  EXPECT_EQ(b, evtGetFree());
  evtReleaseFree(a);
  evtReleaseFree(b);
}

TEST(FreeList, CopyTakesTextAndTerminatorOrWholeCapacity) {
  struct Case {
    uint32_t options;
    // Number of leading bytes the copy must take from the source: 10 of text plus the terminator
    // gives 11, and without the text option the full capacity of 16.
    size_t copied;
  } cases[] = {{EMQ_OPT_TEXT, 11}, {0, 16}};
  for (const Case &c : cases) {
    EmptyFreeList();
    // The copy will reuse this recycled 16-byte buffer full of 'Z'.
    emq_event_st *spare = evtGetFree();
    spare->data = (uint8_t *)malloc(16);
    memset(spare->data, 'Z', 16);
    spare->capacity = 16;
    evtReleaseFree(spare);

    emq_event_st *src = evtAlloc();
    src->data = (uint8_t *)malloc(16);
    // Ten digits, the explicit zero, four letters and the literal's own terminator make exactly 16
    // bytes.
    memcpy(src->data, "0123456789\0abcd", 16);
    src->capacity = 16;
    src->length = 10;
    src->options = c.options;
    src->kind = 0x21;
    src->source = 4;
    src->mask = 0x30;
    src->reserved = 5;
    emq_event_st *cp = evtCopy(src);
    ASSERT_EQ(spare, cp);
    EXPECT_EQ(10, cp->length);
    EXPECT_EQ(c.options, cp->options);
    EXPECT_EQ(0x21u, cp->kind);
    EXPECT_EQ(4, cp->source);
    EXPECT_EQ(0x30, cp->mask);
    // The source holds 5 here, but this field is not carried into a copy.
    EXPECT_EQ(0, cp->reserved);
    for (size_t i = 0; i < 16; i++) {
      // In the text case bytes 11 to 15 must still be the 'Z' of the recycled buffer, which shows
      // that nothing past the terminator was written.
      uint8_t want = i < c.copied ? src->data[i] : 'Z';
      EXPECT_EQ(want, cp->data[i]) << "byte " << i << " options " << c.options;
    }
    evtFree(cp);
    evtFree(src);
  }
  // A copy whose recycled buffer is smaller grows it to the source's capacity.
  EmptyFreeList();
  emq_event_st *src = evtAlloc();
  src->data = (uint8_t *)malloc(64);
  memset(src->data, 'a', 64);
  src->capacity = 64;
  src->length = 64;
  emq_event_st *cp = evtCopy(src);
  ASSERT_NE(nullptr, cp);
  EXPECT_EQ(64, cp->capacity);
  EXPECT_EQ(0, memcmp(src->data, cp->data, 64));
  evtFree(cp);
  evtFree(src);
}

TEST_F(QueueFixture, DrainReturnsEventsToTheFreeList) {
  for (int i = 0; i < 3; i++) evtSendTo(&q, evtGetFree());
  // Taken after the sends, because drawing their events may have shortened the free list.
  int before = freeQueue.count;
  EXPECT_EQ(0, evtQueueDrain(&q));
  EXPECT_EQ(0, q.count);
  EXPECT_EQ(before + 3, freeQueue.count);
  EXPECT_EQ(nullptr, evtPop(&q));
  // Still open and usable.
  EXPECT_EQ(0, evtSendTo(&q, evtGetFree()));
  EXPECT_EQ(1, q.count);
}

// Uses its own queue instead of the fixture, whose TearDown would free the queue a second time.
TEST(Queue, FreeReleasesQueuedEventsAndClearsTheRecord) {
  emq_queue_st q;
  ASSERT_EQ(0, evtQueueInit(&q));
  for (int i = 0; i < 3; i++) {
    emq_event_st *e = evtAlloc();
    e->data = (uint8_t *)malloc(8);
    e->capacity = 8;
    evtSendTo(&q, e);
  }
  int before = freeQueue.count;
  EXPECT_EQ(0, evtQueueFree(&q));
  EXPECT_EQ(before, freeQueue.count);  // freed, not recycled
  EXPECT_EQ(0, q.count);
  EXPECT_EQ(nullptr, q.first);
  EXPECT_EQ(0u, q.flags);
}

// Producers on several threads, one consumer waiting on the queue's event.
struct producer_st {
  emq_queue_st *q;
  int id;
  int n;
};

static void *produce(void *p) {
  auto *pr = (producer_st *)p;
  for (int i = 0; i < pr->n; i++) {
    emq_event_st *e = evtGetFree();
    e->source = pr->id;
    e->mask = i;
    // A full queue has already passed e to the free list, where another thread may draw it. The
    // retry therefore takes a new event and labels it with the same id and number, which keeps the
    // sequence unbroken.
    while (evtSendTo(pr->q, e) == -10) {  // full: wait for the consumer
      // Nobody else knows this local event, so the wait is simply a pause of about 1 ms.
      thr_event_st t;
      thr_event_init(&t);
      thr_event_timedwait_ms(&t, 1);
      thr_event_destroy(&t);
      e = evtGetFree();
      e->source = pr->id;
      e->mask = i;
    }
  }
  return nullptr;
}

TEST_F(QueueFixture, ProducersAndConsumerAcrossThreads) {
  const int kProducers = 4, kEach = 2000;
  // A limit far below the 8000 events sent lets producers run into the full queue and its retry
  // path.
  evtQueueSetMaxEvents(&q, 100);
  producer_st pr[kProducers];
  pthread_t th[kProducers];
  for (int i = 0; i < kProducers; i++) {
    pr[i] = {&q, i, kEach};
    ASSERT_EQ(0, pthread_create(&th[i], nullptr, produce, &pr[i]));
  }
  std::vector<int> next(kProducers, 0);
  int got = 0, idle = 0;
  // Idle waits are counted in total, not in a row: 400 of 250 ms end the loop after about 100
  // seconds if events go missing.
  while (got < kProducers * kEach && idle < 400) {
    emq_event_st *e = evtPop(&q);
    if (!e) {
      if (thr_event_timedwait_ms(&q.event, 250) != 0) idle++;
      continue;
    }
    ASSERT_GE(e->source, 0);
    ASSERT_LT(e->source, kProducers);
    // The mask carries the producer's running number, so a lost, repeated or overtaken event shows
    // up as a mismatch.
    EXPECT_EQ(next[e->source], e->mask);  // each producer's events stay in order
    next[e->source] = e->mask + 1;
    got++;
    evtReleaseFree(e);
  }
  // The threads use q and pr, so they must finish before the test returns and TearDown frees the
  // queue.
  for (int i = 0; i < kProducers; i++) pthread_join(th[i], nullptr);
  EXPECT_EQ(kProducers * kEach, got);
}

}  // namespace
