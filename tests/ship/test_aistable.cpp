// Chart-side AIS table: blocks from the instrument side read back, ageing, labels, and the
// table shared between the reading thread and the GUI thread.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/bv.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/nmeaconf.h"
#include "base/conf.h"
#include "support/testutil.h"

namespace {

// An instrument-side manager with n targets, written as one dump into a record file.
void Dump(const std::string &path, int n) {
  static nmea_conf_st nc;
  nmeaConfSetDefaults(&nc);
  nc.now = nc.cur_time = 77;
  ais_mgr_st mgr;
  aisMgrInit(&mgr, &nc);
  aisLock(&mgr);
  for (int i = 0; i < n; i++) {
    ais_target_st *t = aisGetTarget(&mgr, 211000000 + i);
    snprintf(t->name, sizeof t->name, "VESSEL %d", i);
    strcpy(t->callsign, "DABC");
    t->lon = 8.0 + i * 1e-3;
    t->lat = 54.0;
    t->sog = 18.52;
    t->to_bow = 30;
    t->valid = AIS_V_POS | AIS_V_SOG | AIS_V_STATIC;
    t->flags = AIS_F_HEARD | (i == 0 ? AIS_F_CPA : 0);
    aisTouch(&mgr, t, AIS_F_POS_CHANGED | AIS_F_STATIC_CHANGED);
  }
  aisUnlock(&mgr);
  bv_st s;
  memset(&s, 0, sizeof s);
  bv_fopen_write2(&s, path.c_str(), 0);
  aisWriteInitial(&mgr, &s);
  bv_fclose2(&s, 0);
  aisMgrFree(&mgr);
}

// Reads every block of the file into the table.
int ReadAll(ais_table_st *table, const std::string &path) {
  bv_st s;
  memset(&s, 0, sizeof s);
  if (bv_fopen_read(&s, path.c_str()) != 0) return -1;
  int blocks = 0;
  while (bv_read_record2(&s, -1) == 0) {
    int32_t type;
    if (bv_load_int32(&s, &type) != 0 || type != 5) break;
    if (commAisRead(table, &s) != 0) break;
    blocks++;
  }
  bv_fclose2(&s, 0);
  return blocks;
}

TEST(AisTable, BlocksFromTheInstrumentSideReadBack) {
  nvtest::TempDir dir;
  std::string path = dir.file("dump.bv");
  Dump(path, 1200);
  static conf_st settings;
  ais_table_st table;
  ASSERT_EQ(commAisInit(&table, &settings), 0);
  table.tick = 10;
  EXPECT_GT(ReadAll(&table, path), 1);
  EXPECT_TRUE(table.flags & 0x1);
  commAisLock(&table);
  ais_ship_st *t = commAisFindMMSI(&table, 211000005);
  ASSERT_TRUE(t);
  EXPECT_STREQ(t->name, "VESSEL 5");
  EXPECT_STREQ(t->callsign, "DABC");
  EXPECT_DOUBLE_EQ(t->lon, 8.005);
  EXPECT_DOUBLE_EQ(t->lat, 54.0);
  EXPECT_FLOAT_EQ(t->to_bow, 30.0f);
  EXPECT_EQ(t->report_time, 77u);
  EXPECT_EQ(t->local & (AIS_L_POS | AIS_L_STATIC), (uint32_t)(AIS_L_POS | AIS_L_STATIC));
  EXPECT_TRUE(commAisFindMMSI(&table, 211000000)->flags & AIS_F_CPA);
  commAisUnlock(&table);

  double lon = 0, lat = 0;
  EXPECT_EQ(aisActivateMMSI(&table, 211000005, &lon, &lat), 0);
  EXPECT_DOUBLE_EQ(lon, 8.005);
  EXPECT_TRUE(t->local & AIS_L_LABEL);
  EXPECT_EQ(aisActivateMMSI(&table, 999, nullptr, nullptr), -12);
  EXPECT_EQ(aisClearLabels(&table), 0);
  EXPECT_FALSE(t->local & AIS_L_LABEL);

  // 239 s after the last sub-record a target stays, 240 s it goes.
  table.tick = 10 + 239;
  EXPECT_EQ(commAisCleanup(&table, 0), 0);
  EXPECT_TRUE(table.list);
  table.tick = 10 + 240;
  EXPECT_EQ(commAisCleanup(&table, 0), 0);
  EXPECT_FALSE(table.list);
  EXPECT_FALSE(table.flags & 0x1);
  EXPECT_EQ(commAisFree(&table), 0);
}

// The own-ship loop thread reads blocks while the GUI thread ages, labels and looks targets up.
TEST(AisTableThreads, ReaderAndGuiShareTheTable) {
  nvtest::TempDir dir;
  std::string path = dir.file("dump.bv");
  Dump(path, 300);
  static conf_st settings;
  ais_table_st table;
  ASSERT_EQ(commAisInit(&table, &settings), 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 0; i < 20; i++) ReadAll(&table, path);
    done = true;
  });
  int found = 0;
  while (!done) {
    commAisLock(&table);
    table.tick += 300;
    commAisUnlock(&table);
    commAisCleanup(&table, 0);
    aisClearLabels(&table);
    if (aisActivateMMSI(&table, 211000007, nullptr, nullptr) == 0) found++;
  }
  reader.join();
  EXPECT_EQ(commAisCleanup(&table, 1), 0);
  EXPECT_FALSE(table.list);
  EXPECT_EQ(commAisFree(&table), 0);
  (void)found;
}

}  // namespace
