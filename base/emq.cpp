// Event message queues: thread-safe FIFO queues of message events and their free list.
#include "base/emq.h"

#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

// Moves message events between threads through linked lists, each guarded by its own mutex. An
// event is taken from freeQueue or allocated, filled by its owner and passed on with evtSendTo;
// evtPop hands it to the consumer, and evtReleaseFree puts it back for reuse together with its
// buffer. The free list is itself a queue, so the same two link helpers serve both. evtInit must
// run first, because taking or releasing an event locks freeQueue.
emq_queue_st freeQueue;

// Links event at the tail; the queue's lock is held.
static void int_link_tail(emq_queue_st *queue, emq_event_st *event) {
  if (!queue->last) queue->last = &queue->first;
  event->next = nullptr;
  // last holds the address of the pointer to fill next, &first in an empty queue, so one store
  // appends in both cases.
  event->prev = queue->last;
  *queue->last = event;
  queue->last = &event->next;
  queue->count += 1;
}

// Unlinks the head, or null; the queue's lock is held.
static emq_event_st *int_unlink_head(emq_queue_st *queue) {
  emq_event_st *e = queue->first;
  if (!e) return nullptr;
  queue->first = e->next;
  // When the queue runs empty, last must go back to &first, or the next append would write into
  // the event just handed out.
  if (e->next)
    e->next->prev = &queue->first;
  else
    queue->last = &queue->first;
  e->next = nullptr;
  e->prev = nullptr;
  queue->count -= 1;
  return e;
}

void evtInit(void) { evtQueueInit(&freeQueue); }

void evtCleanup(void) { evtQueueFree(&freeQueue); }

emq_event_st *evtGetFree(void) {
  pthread_mutex_lock(&freeQueue.mutex);
  emq_event_st *e = int_unlink_head(&freeQueue);
  pthread_mutex_unlock(&freeQueue.mutex);
  if (!e) e = (emq_event_st *)calloc(1, sizeof(emq_event_st));
  return e;
}

int evtReleaseFree(emq_event_st *event) {
  if (!event) return RC_BAD_ARGUMENT;
  // data and capacity stay as they are, so the next owner can reuse the buffer.
  event->options = 0;
  event->kind = 0;
  event->source = 0;
  event->mask = 0;
  event->length = 0;
  event->reserved = 0;
  pthread_mutex_lock(&freeQueue.mutex);
  int_link_tail(&freeQueue, event);
  pthread_mutex_unlock(&freeQueue.mutex);
  return 0;
}

emq_event_st *evtCopy(const emq_event_st *event) {
  if (!event) return nullptr;
  emq_event_st *c = evtGetFree();
  if (!c) return nullptr;
  if (event->data) {
    // A recycled buffer that is large enough is kept: copying an event of capacity 64 into one of
    // 256 allocates nothing.
    if (c->capacity < event->capacity || !c->data) {
      uint8_t *d = (uint8_t *)realloc(c->data, event->capacity ? event->capacity : 1);
      if (!d) {
        evtReleaseFree(c);
        return nullptr;
      }
      c->data = d;
      if (c->capacity < event->capacity) c->capacity = event->capacity;
    }
    size_t n = event->capacity;
    // Text stops after its terminator: length 5 in a capacity of 64 copies 6 bytes.
    if ((event->options & EMQ_OPT_TEXT) && (size_t)event->length + 1 < n) n = (size_t)event->length + 1;
    memcpy(c->data, event->data, n);
  }
  c->length = event->length;
  c->options = event->options;
  c->kind = event->kind;
  c->source = event->source;
  c->mask = event->mask;
  c->reserved = 0;
  return c;
}

void evtFree(emq_event_st *event) {
  if (!event) return;
  free(event->data);
  free(event);
}

emq_event_st *evtAlloc(void) { return (emq_event_st *)calloc(1, sizeof(emq_event_st)); }

int evtQueueInit(emq_queue_st *queue) {
  if (!queue) return RC_BAD_ARGUMENT;
  memset(queue, 0, sizeof(*queue));
  if (pthread_mutex_init(&queue->mutex, nullptr) != 0) return RC_NO_MEMORY;
  if (thr_event_init(&queue->event) != 0) {
    pthread_mutex_destroy(&queue->mutex);
    return RC_NO_MEMORY;
  }
  queue->first = nullptr;
  queue->last = &queue->first;
  return 0;
}

int evtQueueSetMaxEvents(emq_queue_st *queue, int32_t maximum) {
  if (!queue) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&queue->mutex);
  queue->maximum = maximum;
  pthread_mutex_unlock(&queue->mutex);
  return 0;
}

int evtSendTo(emq_queue_st *queue, emq_event_st *event) {
  if (!queue || !event) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&queue->mutex);
  if (queue->flags & 1u) {
    pthread_mutex_unlock(&queue->mutex);
    evtReleaseFree(event);
    return RC_NOT_FOUND;
  }
  // The count is tested under the same lock that links the event, so senders running together
  // cannot exceed the maximum.
  if (queue->maximum > 0 && queue->count >= queue->maximum) {
    pthread_mutex_unlock(&queue->mutex);
    evtReleaseFree(event);
    return RC_TOO_LARGE;
  }
  int_link_tail(queue, event);
  pthread_mutex_unlock(&queue->mutex);
  thr_event_set(&queue->event);
  return 0;
}

emq_event_st *evtPop(emq_queue_st *queue) {
  if (!queue) return nullptr;
  pthread_mutex_lock(&queue->mutex);
  emq_event_st *e = int_unlink_head(queue);
  pthread_mutex_unlock(&queue->mutex);
  return e;
}

int evtQueueDrain(emq_queue_st *queue) {
  if (!queue) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&queue->mutex);
  // Each release takes the free list's lock while this queue's lock is held: the order is queue
  // first, free list second.
  emq_event_st *e;
  while ((e = int_unlink_head(queue)) != nullptr) evtReleaseFree(e);
  pthread_mutex_unlock(&queue->mutex);
  return 0;
}

int evtQueueFree(emq_queue_st *queue) {
  if (!queue) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&queue->mutex);
  // The events are freed, not recycled, because evtCleanup passes freeQueue itself, whose lock is
  // already held here.
  queue->flags |= 1u;
  emq_event_st *e;
  while ((e = int_unlink_head(queue)) != nullptr) evtFree(e);
  pthread_mutex_unlock(&queue->mutex);
  pthread_mutex_destroy(&queue->mutex);
  thr_event_destroy(&queue->event);
  memset(queue, 0, sizeof(*queue));
  return 0;
}
