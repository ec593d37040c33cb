// Serial port loop.
#include "gps/cport.h"

int commPortRunSIO(comm_port_st *p) {
  commPortStateSet(p, COMM_STATE_INIT);
  commPortStateSet(p, COMM_STATE_FAILED);
  commPortStateSet(p, COMM_STATE_OFF);
  thr_event_set(&p->end_event);
  return 0;
}
