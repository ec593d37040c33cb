// Event message queues: thread-safe FIFO queues of message events and their free list.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "base/thr.h"

// Option bit: the data is text followed by a zero byte.
#define EMQ_OPT_TEXT 0x10u

// One message event. Its data buffer belongs to it and stays with it when recycled.
struct emq_event_st {
  uint32_t options;   // EMQ_OPT_TEXT: text plus terminator
  uint32_t kind;      // producer's kind bits
  int32_t source;     // producing port index, -1 for the program itself
  int32_t mask;       // bit i: written to port i
  uint8_t *data;      // payload buffer
  uint16_t length;    // payload bytes in use (a text terminator not counted)
  uint16_t reserved;  // 0 in every event handed out
  uint16_t capacity;  // bytes allocated for data
  emq_event_st *next;
  emq_event_st **prev;  // the previous event's next pointer
};

// One queue, embedded in its owner's record.
struct emq_queue_st {
  uint32_t flags;   // bit 0: closed
  int32_t maximum;  // most events held; 0 = no limit
  int32_t count;
  pthread_mutex_t mutex;  // guards the fields above and the list
  thr_event_st event;     // set after every successful send
  emq_event_st *first;
  emq_event_st **last;  // the last event's next pointer
};

// The process-wide free list (never closed, no maximum).
extern emq_queue_st freeQueue;

// Sets up the free list; call once at start-up before any event is taken.
void evtInit(void);
// Frees the free list with every event in it; call once at shutdown.
void evtCleanup(void);
// Takes the oldest event of the free list, or allocates a zero-filled one. The event has
// options, kind, source, mask and length 0, maybe with a buffer from earlier use.
// Returns null when memory runs out. The caller owns the event.
emq_event_st *evtGetFree(void);
// Clears the event (keeping its buffer) and appends it to the free list. 0; RC_BAD_ARGUMENT for null.
int evtReleaseFree(emq_event_st *event);
// A copy of the event taken from the free list: fields, length and data (text and its
// terminator for text events, else the whole capacity). Null when memory runs out or the
// event is null. The caller owns the copy.
emq_event_st *evtCopy(const emq_event_st *event);
// Frees the event and its data without recycling them (copies owned by the GUI).
void evtFree(emq_event_st *event);
// A new zero-filled event outside the free list; null when memory runs out.
emq_event_st *evtAlloc(void);

// Sets up an empty open queue without a maximum. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY when the lock or
// event cannot be made.
int evtQueueInit(emq_queue_st *queue);
// Sets the maximum number of queued events (0: no limit). 0; RC_BAD_ARGUMENT for null.
int evtQueueSetMaxEvents(emq_queue_st *queue, int32_t maximum);
// Appends the event and wakes the consumer. 0; RC_BAD_ARGUMENT for a null queue or event (nothing
// changes); RC_NOT_FOUND closed; RC_TOO_LARGE full. Whatever the result with a non-null queue and event,
// the caller no longer owns the event: a refused one is back in the free list.
int evtSendTo(emq_queue_st *queue, emq_event_st *event);
// Removes and returns the oldest event, or null when empty. Never waits. The caller owns
// the event and releases it with evtReleaseFree or sends it on.
emq_event_st *evtPop(emq_queue_st *queue);
// Returns every queued event to the free list; the queue stays open. 0; RC_BAD_ARGUMENT for null.
int evtQueueDrain(emq_queue_st *queue);
// Closes the queue, frees its events with their data, destroys its lock and event and
// clears the record. Only after every thread using it has stopped. 0; RC_BAD_ARGUMENT for null.
int evtQueueFree(emq_queue_st *queue);
