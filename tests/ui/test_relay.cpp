// The event that carries a port message to the GUI thread owns its copy; posting without a main window does nothing.
#include <gtest/gtest.h>

#include <string.h>

#include "base/emq.h"
#include "ui/mapview.h"

TEST(Relay, CommEventOwnsItsCopyAndCloneCopiesAgain) {
  evtInit();
  emq_event_st *e = evtGetFree();
  ASSERT_NE(e, nullptr);
  const char line[] = "$GPRMC,120000,A,5000.0,N,00100.0,W,5.0,90.0,010125,,*00";
  e->options = EMQ_OPT_TEXT;
  e->kind = 0x1;
  e->source = 2;
  e->data = (uint8_t *)malloc(sizeof line);
  e->capacity = sizeof line;
  memcpy(e->data, line, sizeof line);
  e->length = sizeof line - 1;
  {
    commEvent ev(wxEVT_COMM_EVENT, ID_COMM_EVENT);
    ev.event = evtCopy(e);
    ASSERT_NE(ev.event, nullptr);
    wxEvent *clone = ev.Clone();
    commEvent *ce = dynamic_cast<commEvent *>(clone);
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce->GetId(), ID_COMM_EVENT);
    EXPECT_EQ(ce->GetEventType(), wxEVT_COMM_EVENT);
    ASSERT_NE(ce->event, nullptr);
    EXPECT_NE(ce->event, ev.event);
    EXPECT_NE(ce->event->data, ev.event->data);
    EXPECT_EQ(ce->event->source, 2);
    EXPECT_EQ(ce->event->kind, 0x1u);
    EXPECT_STREQ((const char *)ce->event->data, line);
    delete clone;  // the original keeps its own copy
    EXPECT_STREQ((const char *)ev.event->data, line);
  }
  // Without a main window nothing is posted and nothing leaks (checked by the sanitizer builds).
  ASSERT_EQ(__mainFrame, nullptr);
  commSendNMEAEvent(e);
  commSendUIEvent(1);
  sendRedrawNotify();
  evtReleaseFree(e);
  evtCleanup();
}
