// The start-up rule for data files: a malformed or unreadable file is set aside and replaced by its backup; other failures stop and touch nothing.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "base/log.h"
#include "gps/ship.h"
#include "gps/shipnav.h"
#include "support/testutil.h"
#include "uirules/dataload.h"

namespace {

// A loader that answers from a script of results and notes what it was asked.
struct ScriptedLoader {
  // Handed out one per load. When they run out the loader answers 0, so a surplus load shows up in
  // the count and not as a read past the end.
  std::vector<int> results;
  size_t next = 0;
  int loads = 0, frees = 0;
  std::vector<std::string> seen;  // file contents at each load
};

// Reads the file at the moment of the call. The second entry in seen therefore shows what lay
// under the original name when the reload began.
int ScriptLoad(void *m, const char *path) {
  ScriptedLoader *s = (ScriptedLoader *)m;
  std::string text;
  s->seen.push_back(nvtest::ReadFile(path, &text) ? text : std::string("<missing>"));
  s->loads++;
  return s->next < s->results.size() ? s->results[s->next++] : 0;
}

// Counts how often the data is emptied; a reload needs exactly one such call, so that nothing half
// read remains.
int ScriptFree(void *m) {
  ((ScriptedLoader *)m)->frees++;
  return 0;
}

}  // namespace

TEST(DataLoad, EachResultCodeGetsItsRule) {
  struct Case {
    const char *what;
    // The first result is for the original file, the second for the load after it was set aside.
    std::vector<int> results;
    bool backup;
    int action;
    int loads;
    bool moved;
    // The result of the last load, so a damaged file with a good backup ends at 0.
    int final_rc;
  } cases[] = {
      {"loaded", {0}, true, DATA_LOAD_OK, 1, false, 0},
      {"no file", {-12}, true, DATA_LOAD_OK, 1, false, -12},
      {"newer version", {-15}, true, DATA_LOAD_NEWER, 1, false, -15},
      {"malformed, good backup", {-17, 0}, true, DATA_LOAD_DAMAGED, 2, true, 0},
      {"malformed, no backup", {-17, -12}, false, DATA_LOAD_DAMAGED, 2, true, -12},
      {"malformed, malformed backup", {-17, -17}, true, DATA_LOAD_DAMAGED, 2, true, -17},
      {"malformed, backup of a newer version", {-17, -15}, true, DATA_LOAD_NEWER, 2, true, -15},
      {"out of memory", {-9}, true, DATA_LOAD_FAILED, 1, false, -9},
      {"unreadable, good backup", {-18, 0}, true, DATA_LOAD_DAMAGED, 2, true, 0},
      {"there but no permission, good backup", {-12, 0}, true, DATA_LOAD_DAMAGED, 2, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TempDir dir;
    std::string path = dir.file("zqroutes.dat"), bak = dir.file("zqroutes.bak");
    // "No file" is told by the loader and by the name being free.
    bool present = c.results[0] != -12 || c.moved;
    // The two cases that begin with -12 differ only here. "No file" leaves the name free and
    // counts as a normal start; with "no permission" a file exists under the name, so the same
    // code makes it damaged.
    if (present) nvtest::WriteFile(path, "original");
    if (c.backup) nvtest::WriteFile(bak, "backup");
    ScriptedLoader s;
    s.results = c.results;
    // Left uninitialised: the action, the result and the moved flag must be filled in on every
    // path.
    data_load_st out;
    // A malformed backup ends the matter after two loads. A backup of a newer version changes the
    // action to DATA_LOAD_NEWER although the original has already been moved.
    EXPECT_EQ(DataFileLoad(&s, ScriptLoad, ScriptFree, path.c_str(), bak.c_str(), &out), c.action);
    EXPECT_EQ(out.action, c.action);
    EXPECT_EQ(s.loads, c.loads);
    EXPECT_EQ(out.moved, c.moved ? 1 : 0);
    EXPECT_EQ(out.rc, c.final_rc);
    std::string text;
    if (c.moved) {
      // The damaged file is kept, never deleted, and the backup took its place.
      EXPECT_EQ(s.frees, 1);
      EXPECT_EQ(std::string(out.bad_path), path + ".bad");
      ASSERT_TRUE(nvtest::ReadFile(path + ".bad", &text));
      EXPECT_EQ(text, "original");
      EXPECT_EQ(s.seen[1], c.backup ? "backup" : "<missing>");
      if (c.backup) {
        // The backup is copied into place, not renamed, so it is still there for another attempt.
        ASSERT_TRUE(nvtest::ReadFile(bak, &text));
        EXPECT_EQ(text, "backup");
      }
    } else {
      // Anything else leaves the file as it was.
      EXPECT_EQ(s.frees, 0);
      if (present) {
        ASSERT_TRUE(nvtest::ReadFile(path, &text));
        EXPECT_EQ(text, "original");
      }
      EXPECT_FALSE(nvtest::FileExists(path + ".bad"));
    }
  }
}

TEST(DataLoad, AnEarlierBadCopyIsNotReplaced) {
  nvtest::TempDir dir;
  std::string path = dir.file("zqtracks.dat");
  nvtest::WriteFile(path, "second damage");
  nvtest::WriteFile(path + ".bad", "first damage");
  ScriptedLoader s;
  // No backup path is given below, so the second result stands for finding no file.
  s.results = {-17, -12};
  data_load_st out;
  EXPECT_EQ(DataFileLoad(&s, ScriptLoad, ScriptFree, path.c_str(), nullptr, &out), DATA_LOAD_DAMAGED);
  // The name .bad is taken, so a number is added and both damaged copies survive.
  EXPECT_EQ(std::string(out.bad_path), path + ".bad.1");
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path + ".bad", &text));
  EXPECT_EQ(text, "first damage");
  ASSERT_TRUE(nvtest::ReadFile(path + ".bad.1", &text));
  EXPECT_EQ(text, "second damage");
}

TEST(DataLoad, MessagesNameTheDataAndTheKeptCopy) {
  data_load_st load{};
  char text[1500];
  const char *caption = nullptr;
  load.action = DATA_LOAD_NEWER;
  DataFileMessage(&load, "Track Data", text, sizeof text, &caption);
  EXPECT_STREQ(caption, "Version Error");
  EXPECT_STREQ(text, "More recent version of Nautiva detected.\nThe program will close to avoid data corruption.");
  load.action = DATA_LOAD_DAMAGED;
  load.moved = 1;
  snprintf(load.bad_path, sizeof load.bad_path, "/h/.Meridel/zqroutes.dat.bad");
  DataFileMessage(&load, "Route And Waypoint Data", text, sizeof text, &caption);
  EXPECT_STREQ(caption, "Data Error");
  EXPECT_NE(strstr(text, "Route And Waypoint Data"), nullptr);
  EXPECT_NE(strstr(text, "zqroutes.dat.bad"), nullptr);
  // Without a moved file there is no kept copy to name, and a null data name gives the general
  // sentence.
  load.moved = 0;
  DataFileMessage(&load, nullptr, text, sizeof text, &caption);
  EXPECT_STREQ(text, "Error while reading data file - data corruption detected. Information may be lost or invalid.\n");
}

TEST(DataLoad, IndexResultsThatTheirLoaderAlreadySetAside) {
  // Works from the code alone and touches no file. That is why -12 is always fine here, while
  // DataFileLoad also looks whether something lies under the name.
  EXPECT_EQ(DataFileAction(0), DATA_LOAD_OK);
  EXPECT_EQ(DataFileAction(-12), DATA_LOAD_OK);
  EXPECT_EQ(DataFileAction(-15), DATA_LOAD_NEWER);
  EXPECT_EQ(DataFileAction(-9), DATA_LOAD_FAILED);
  EXPECT_EQ(DataFileAction(-17), DATA_LOAD_DAMAGED);
  EXPECT_EQ(DataFileAction(-18), DATA_LOAD_DAMAGED);
}

// Fits the route manager to the loader signature, which passes the manager as an untyped pointer.
static int RoutesLoad(void *m, const char *p) { return RWPMgrLoad((rtwpmgr_st *)m, p); }
// Empties the route data but keeps the manager itself, since the same manager loads the backup
// next.
static int RoutesFree(void *m) { return RWPMgrFreeRouteData((rtwpmgr_st *)m); }

// The rule with the real route manager: a cut-off route file is kept aside and the backup's
// waypoints come back; the manager then saves under the original name again.
TEST(DataLoad, DamagedRouteFileGivesWayToItsBackup) {
  nvtest::TempDir dir;
  std::string path = dir.file("zqroutes.dat"), bak = dir.file("zqroutes.bak");
  conf_st conf{};
  conf.lat_limit = 75;
  conf.gc_step = 5;
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  ASSERT_EQ(RWPMgrInit(mgr, &conf), 0);
  // The load fails for want of a file but gives the manager its path, which RWPMgrSave below
  // relies on.
  ASSERT_EQ(RWPMgrLoad(mgr, path.c_str()), -12);
  ASSERT_NE(RWPMgrWaypointAdd(mgr, 10.5, 54.25), nullptr);
  ASSERT_NE(RWPMgrWaypointAdd(mgr, 11.0, 54.5), nullptr);
  ASSERT_EQ(RWPMgrSave(mgr), 0);
  // Must follow the save, because it copies the file on disk and not the manager's data.
  ASSERT_EQ(RWPMgrBackup(path.c_str(), bak.c_str()), 0);
  std::string good, broken;
  ASSERT_TRUE(nvtest::ReadFile(path, &good));
  // Losing the last 7 bytes is enough for the loader to answer -17.
  broken = good.substr(0, good.size() - 7);
  ASSERT_TRUE(nvtest::WriteFile(path, broken));

  data_load_st out;
  EXPECT_EQ(DataFileLoad(mgr, RoutesLoad, RoutesFree, path.c_str(), bak.c_str(), &out), DATA_LOAD_DAMAGED);
  // first_rc keeps the answer for the original file, while rc holds that for the backup.
  EXPECT_EQ(out.first_rc, -17);
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(out.moved, 1);
  int nw = -1, nr = -1, nt = -1;
  RWPMgrGetCounts(mgr, &nw, &nr, &nt);
  EXPECT_EQ(nw, 2);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path + ".bad", &text));
  EXPECT_EQ(text, broken);
  EXPECT_EQ(RWPMgrSave(mgr), 0);
  // Loads again what was just saved, so the count below comes from the file and not from memory.
  ASSERT_EQ(RWPMgrLoad(mgr, path.c_str()), 0);
  RWPMgrGetCounts(mgr, &nw, &nr, &nt);
  EXPECT_EQ(nw, 2);
  RWPMgrFree(mgr);
  free(mgr);
}

// A folder in place of the route file does not stop the start: it is set aside like a damaged
// file and the backup's waypoints are loaded.
TEST(DataLoad, FolderInPlaceOfTheRouteFileGivesWayToItsBackup) {
  nvtest::TempDir dir;
  std::string path = dir.file("zqroutes.dat"), bak = dir.file("zqroutes.bak");
  conf_st conf{};
  conf.lat_limit = 75;
  conf.gc_step = 5;
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  ASSERT_EQ(RWPMgrInit(mgr, &conf), 0);
  ASSERT_EQ(RWPMgrLoad(mgr, path.c_str()), -12);
  ASSERT_NE(RWPMgrWaypointAdd(mgr, 10.5, 54.25), nullptr);
  ASSERT_EQ(RWPMgrSave(mgr), 0);
  ASSERT_EQ(RWPMgrBackup(path.c_str(), bak.c_str()), 0);
  // The file has to go first, since mkdir fails on a name in use.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  // Makes the folder non-empty, to show that it is moved whole with its contents.
  ASSERT_TRUE(nvtest::WriteFile(path + "/inside", "kept"));
  ASSERT_TRUE(nvtest::WriteFile(path + ".bad", "older damage"));

  data_load_st out;
  EXPECT_EQ(DataFileLoad(mgr, RoutesLoad, RoutesFree, path.c_str(), bak.c_str(), &out), DATA_LOAD_DAMAGED);
  EXPECT_EQ(out.moved, 1);
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(std::string(out.bad_path), path + ".bad.1");
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path + ".bad.1/inside", &text));
  EXPECT_EQ(text, "kept");
  ASSERT_TRUE(nvtest::ReadFile(path + ".bad", &text));
  EXPECT_EQ(text, "older damage");
  int nw = -1, nr = -1, nt = -1;
  RWPMgrGetCounts(mgr, &nw, &nr, &nt);
  EXPECT_EQ(nw, 1);
  // Succeeds only because the folder no longer occupies the name.
  EXPECT_EQ(RWPMgrSave(mgr), 0);
  RWPMgrFree(mgr);
  free(mgr);
}

// A damaged odometer file is set aside before a save could replace it with a count from 0; a
// missing one is no damage, and an earlier copy kept is never replaced.
TEST(DataLoad, DamagedOdometerFileIsKeptAside) {
  struct Case {
    const char *what;
    const char *text;  // null: no file
    // What shipOdoLoad returns. "12x" is refused as a whole and not read as 12.
    int rc;
    int action;
  } cases[] = {
      {"good", "ODO: 55\n", 0, DATA_LOAD_OK},
      {"no file", nullptr, -12, DATA_LOAD_OK},
      {"no count", "OWNER: me\n", -17, DATA_LOAD_DAMAGED},
      {"empty", "", -17, DATA_LOAD_DAMAGED},
      {"not a number", "ODO: lots\n", -17, DATA_LOAD_DAMAGED},
      {"cut off", "ODO: 12x\n", -17, DATA_LOAD_DAMAGED},
      {"negative", "ODO: -5\n", -17, DATA_LOAD_DAMAGED},
      {"binary", "\x01\x02\xff\xfe", -17, DATA_LOAD_DAMAGED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TempDir dir;
    std::string path = dir.file("dialora.odo");
    if (c.text) {
      ASSERT_TRUE(nvtest::WriteFile(path, c.text));
    }
    // Present in every case, so a damaged file has to go to .bad.1 and the older copy can be
    // checked at the end.
    ASSERT_TRUE(nvtest::WriteFile(path + ".bad", "older"));
    ship_st *ship = (ship_st *)calloc(1, sizeof(ship_st));
    // A value no case file holds, so a failed load that changed the count would be noticed.
    ship->odo = 3.0;
    int rc = shipOdoLoad(ship, path.c_str());
    EXPECT_EQ(rc, c.rc);
    data_load_st out;
    // Unlike DataFileLoad this loads nothing and knows no backup: it takes the result of a load
    // already done and only moves the file when that result means damage.
    EXPECT_EQ(DataFileKeepDamaged(rc, path.c_str(), &out), c.action);
    std::string text;
    if (c.action == DATA_LOAD_DAMAGED) {
      EXPECT_DOUBLE_EQ(ship->odo, 3.0);
      EXPECT_EQ(out.moved, 1);
      EXPECT_EQ(std::string(out.bad_path), path + ".bad.1");
      ASSERT_TRUE(nvtest::ReadFile(path + ".bad.1", &text));
      EXPECT_EQ(text, c.text);
      char msg[1500];
      const char *caption = nullptr;
      DataFileMessage(&out, "Odometer", msg, sizeof msg, &caption);
      EXPECT_NE(strstr(msg, "dialora.odo.bad.1"), nullptr) << msg;
      // The next save writes a new file; the kept one stays.
      ship->odo = 4.0;
      // Takes no path: the ship remembers it from the load, even from one that failed.
      EXPECT_EQ(shipOdoSave(ship), 0);
      ASSERT_TRUE(nvtest::ReadFile(path + ".bad.1", &text));
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(out.moved, 0);
      EXPECT_FALSE(nvtest::FileExists(path + ".bad.1"));
    }
    ASSERT_TRUE(nvtest::ReadFile(path + ".bad", &text));
    EXPECT_EQ(text, "older");
    // The load leaves the path and the key list on the heap. keyval_free releases the list's
    // contents, then the list and the ship are freed themselves.
    free(ship->odo_path);
    keyval_free(ship->odo_keys);
    free(ship->odo_keys);
    free(ship);
  }
  // A folder in place of the file is unreadable: kept aside too.
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  data_load_st out;
  ship_st *ship = (ship_st *)calloc(1, sizeof(ship_st));
  EXPECT_EQ(DataFileKeepDamaged(shipOdoLoad(ship, path.c_str()), path.c_str(), &out), DATA_LOAD_DAMAGED);
  // No earlier copy exists in this folder, so the plain .bad name is used.
  EXPECT_EQ(std::string(out.bad_path), path + ".bad");
  EXPECT_FALSE(nvtest::FileExists(path));
  free(ship->odo_path);
  keyval_free(ship->odo_keys);
  free(ship->odo_keys);
  free(ship);
}

// The exit names each file it could not write, with the cause; nothing when all were saved.
TEST(DataLoad, ExitSaveMessageNamesEachFileNotWritten) {
  char text[3000];
  // Each entry holds the data's name, its path, the save result and the system error number.
  data_save_st ok[] = {{"Route And Waypoint Data", "/h/.Meridel/zqroutes.dat", 0, 0},
                       {"Settings", "/h/.Meridel/nautiva.xml", 0, 0}};
  // Returns how many files failed. With none the text is still written, as an empty one.
  EXPECT_EQ(DataSaveMessage(ok, 2, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // With an error number the cause is the system's own text. The settings entry has 0 there, so
  // its cause comes from the code -20 instead.
  data_save_st some[] = {{"Route And Waypoint Data", "/h/.Meridel/zqroutes.dat", -18, ENOSPC},
                         {"Track Data", "/h/.Meridel/zqtracks.dat", 0, 0},
                         {"Settings", "/h/.Meridel/nautiva.xml", -20, 0}};
  EXPECT_EQ(DataSaveMessage(some, 3, text, sizeof text), 2);
  std::string t = text;
  EXPECT_NE(t.find("Route And Waypoint Data could not be saved to /h/.Meridel/zqroutes.dat: " +
                   std::string(strerror(ENOSPC)) + " (code -18)."),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Settings could not be saved to /h/.Meridel/nautiva.xml: the file cannot be created (code -20)."),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("zqtracks"), std::string::npos) << t;
  // A short buffer holds a cut text, never more.
  char small[40];
  // The count does not depend on the room: both failures are reported although the text is cut to
  // fit 40 bytes with its terminator.
  EXPECT_EQ(DataSaveMessage(some, 3, small, sizeof small), 2);
  EXPECT_LT(strlen(small), sizeof small);
}
