// Instrument dials: the 200 ms tick of a full pane (20 dials, 1000 x 800) with every value changing,
// rendered and blitted, against a bare cairo fill of the same size; and an unchanged tick of ten
// full windows, which runs under the own-ship mutex. Prints ours / fill.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "uirules/dialpanedraw.h"
#include "ratio.h"

namespace {

// Measures how long a tick of the instrument dials takes when every value moves and when none
// does. One shared Fixture holds the settings, the ship's data and the dial numbers; its step
// method switches the values between two sets. A tick updates a pane from the ship's data under
// the ship lock and returns a count that the benchmarks add up as dials redrawn. The plain cairo
// fill gives the yardstick for the changing case.
const int kW = 1000, kH = 800;
const char *const kNames[DIAL_ROWS][DIAL_COLS] = {{"SOG", "COG", "COGA", "STW", "HDG"},
                                                  {"HDGA", "SDD", "SDA", "ROT", "RDA"},
                                                  {"DBS", "DBT", "DBK", "AWA", "TWA"},
                                                  {"TWD", "VMG", "BTN", "XTE", "DTN"}};

struct Fixture {
  nmea_conf_st conf;
  ship_st ship;
  dial_env_st env;
  int cells[DIAL_ROWS][DIAL_COLS];
  Fixture() {
    memset(&conf, 0, sizeof conf);
    nmeaConfSetDefaults(&conf);
    // Set after the defaults, which would otherwise overwrite these, and before shipInit is given
    // the configuration.
    conf.SU = 3, conf.DU = 1, conf.LU = 1, conf.CU = 2, conf.CMU = 1, conf.TU = 1, conf.PU = 2;
    memset(&ship, 0, sizeof ship);
    shipInit(&ship, &conf);
    PaletteCOMInit();
    FontsInit(NV_BINARY_DIR "/resources");
    env = {PalettesCOM.palettes[0], 0, 1, 0};
    // The names are turned into dial numbers once here, so the lookup is not part of any measured
    // tick.
    for (int r = 0; r < DIAL_ROWS; r++)
      for (int c = 0; c < DIAL_COLS; c++) cells[r][c] = findDialByName(kNames[r][c]);
    ship.now = 100;
    // Every item is stamped with the ship's current time, so all readings have an age of 0; step
    // leaves both times alone.
    for (int k = 0; k < SHIP_ITEMS; k++) ship.items[k].time = ship.now;
  }
  // Moves every value past its dial's threshold.
  void step(int i) {
    // Only whether i is odd matters: sog is 19 for even i and 21 for odd, cog 95 and 105.
    // Successive calls with i++ therefore change every value set here.
    double d = (i % 2) ? 1 : -1;
    ship.sog = 20 + d, ship.stw = 18 + d, ship.vmg = 15 + d, ship.drift = 3 + d;
    ship.cog = 100 + 5 * d, ship.hdg = 95 + 5 * d, ship.set = 40 + 5 * d, ship.btn = 120 + 5 * d;
    ship.rot = 10 + 5 * d, ship.rudder = 5 + 2 * d;
    ship.dbs = 12 + d, ship.dbt = 11 + d, ship.dbk = 10 + d;
    ship.aws = 30 + d, ship.awa = 40 + 5 * d, ship.tws = 25 + d, ship.twa = 50 + 5 * d, ship.twd = 200 + 5 * d;
    ship.xte = 40 * d, ship.dtn = 5000 + 100 * d;
  }
};

// Built on the first call and shared from then on, so one benchmark finds the values the previous
// one left.
Fixture &F() {
  static Fixture f;
  return f;
}

void BM_PaneTickChanging(benchmark::State &state) {
  Fixture &f = F();
  static dial_pane_draw_st pane;
  DialPaneDrawInit(&pane, f.cells, kW, kH, &f.conf, &f.env, 0, "GMT");
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  int i = 0, redrawn = 0;
  for (auto _ : state) {
    f.step(i++);
    // The lock covers only the tick, which reads the ship's data; the blit works from the pane and
    // runs after the unlock.
    shipLock(&f.ship);
    redrawn += DialPaneDrawTick(&pane, &f.ship, &f.conf, &f.env);
    shipUnlock(&f.ship);
    DialPaneDrawBlit(&pane, target);
  }
  // An average over all passes; the fallback to 1 avoids dividing by zero when no pass ran.
  state.counters["dials redrawn per tick"] = (double)redrawn / (double)(i ? i : 1);
  cairo_surface_destroy(target);
  DialPaneDrawFree(&pane);
}
BENCHMARK(BM_PaneTickChanging)->Unit(benchmark::kMillisecond);

void BM_CairoFill(benchmark::State &state) {
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  int i = 0;
  for (auto _ : state) {
    cairo_t *cr = cairo_create(target);
    // The colour alternates between passes, so each fill changes the pixels.
    cairo_set_source_rgb(cr, (i++ % 2) ? 0.45 : 0.4, 0.8, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
  cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);

// Ten full windows whose values did not move: what the tick holds the own-ship mutex for.
void BM_TenWindowsUnchanged(benchmark::State &state) {
  Fixture &f = F();
  static dial_pane_draw_st panes[10];
  // Puts the values in a known state. The tick for each pane below then does the first drawing
  // untimed, leaving nothing changed for the measured loop.
  f.step(0);
  for (auto &p : panes) {
    DialPaneDrawInit(&p, f.cells, 200, 160, &f.conf, &f.env, 0, "GMT");
    shipLock(&f.ship);
    DialPaneDrawTick(&p, &f.ship, &f.conf, &f.env);
    shipUnlock(&f.ship);
  }
  int redrawn = 0;
  for (auto _ : state) {
    // Taken once around all ten panes, so a pass measures the whole time the lock is held.
    shipLock(&f.ship);
    for (auto &p : panes) redrawn += DialPaneDrawTick(&p, &f.ship, &f.conf, &f.env);
    shipUnlock(&f.ship);
  }
  // A single redrawn dial would mean the figure is not that of an unchanged tick, so the run is
  // marked as failed.
  if (redrawn) state.SkipWithError("an unchanged tick redrew dials");
  for (auto &p : panes) DialPaneDrawFree(&p);
}
BENCHMARK(BM_TenWindowsUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\na full pane of 20 dials at 1000 x 800 with every value changing; peer: a bare cairo fill\n");
  rep.Report("changing tick of a full pane", "BM_PaneTickChanging", "BM_CairoFill", "fill", "a full pane under 5 ms");
  // The key is empty when the reporter has no such result, for example if a filter left the
  // benchmark out; at() would throw on a missing key.
  std::string k = rep.Find("BM_TenWindowsUnchanged");
  if (!k.empty())
    printf("unchanged tick of 10 full windows: %.4f %s (target under 0.1 ms)\n", rep.ms.at(k), rep.unit.at(k).c_str());
  benchmark::Shutdown();
  return 0;
}
