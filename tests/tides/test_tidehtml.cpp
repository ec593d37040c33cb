// The HTML day table: blocks per day, daylight-saving notes, sun and moon rows, tide and current rows, in each time mode.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/gtime.h"
#include "base/tz.h"
#include "support/testutil.h"
#include "tides/sky.h"
#include "tides/tidefixture.h"

using tidefix::Utc;

namespace {

// Checks the day table that TDMGetHtml builds against dates and events worked out apart from it.
// The suite loads the time zones and then one manager, and the tests share that manager: a setting
// or current station left by one is still there for the next. So each test activates its station
// first and puts back a setting another test relies on, such as the depth unit. Page fetches the
// text, Blocks cuts it into days and Count counts marks in it.
class TideHtml : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process zone is fixed to that of the Portland station, so local times do not depend on
    // the machine; tzset makes the C library take it up.
    setenv("TZ", "America/New_York", 1);
    tzset();
    ASSERT_EQ(tz_init(nvtest::BinaryPath("resources/tz/tz.dat").c_str()), 0) << "build the tzdat target";
    m_ = new tidefix::Manager(tidefix::BuiltinDb());  // after the zones: stations find theirs
  }
  static void TearDownTestSuite() {
    // The manager goes before the zones, the reverse of the set-up, because its stations refer to
    // them by tz_id.
    delete m_;
    tz_free();
  }
  static tidefix::Manager *m_;
};
tidefix::Manager *TideHtml::m_ = nullptr;

// The day blocks of a page.
std::vector<std::string> Blocks(const std::string &page) {
  std::vector<std::string> out;
  // Text before the first marker is dropped, and the last block runs to the end of the page,
  // closing tags included. A page without a marker gives no blocks.
  size_t at = page.find("<tr><td bgcolor=");
  while (at != std::string::npos) {
    const size_t next = page.find("<tr><td bgcolor=", at + 1);
    out.push_back(page.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

int Count(const std::string &s, const std::string &what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

std::string Page(tide_mgr_st *mgr, int64_t t, int days) {
  // The caller owns the returned text and frees it. A null result becomes an empty string, which
  // the checks on the page start and block count then reject.
  char *p = TDMGetHtml(mgr, t, days);
  std::string s = p ? p : "";
  free(p);
  return s;
}

}  // namespace

TEST_F(TideHtml, DaysInEachTimeMode) {
  ASSERT_EQ(m_->rc, 0);
  tide_station_st *st = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(st, nullptr);
  ASSERT_GE(st->tz_id, 0);
  // Both change days of 2027 in New York and a plain stretch: 1 expects the forward note, -1 the
  // back note, 0 neither. Three days in June also exercise the alternating row colour.
  const struct {
    int y, m, d, days;
    const char *date;
    int change;  // expected note in the local and station modes
  } days[] = {{2027, 3, 14, 1, "March 14, 2027", 1},
              {2027, 11, 7, 1, "November 07, 2027", -1},
              {2027, 6, 1, 3, "June 01, 2027", 0}};
  for (int mode = 0; mode <= 2; mode++) {
    m_->conf.tide_time_zone = mode;
    for (const auto &d : days) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " " + d.date);
      // Noon of the day in New York lies on that day in every mode.
      const std::string page = Page(&m_->mgr, Utc(d.y, d.m, d.d, 16), d.days);
      // This must stop the test on an empty page, since size() - 8 below would wrap around.
      ASSERT_EQ(page.compare(0, 6, "<html>"), 0);
      EXPECT_NE(page.find("width=\"100%\""), std::string::npos);
      EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
      const auto blocks = Blocks(page);
      ASSERT_EQ((int)blocks.size(), d.days);
      for (size_t i = 0; i < blocks.size(); i++)
        EXPECT_EQ(blocks[i].find(i % 2 ? "<tr><td bgcolor=\"#aaddff\">" : "<tr><td bgcolor=\"#ffffff\">"), 0u);
      const std::string &b = blocks[0];
      EXPECT_NE(b.find(std::string("<b><u>") + d.date + "</u></b>"), std::string::npos) << b;
      // Mode 1 shows UTC, which has no clock change, so the same dates must carry no note.
      const int change = mode == 1 ? 0 : d.change;
      EXPECT_EQ(b.find("[Daylight Savings: Forward]") != std::string::npos, change > 0);
      EXPECT_EQ(b.find("[Daylight Savings: Back]") != std::string::npos, change < 0);
      // Every block has its sun row; tides only as high and low water, about four a day.
      for (const auto &blk : blocks) {
        EXPECT_EQ(Count(blk, "<tr><td>Sunrise:</td>"), 1);
        const int tides = Count(blk, "&gt;High Tide:") + Count(blk, "&gt;Low Tide:");
        // High and low water lie a little over six hours apart, so a day holds three or four of
        // them.
        EXPECT_GE(tides, 3);
        EXPECT_LE(tides, 4);
        EXPECT_EQ(Count(blk, "Datum"), 0);
        // The level in metres ends each tide row; equal counts mean that no other row ends in a
        // metre value.
        EXPECT_EQ(Count(blk, "m</td></tr>"), tides);
      }
    }
  }
  m_->conf.tide_time_zone = 1;
}

TEST_F(TideHtml, RowsFollowTheEvents) {
  tide_station_st *st = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(st, nullptr);
  // In UTC day i starts exactly at start + i * 86400, so the events can be matched to blocks by
  // arithmetic.
  m_->conf.tide_time_zone = 1;
  m_->conf.depth_unit = 2;
  const int64_t start = Utc(2027, 1, 1);
  const int days = 40;
  const std::string page = Page(&m_->mgr, start, days);
  // The page is finished text by now, so metres can return before the events are read and for the
  // other tests.
  m_->conf.depth_unit = 1;
  const auto blocks = Blocks(page);
  ASSERT_EQ((int)blocks.size(), days);
  int newmoon = 0, norise = 0;
  for (int i = 0; i < days; i++) {
    SCOPED_TRACE(i);
    const int64_t d = start + i * 86400, d2 = d + 86400;
    const std::string &b = blocks[i];
    // The shown moon events of the day: those of phase 0 are left out.
    int rises = 0, sets = 0, zero = 0, phase = -1, set_phase = -1;
    for (tide_event_st *e = auxTDGetNextTSEvent(st, d, TD_FILTER_MOON); e && e->time < d2;
         e = auxTDGetNextEvent(st, e, TD_FILTER_MOON)) {
      if (e->moon_phase == 0) {
        zero++;
        continue;
      }
      if (e->type == TD_EV_MOONRISE) rises++, phase = e->moon_phase;
      else sets++, set_phase = e->moon_phase;
    }
    // The phase shown is that of the moonrise; a day with only a moonset takes it from there.
    if (phase < 0) phase = set_phase;
    const bool moonrow = rises + sets > 0;
    EXPECT_EQ(b.find("<tr><td>Moonrise:</td>") != std::string::npos, moonrow) << b;
    if (moonrow) {
      EXPECT_NE(b.find(std::string("Phase: ") + SKYMoonPhase2Str(phase)), std::string::npos) << b;
    }
    if (!moonrow && zero) newmoon++;
    // Moonrise comes some 50 minutes later each day, so now and then a day has none; the row then
    // stays, with a dash.
    if (moonrow && !rises) {
      norise++;
      EXPECT_NE(b.find("<tr><td>Moonrise:</td><td>&nbsp;-</td>"), std::string::npos) << b;
    }
    // One row per high or low water of the day, values in feet.
    int n = 0;
    for (tide_event_st *e = auxTDGetNextTSEvent(st, d, TD_FILTER_NOSKY); e && e->time < d2;
         e = auxTDGetNextEvent(st, e, TD_FILTER_NOSKY)) {
      if (e->type > 2) continue;
      char tt[48], row[256];
      Time2String(tt, sizeof tt, 3, (time_t)e->time, 1, st->tz_id, m_->conf.clock_unit, 0);
      // display_level is in metres: 3.048 / 0.3048 prints as 10.0ft.
      snprintf(row, sizeof row, "<tr><td>&gt;%s:</td><td align=\"right\">&nbsp;%s</td><td>&nbsp;&nbsp;%.1fft</td></tr>\n",
               auxTDEventType2Str(e), tt, e->display_level / 0.3048);
      EXPECT_NE(b.find(row), std::string::npos) << row << b;
      n++;
    }
    // Each expected row was found above; the equal count shows there is no row beyond them.
    EXPECT_EQ(Count(b, "&gt;"), n);
  }
  EXPECT_GT(newmoon, 0);  // January 2027 has a new moon and a day without moonrise
  EXPECT_GT(norise, 0);
}

TEST_F(TideHtml, CurrentSlacksHaveNoValue) {
  tide_station_st *st = m_->Activate("Baltimore Harbor Approach (off Sandy Point), Maryland Current");
  ASSERT_NE(st, nullptr);
  m_->conf.tide_time_zone = 2;
  const std::string page = Page(&m_->mgr, Utc(2027, 8, 2, 12), 2);
  const auto blocks = Blocks(page);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_GT(Count(page, "&gt;Slack, Flood Begins:</td><td align=\"right\">"), 0);
  EXPECT_GT(Count(page, "&gt;Max Flood:"), 0);
  const size_t at = page.find("&gt;Slack, Ebb Begins:");
  ASSERT_NE(at, std::string::npos);
  // The row runs from its label to the line end; its last 20 characters are exactly the empty
  // value cell and the row end.
  const std::string row = page.substr(at, page.find('\n', at) - at);
  EXPECT_EQ(row.substr(row.size() - 20), "<td>&nbsp;</td></tr>") << row;
  EXPECT_GT(Count(page, "kts</td></tr>"), 4);
}

TEST_F(TideHtml, NothingToShow) {
  tide_station_st *st = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(TDMGetHtml(&m_->mgr, Utc(2027, 1, 1), 0), nullptr);
  EXPECT_EQ(TDMGetHtml(&m_->mgr, Utc(2027, 1, 1), -3), nullptr);
  EXPECT_EQ(TDMGetHtml(nullptr, Utc(2027, 1, 1), 1), nullptr);
  // Clearing comes last, otherwise the missing station alone could explain the null results above.
  TDMClearCurrent(&m_->mgr);
  EXPECT_EQ(TDMGetHtml(&m_->mgr, Utc(2027, 1, 1), 1), nullptr);
}
