// Tide and current events: the root finder's bracket, the cache's windows, subordinate offsets, slacks and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tides/sky.h"
#include "tides/tidefixture.h"
#include "tides/tide.h"

using tidefix::Utc;

namespace {

// Passed as the user pointer to linear: root and slope define the line, and at keeps the times
// asked for, in call order.
struct Trials {
  double root;
  double slope;
  std::vector<int64_t> at;
};

// Hands the finder a value and its derivative. On a straight line f / df is exactly t - root, so
// one unrestricted Newton step would hit the root, and a trial outside the bracket can only come
// from the finder's own stepping rules.
void linear(void *user, int64_t t, double *f, double *df) {
  Trials *c = (Trials *)user;
  c->at.push_back(t);
  *f = c->slope * ((double)t - c->root);
  *df = c->slope;
}

}  // namespace

TEST(TideRootFinder, EveryTrialStaysInsideTheBracket) {
  // Brackets where the 15 s minimum Newton step from the midpoint lands past an end.
  const struct {
    // Both signs of slope are covered, and a bracket of negative times. In the first case the
    // midpoint is 10 and the root 10.5, so a step of 15 s towards it would ask for 25, past the
    // end at 20.
    int64_t tl, tr;
    double root, slope;
  } cases[] = {{0, 20, 10.5, 1}, {0, 20, 9.5, -1}, {100, 129, 114.2, 3}, {0, 1000, 999.0, 0.01}, {-50, -20, -34.9, 2}};
  for (const auto &c : cases) {
    Trials tr{c.root, c.slope, {}};
    const int64_t r = auxTDFindZero(linear, &tr, c.tl, c.tr);
    for (int64_t t : tr.at) {
      EXPECT_GE(t, c.tl) << c.root;
      EXPECT_LE(t, c.tr) << c.root;
    }
    // In the four short brackets any point inside is already within 15.5 s of the root; in 0 to
    // 1000, with the root at 999, this check says more than the bounds do.
    EXPECT_NEAR((double)r, c.root, 15.5) << c.root;
    // A finder that bounced between two points without closing in would exceed this count.
    EXPECT_LT(tr.at.size(), 40u);
  }
}

// The tests share one manager, opened before the first and deleted after the last. A failure to
// open it shows in rc, which CacheWindows asserts.
class TideEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { m_ = new tidefix::Manager(tidefix::BuiltinDb()); }
  static void TearDownTestSuite() {
    delete m_;
    m_ = nullptr;
  }
  static tidefix::Manager *m_;
};
tidefix::Manager *TideEvents::m_ = nullptr;

// Copies out the events from the given time up to, but not including, the end. The callers fill
// the cache with TDGetTideEvents first, and the walk also stops when no further event is found.
static std::vector<tide_event_st> Collect(tide_station_st *st, int64_t from, int64_t to, int filter) {
  std::vector<tide_event_st> out;
  for (tide_event_st *e = auxTDGetNextTSEvent(st, from, filter); e && e->time < to; e = auxTDGetNextEvent(st, e, filter))
    out.push_back(*e);
  return out;
}

TEST_F(TideEvents, CacheWindows) {
  ASSERT_EQ(m_->rc, 0);
  tide_station_st *st = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(st, nullptr);
  const int64_t t = Utc(2027, 4, 1);
  // [t, t] is widened to two days; asking again computes nothing.
  ASSERT_EQ(TDGetTideEvents(st, t, t), 0);
  // The widened window runs from t - 1 day to t + 1 day. This half-day tide has an extremum about
  // every 6.2 hours, so the first and last cached events must lie within 7 hours of its ends.
  EXPECT_LE(st->first_event_time, t - 86400 + 7 * 3600);
  EXPECT_GE(st->last_event_time, t + 86400 - 7 * 3600);
  const int n = st->num_events;
  // The pointer is kept as well as the count: if the events were computed again, equal numbers
  // alone would not show it.
  tide_event_st *first = st->events[0];
  ASSERT_EQ(TDGetTideEvents(st, t, t), 0);
  EXPECT_EQ(st->num_events, n);
  EXPECT_EQ(st->events[0], first);
  // Six days on extends the cache, keeping what it had.
  ASSERT_EQ(TDGetTideEvents(st, t + 6 * 86400, t + 6 * 86400), 0);
  // Extending must leave the existing event objects in place, so the pointer taken before the call
  // is still the first entry.
  EXPECT_EQ(st->events[0], first);
  EXPECT_GE(st->last_event_time, t + 7 * 86400 - 7 * 3600);
  // No gap: consecutive extrema alternate high and low all through.
  const auto ext = Collect(st, t - 80000, t + 6 * 86400, TD_FILTER_REFERENCE);
  // Two neighbours of the same type would mean that an extremum was lost, most likely at the join
  // between the first window and its extension.
  for (size_t i = 1; i < ext.size(); i++) EXPECT_NE(ext[i].type, ext[i - 1].type) << i;
  // A window well over a week past the cache drops it.
  const int64_t far = st->last_event_time + 9 * 86400;
  // Widening moves the start of the window back one day, to 8 days past the last cached event,
  // still more than a week. The old events must be gone, so the first event is now a late one.
  ASSERT_EQ(TDGetTideEvents(st, far, far), 0);
  EXPECT_GT(st->first_event_time, t + 6 * 86400);
  // Reversed and empty windows are refused and leave the cache alone.
  const int kept = st->num_events;
  EXPECT_EQ(TDGetTideEvents(st, t + 3 * 86400, t - 86400), -1);
  EXPECT_EQ(st->num_events, kept);
  EXPECT_EQ(TDGetTideEvents(nullptr, t, t), -1);
}

TEST_F(TideEvents, WalksAndNames) {
  tide_station_st *st = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(st, nullptr);
  const int64_t t = Utc(2027, 4, 1, 5);
  ASSERT_EQ(TDGetTideEvents(st, t, t + 86400), 0);
  tide_event_st *sun = auxTDGetNextTSEvent(st, t, TD_FILTER_SUN);
  ASSERT_NE(sun, nullptr);
  EXPECT_TRUE(sun->type == TD_EV_SUNRISE || sun->type == TD_EV_SUNSET);
  tide_event_st *nosky = auxTDGetNextTSEvent(st, t, TD_FILTER_NOSKY);
  ASSERT_NE(nosky, nullptr);
  // Sun and moon types have their bits in 0xf00; moonset, for instance, is 2048 or 0x800. A filter
  // without the sky must return none of them.
  EXPECT_EQ(nosky->type & 0xf00, 0);
  tide_event_st *moon = auxTDGetNextTSEvent(st, t, TD_FILTER_MOON);
  ASSERT_NE(moon, nullptr);
  EXPECT_EQ(moon->moon_phase, SKYMoonPhase(moon->time));
  // Stepping forward and back under the same filter must return to the very same object.
  EXPECT_EQ(auxTDGetPrevEvent(st, auxTDGetNextEvent(st, nosky, TD_FILTER_NOSKY), TD_FILTER_NOSKY), nosky);
  // The search backwards by time includes an event at exactly the given time.
  EXPECT_EQ(auxTDGetPrevTSEvent(st, nosky->time, TD_FILTER_NOSKY), nosky);
  tide_event_st e{};
  const struct {
    // The same type number reads differently by kind: 1 is a high tide with kind 0x10 and a
    // maximum flood with 0x20. Moonset is named with kind 0, and a type without a name gives
    // Unknown.
    int kind, type;
    const char *name;
  } names[] = {{0x10, 1, "High Tide"}, {0x20, 1, "Max Flood"}, {0x20, 2, "Max Ebb"}, {0x10, 16, "Tide At Datum, Rising"},
               {0, 2048, "Moonset"},   {0, 3, "Unknown"}};
  for (const auto &n : names) {
    e.kind = n.kind, e.type = n.type;
    EXPECT_STREQ(auxTDEventType2Str(&e), n.name);
  }
}

TEST_F(TideEvents, CurrentStationHasSlacksBetweenFloodAndEbb) {
  tide_station_st *st = m_->Activate("Baltimore Harbor Approach (off Sandy Point), Maryland Current");
  ASSERT_NE(st, nullptr);
  const int64_t t = Utc(2027, 8, 1);
  ASSERT_EQ(TDGetTideEvents(st, t, t + 3 * 86400), 0);
  const auto ev = Collect(st, t, t + 3 * 86400, TD_FILTER_NOSKY);
  ASSERT_GT(ev.size(), 8u);
  int slacks = 0;
  std::vector<tide_event_st> ext;
  for (const auto &e : ev) {
    if (e.type == TD_EV_SLACK_FLOOD || e.type == TD_EV_SLACK_EBB) {
      slacks++;
      // Event times are whole seconds, so the level at a slack is close to zero but need not be
      // exactly zero.
      EXPECT_NEAR(e.level, 0, 0.01);
    } else if (e.type <= 2) {
      ext.push_back(e);
    }
  }
  // Flood and ebb of opposite signs have a slack between them.
  for (size_t i = 0; i + 1 < ext.size(); i++) {
    // With the same sign on both sides, such as two floods around a weak minimum, the current need
    // not reverse and no slack is required.
    if (ext[i].level * ext[i + 1].level >= 0) continue;
    // One second is added to step past the extremum itself, so that the search finds what follows
    // it.
    tide_event_st *s = auxTDGetNextTSEvent(st, ext[i].time + 1, TD_FILTER_NOSKY);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->type == TD_EV_SLACK_FLOOD || s->type == TD_EV_SLACK_EBB) << i;
    EXPECT_LT(s->time, ext[i + 1].time);
  }
  EXPECT_GT(slacks, 4);
}

TEST_F(TideEvents, SimpleSubordinateIsTheShiftedReference) {
  tide_station_st *ref = m_->Activate("Portland, Casco Bay, Maine");
  ASSERT_NE(ref, nullptr);
  const int64_t t = Utc(2027, 10, 3);
  ASSERT_EQ(TDGetTideEvents(ref, t, t + 2 * 86400), 0);
  // Starting an hour into the window keeps the one-minute shift clear of its start. The
  // subordinate's window below is moved by the same 60 s, so both lists must hold the same events.
  const auto want = Collect(ref, t + 3600, t + 2 * 86400, TD_FILTER_NOSKY);
  tide_station_st *sub = m_->Activate("Long Island, Casco Bay, Maine");  // -00:01, multiply 1
  ASSERT_NE(sub, nullptr);
  // One time shift and one factor for highs and lows alike need no interpolation between events.
  EXPECT_FALSE(sub->flags & TD_ST_INTERPOLATED);
  ASSERT_EQ(TDGetTideEvents(sub, t, t + 2 * 86400), 0);
  const auto got = Collect(sub, t + 3600 - 60, t + 2 * 86400 - 60, TD_FILTER_NOSKY);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_NEAR((double)got[i].time, (double)want[i].time - 60, 15);
    EXPECT_NEAR(got[i].level, want[i].level, 1e-6);
  }
}

TEST_F(TideEvents, InterpolatedSubordinateAppliesHighAndLowOffsets) {
  // Nonopapa: high -00:16 x 0.77, low -00:11 x 0.77 on Honolulu.
  tide_station_st *ref = m_->Activate("Honolulu, Honolulu Harbor, Oahu Island, Hawaii");
  ASSERT_NE(ref, nullptr);
  const int64_t t = Utc(2027, 5, 20);
  ASSERT_EQ(TDGetTideEvents(ref, t, t + 3 * 86400), 0);
  // The two-hour margin is larger than the 16-minute offset, so the shifted partner of each event
  // still lies in the subordinate's window.
  const auto want = Collect(ref, t + 7200, t + 3 * 86400 - 7200, TD_FILTER_REFERENCE);
  tide_station_st *sub = m_->Activate("Nonopapa, Niihau Island, Hawaii");
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->flags & TD_ST_INTERPOLATED);
  // In seconds the high's offset, -960, is the smaller and so the minimum; the low's, -660, is the
  // maximum.
  EXPECT_EQ(sub->min_time_offset, -16 * 60);
  EXPECT_EQ(sub->max_time_offset, -11 * 60);
  ASSERT_EQ(TDGetTideEvents(sub, t, t + 3 * 86400), 0);
  ASSERT_FALSE(want.empty());
  for (const auto &w : want) {
    const int64_t dt = w.type == TD_EV_HIGH ? -16 * 60 : -11 * 60;
    // Starting 30 s early still finds an event that is off by a second, yet is far too little to
    // reach the extremum before it.
    tide_event_st *g = auxTDGetNextTSEvent(sub, w.time + dt - 30, TD_FILTER_REFERENCE);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, w.type);
    EXPECT_NEAR((double)g->time, (double)(w.time + dt), 1);
    EXPECT_NEAR(g->level, w.level * 0.77, 1e-4);
    // ref_time keeps the unshifted time of the reference event.
    EXPECT_EQ(g->ref_time, w.time);
    // The interpolated curve passes through the events.
    EXPECT_NEAR(intTDGetTideLevel(sub, g->time, 0), g->level, 1e-6);
  }
  // Between two events the curve stays between their levels.
  const auto ev = Collect(sub, t + 86400, t + 2 * 86400, TD_FILTER_REFERENCE);
  ASSERT_GE(ev.size(), 2u);
  for (int64_t s = ev[0].time; s < ev[1].time; s += 300) {
    const double v = intTDGetTideLevel(sub, s, 0);
    EXPECT_GE(v, std::min(ev[0].level, ev[1].level) - 1e-9);
    EXPECT_LE(v, std::max(ev[0].level, ev[1].level) + 1e-9);
  }
}

// Builds a station by hand, with its constants already marked as loaded, so that the search fails
// for lack of an extremum and not for lack of a database.
TEST(TideEventFailures, AProducerFailureIsReturned) {
  // One constituent so slow that no extremum comes within the search limit.
  tide_station_st st{};
  st.flags = TD_ST_REFERENCE | TD_ST_TIDE | TD_ST_LOADED;
  // These values mark the event cache as empty.
  st.first_event_time = st.last_event_time = TD_TIME_NONE;
  st.lat = 10, st.lon = 10;
  tide_const_set_st &h = st.harm;
  h.count = 1;
  // Both end years count: 2100 - 1970 + 1 = 131, which is also the length of the node factor and
  // equilibrium arrays.
  h.first_year = 1970, h.last_year = 2100, h.num_years = 131;
  h.consts = (tide_const_st *)calloc(1, sizeof(tide_const_st));
  h.consts[0].amplitude = 1;
  // Radians per second for a period of 400 days, which puts a high and the next low 200 days
  // apart.
  h.consts[0].speed = 2 * M_PI / (400.0 * 86400);
  h.consts[0].node_factors = (double *)calloc(131, sizeof(double));
  h.consts[0].equilibria = (double *)calloc(131, sizeof(double));
  for (int i = 0; i < 131; i++) h.consts[0].node_factors[i] = 1;
  h.amp_year = (double *)calloc(1, sizeof(double));
  h.arg_year = (double *)calloc(1, sizeof(double));
  h.speeds = (double *)calloc(1, sizeof(double));
  h.speeds[0] = h.consts[0].speed;
  // bound[n] limits the size of the nth derivative. The amplitude of 1 gets a margin of a tenth,
  // and each derivative brings in one more factor of the speed.
  h.bound[0] = h.max_amp = 1.1;
  h.bound[1] = 1.1 * h.speeds[0];
  h.bound[2] = 1.1 * h.speeds[0] * h.speeds[0];
  h.bound[3] = h.bound[2] * h.speeds[0];
  // Falling now; the minimum is about 200 days away.
  const int64_t t = Utc(2027, 1, 10);
  EXPECT_LT(TDGetTideEvents(&st, t, t + 86400), 0);
  TDFreeEvents(&st);
  TDFreeConstSet(&h);
}
