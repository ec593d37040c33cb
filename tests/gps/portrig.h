// Shared helpers of the port tests: the global event queue and the events it collects.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gps/cport.h"

namespace portrig {

struct Input {
  std::string data;
  uint32_t kind;
  int source;
};

// Makes oneQueue once; every test drains it first.
inline void Setup() {
  static bool done = false;
  if (!done) {
    evtInit();
    oneQueue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
    evtQueueInit(oneQueue);
    done = true;
  }
  evtQueueSetMaxEvents(oneQueue, 0);
  evtQueueDrain(oneQueue);
}

// The input and text events queued so far (state events are skipped).
inline std::vector<Input> Take(std::vector<int> *states = nullptr) {
  std::vector<Input> out;
  while (emq_event_st *e = evtPop(oneQueue)) {
    if (e->kind & COMM_EVT_STATE) {
      if (states) states->push_back(e->source);
    } else {
      out.push_back({std::string((const char *)e->data, e->length), e->kind, e->source});
      EXPECT_EQ(e->data[e->length], 0);
    }
    evtReleaseFree(e);
  }
  return out;
}

// Waits until at least n input events are queued in total (collected into *got).
inline bool WaitInputs(std::vector<Input> *got, size_t n, int ms = 10000) {
  for (int i = 0; i < ms / 5; i++) {
    for (auto &x : Take()) got->push_back(x);
    if (got->size() >= n) return true;
    usleep(5000);
  }
  return false;
}

inline bool WaitState(comm_port_st *p, int state, int ms = 10000) {
  for (int i = 0; i < ms / 5; i++) {
    if (commPortStateGet(p) == state) return true;
    usleep(5000);
  }
  return false;
}

inline emq_event_st *TextEvent(const std::string &s) {
  emq_event_st *e = evtGetFree();
  e->data = (uint8_t *)realloc(e->data, s.size() + 1);
  e->capacity = (uint16_t)(s.size() + 1);
  memcpy(e->data, s.data(), s.size());
  e->data[s.size()] = 0;
  e->length = (uint16_t)s.size();
  e->options = EMQ_OPT_TEXT;
  e->kind = 0x1;
  return e;
}

}  // namespace portrig
