// A target's position record read into the chart side's AIS table, as the ship-data exchange hands
// it over: for tests that need targets without an instrument side.
#ifndef NAUTIVA_TESTS_SUPPORT_AISFEED_H
#define NAUTIVA_TESTS_SUPPORT_AISFEED_H

#include <gtest/gtest.h>

#include <stdint.h>

#include "base/bv.h"
#include "base/emq.h"
#include "ship/aistable.h"

namespace nvtest {

inline void AisFeedPosition(ais_table_st *t, uint32_t mmsi, double lat, double lon, double hdg, uint32_t valid,
                            uint32_t flags, double sog = 0, double cog = 0) {
  emq_queue_st q{};
  evtQueueInit(&q);
  bv_st s{};
  s.flags = BV_QUEUE | BV_READ | BV_WRITE;
  s.read_queue = s.write_queue = &q;
  bv_save_int32(&s, 1);
  bv_save_uint32(&s, mmsi);
  for (double v : {lat, lon, sog, cog, hdg, 0.0}) bv_save_double(&s, v);
  bv_save_uint32(&s, valid);
  bv_save_uint32(&s, flags);
  bv_save_uint64(&s, 0);
  bv_save_int32(&s, 3);
  EXPECT_EQ(bv_write_record(&s), 0);
  EXPECT_EQ(bv_read_record2(&s, -1), 0);
  EXPECT_EQ(commAisRead(t, &s), 0);
  bv_free(&s);
  evtQueueFree(&q);
}

}  // namespace nvtest

#endif
