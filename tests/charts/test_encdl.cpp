// Chart download lists and chart downloads against a loopback file server: lists, matching,
// installing, and hostile or interrupted downloads that must leave everything as it was.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/misc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/encswap.h"
#include "charts/grid.h"
#include "dl_rig.h"
#include "base/conf.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

// One file to put into a test archive. Zip looks at link first, then zeros_mb, and otherwise
// compresses bytes, so a member that sets both link and zeros_mb becomes a link.
struct Member {
  std::string name;
  std::string bytes;
  bool link = false;  // a symbolic-link member whose target is bytes
  int zeros_mb = 0;   // instead of bytes: this many MiB of zero bytes
};

// One progress report as Notify received it. The tests read the sequence of these to see which
// stages ran and how far the last one got.
struct Call {
  int kind, total, done;
};

// What Notify writes to and takes its orders from. With cancel_kind left at 0 it never cancels and
// only records.
struct Recorder {
  std::vector<Call> calls;
  int cancel_kind = 0;      // answer -99 to this kind ...
  int cancel_after = 0;     // ... once done exceeds this
};

// The call is stored before the answer is chosen, so after a cancel the last element of calls is
// the report that was refused. The comparison is >=, so cancel_after 0 cancels on the first report
// of that kind, and 1 << 20 cancels once done reaches 1 MiB.
int Notify(int kind, int total, int done, void *user) {
  Recorder *r = (Recorder *)user;
  r->calls.push_back({kind, total, done});
  if (r->cancel_kind && kind == r->cancel_kind && done >= r->cancel_after) return -99;
  return 0;
}

// Fixture with a private directory tree: srv is what the server hands out, work holds scratch
// files, settings/charts is the download folder, settings/lists keeps the cached lists, and
// outside stands for user data that no download or delete may touch. Tests fill srv with Zip,
// describe a download with Entry, and compare snapshots of the tree before and after.
class EncDl : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    srv = root + "/srv";
    work = root + "/work";
    edd = root + "/settings/charts";
    lists = root + "/settings/lists";
    // The parent "settings" is not made separately, so this relies on misc_mkdir creating missing
    // parent folders.
    for (const std::string &d : {srv, work, edd, lists, root + "/outside"}) ASSERT_EQ(misc_mkdir(nullptr, d.c_str(), 0755), 0);
    ASSERT_TRUE(nvtest::WriteFile(root + "/outside/victim.txt", "keep me"));
    // What a download folder's link to outside would reach.
    ASSERT_EQ(misc_mkdir(nullptr, (root + "/outside/H1").c_str(), 0755), 0);
    ASSERT_TRUE(nvtest::WriteFile(root + "/outside/H1/H1_1.kap", "keep me too"));
    // The log lies in root next to the watched folders and grows with each request, which is why
    // Skip has to leave it out of the snapshots.
    server.reset(new dltest::FileServer(srv, root + "/server.log"));
    ASSERT_TRUE(server->ok());

    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    memset(&mgr, 0, sizeof mgr);
    // conf only borrows the characters of edd and lists. Neither string may be changed while conf
    // points at it, and a test that swaps enc_dir must keep its own string alive just as long.
    conf.enc_dir = (char *)edd.c_str();
    conf.enc_list_dir = (char *)lists.c_str();
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 41.5;
    // The order matters: the scaled grid goes into the cell database, and the database goes into
    // the list manager.
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    ASSERT_EQ(ENCMgrInit(&mgr, &db, &conf), 0);
  }
  void TearDown() override {
    // The manager was set up on top of the database, so it is released first. The entries in
    // between were allocated by Entry and belong to the test: ENCDescFree releases what they hold,
    // and free the structure itself.
    ENCMgrFree(&mgr);
    for (enc_entry_st *e : made) {
      ENCDescFree(e);
      free(e);
    }
    CellMgrFree(&db);
  }

  // Builds a ZIP archive of the members at srv/rel with python3's zipfile.
  void Zip(const std::string &rel, const std::vector<Member> &members) {
    // The archive is built by a generated Python script. Member contents go through files in work
    // instead of the script text, so binary chart data needs no escaping. The files are named by
    // index (m0, m1, ...) and overwritten by the next archive.
    std::string code = "import zipfile\nz = zipfile.ZipFile(" + Q(srv + "/" + rel) + ", 'w')\n";
    for (size_t i = 0; i < members.size(); i++) {
      const Member &m = members[i];
      std::string src = work + "/m" + std::to_string(i);
      ASSERT_TRUE(nvtest::WriteFile(src, m.bytes));
      code += "i = zipfile.ZipInfo(" + Q(m.name) + ")\n";
      if (m.link) {
        // System 3 marks the member as made on Unix, so the upper 16 bits of external_attr are
        // read as a Unix mode. Octal 120777 is a symbolic link with all permissions, and the
        // member's data is the link target.
        code += "i.create_system = 3\ni.external_attr = 0o120777 << 16\n";
        code += "z.writestr(i, open(" + Q(src) + ", 'rb').read())\n";
      } else if (m.zeros_mb) {
        code += "i.compress_type = zipfile.ZIP_DEFLATED\n";
        // The zeros are streamed in 1 MiB pieces, so no file of the full size is needed in work.
        // They compress extremely well: a member of 200 MiB unpacks from an archive that is only a
        // small fraction of that.
        code += "with z.open(i, 'w') as f:\n  for _ in range(" + std::to_string(m.zeros_mb) + "): f.write(bytes(1 << 20))\n";
      } else {
        code += "z.writestr(i, open(" + Q(src) + ", 'rb').read(), compress_type=zipfile.ZIP_DEFLATED)\n";
      }
    }
    code += "z.close()\n";
    ASSERT_EQ(dltest::Py(code), 0) << code;
  }
  static std::string Q(const std::string &s) {
    std::string o = "'";
    for (char c : s) {
      if (c == '\\' || c == '\'') o += '\\';
      o += c;
    }
    return o + "'";
  }
  // Returns -1 when the file does not exist, which Entry then passes on as an entry with no listed
  // size.
  long FileSize(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long)st.st_size : -1;
  }
  // A raster entry of that name downloading srv/rel (size taken from the file when 0).
  enc_entry_st *Entry(const char *name, const std::string &rel, bool raster = true, long size = 0) {
    // Zeroed memory leaves files, folder and journal null until a download sets them. The archive
    // must be in srv before this is called with size 0, because its length is read here and not at
    // download time.
    enc_entry_st *e = (enc_entry_st *)calloc(1, sizeof *e);
    e->name = misc_strdup(name);
    e->long_name = misc_strdup((std::string("Title of ") + name).c_str());
    std::string url = server->Url("/" + rel);
    e->url = misc_strdup(url.c_str());
    e->flags = raster ? ENC_RASTER : 0;
    e->size = (int32_t)(size ? size : FileSize(srv + "/" + rel));
    e->issue_date = 1700000000;
    // Index 0 is a real cell, so "not installed" has to be -1 and the zero from calloc would be
    // wrong.
    e->cell = e->package = -1;
    e->box_count = 1;
    e->boxes[0] = {-70.1, 41.0, -69.9, 41.2};
    // From here on TearDown frees the entry, so a test may replace its strings with other heap
    // strings but must not free the entry.
    made.push_back(e);
    return e;
  }
  // Paths the tests or the server change themselves. Leaving them out means that a snapshot
  // difference can only come from the code under test.
  std::vector<std::string> Skip() { return {srv, work, root + "/server.log"}; }
  std::string Kap(const char *name) { return nvtest::MercatorKap(name, -70.1, 41.0, -69.9, 41.2, 20000); }
  // An installed older version of chart H1 in the download folder, known to the database.
  void InstallOld() {
    // The file notes.txt marks the old version: it must be gone after a successful update and
    // still be there after a refused one. On a fresh database the chart takes cell slot 0, which
    // the update test relies on.
    std::string d = edd + "/BSB_ROOT/H1";
    ASSERT_EQ(misc_mkdir(nullptr, d.c_str(), 0755), 0);
    ASSERT_TRUE(nvtest::WriteFile(d + "/H1_1.kap", Kap("H1_1")));
    ASSERT_TRUE(nvtest::WriteFile(d + "/notes.txt", "old version"));
    ASSERT_EQ(CellMgrAddCell(&db, (d + "/H1_1.kap").c_str(), 0, nullptr, nullptr, nullptr), 0);
  }

  // Members are destroyed in reverse order, so the server goes before the directory it serves
  // from.
  nvtest::TempDir dir;
  std::string root, srv, work, edd, lists;
  std::unique_ptr<dltest::FileServer> server;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  enc_mgr_st mgr;
  std::vector<enc_entry_st *> made;
};

// Six sources, of which three survive: the one without an address and the one without a name are
// dropped, and "Twice" and "TWICE" count as the same name. URL is a placeholder that the test
// replaces with the server's address.
const char *kSources =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<enc_sources>\n"
    " <esdesc><update_url>URL/lists/noaa_rnc.zip</update_url><name>NOAA RNC</name></esdesc>\n"
    " <esdesc><update_url>URL/lists/first.zip</update_url><name>Twice</name><short_name>one</short_name></esdesc>\n"
    " <esdesc><name>No URL</name></esdesc>\n"
    " <esdesc><update_url>URL/lists/x.zip</update_url></esdesc>\n"
    " <esdesc><update_url>URL/lists/evil.zip</update_url><name>Evil</name><short_name>../../outside/x</short_name></esdesc>\n"
    " <esdesc><update_url>URL/lists/second.zip</update_url><name>TWICE</name><short_name>two</short_name></esdesc>\n"
    "</enc_sources>\n";

// Nine entries, of which C1234, PKG1 and US5MA01M survive. POLE has one good box and one reaching
// latitude 90, and the whole entry goes, not just that box. The others fail for having no box, a
// name with path parts, a name of one character, a name of 16 characters, or a longitude of -181.
const char *kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<enc_list>\n"
    " <enc name=\"C1234\" type=\"BSB\"><url>U1</url><box minx=\"-70.1\" maxx=\"-69.9\" miny=\"41.0\" maxy=\"41.2\"/>"
    "<lname>Cape Cod</lname><date>2024-03-01T00:00:00Z</date><scale>20000</scale><size>1234</size>"
    "<status cancel=\"0\"/></enc>\n"
    " <enc name=\"POLE\"><url>U2</url><box minx=\"0\" maxx=\"1\" miny=\"10\" maxy=\"11\"/>"
    "<box minx=\"0\" maxx=\"1\" miny=\"80\" maxy=\"90\"/></enc>\n"
    " <enc name=\"NOBOX\"><url>U3</url></enc>\n"
    " <enc name=\"PKG1\" package=\"1\"><url>U4</url><box minx=\"10\" maxx=\"11\" miny=\"50\" maxy=\"51\"/>"
    "<box minx=\"-70\" maxx=\"-69\" miny=\"30\" maxy=\"31\"/><status cancel=\"1\"/></enc>\n"
    " <enc name=\"../../outside\"><url>U5</url><box minx=\"0\" maxx=\"1\" miny=\"0\" maxy=\"1\"/></enc>\n"
    " <enc name=\"A\"><url>U6</url><box minx=\"0\" maxx=\"1\" miny=\"0\" maxy=\"1\"/></enc>\n"
    " <enc name=\"SIXTEENCHARSLONG\"><url>U7</url><box minx=\"0\" maxx=\"1\" miny=\"0\" maxy=\"1\"/></enc>\n"
    " <enc name=\"LON\"><url>U8</url><box minx=\"-181\" maxx=\"1\" miny=\"0\" maxy=\"1\"/></enc>\n"
    " <enc name=\"US5MA01M\"><url>U9</url><box minx=\"-70.5\" maxx=\"-70\" miny=\"41\" maxy=\"42\"/></enc>\n"
    "</enc_list>\n";

TEST_F(EncDl, SourceListKeepsOneSourcePerNameAndRefusesPathNames) {
  std::string text = kSources;
  // Each pass searches from the start, so the loop ends only because the server's address does not
  // itself contain "URL". The name "No URL" is rewritten as well, which does no harm since that
  // entry is dropped for lacking an address.
  for (size_t p; (p = text.find("URL")) != std::string::npos;) text.replace(p, 3, server->Url(""));
  ASSERT_TRUE(nvtest::WriteFile(srv + "/sources.xml", text));
  Recorder rec;
  ASSERT_EQ(ENCMgrGetLists(&mgr, server->Url("/sources.xml").c_str(), nullptr, Notify, &rec, 0), 0);
  EXPECT_TRUE(mgr.flags & ENC_MGR_LOADED);
  ASSERT_EQ(mgr.count, 3);
  EXPECT_STREQ(mgr.lists[0]->name, "NOAA RNC");
  // This source gives no short name, so it is taken from the file name in its address:
  // noaa_rnc.zip becomes noaa_rnc.
  EXPECT_STREQ(mgr.lists[0]->short_name, "noaa_rnc");
  // The later duplicate replaces the address and the short name, while the position and the
  // spelling of the name stay those of the first.
  EXPECT_STREQ(mgr.lists[1]->name, "Twice");
  EXPECT_STREQ(mgr.lists[1]->short_name, "two");
  EXPECT_EQ(std::string(mgr.lists[1]->update_url), server->Url("/lists/second.zip"));
  EXPECT_STREQ(mgr.lists[2]->name, "Evil");
  EXPECT_EQ(mgr.lists[2]->short_name, nullptr);  // it would have named a file outside
  // The cached copy cannot be asked for without a valid short name.
  EXPECT_EQ(ENCGetList(mgr.lists[2], &conf, nullptr, nullptr, ENC_MODE_KEEP), -1);
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls.back().kind, ENC_KIND_DONE);

  // Kept in the local file, then read from it without a server request.
  ASSERT_EQ(ENCMgrGetLists(&mgr, server->Url("/sources.xml").c_str(), "sources.xml", nullptr, nullptr,
                           ENC_MODE_KEEP),
            0);
  EXPECT_TRUE(nvtest::FileExists(lists + "/sources.xml"));
  EXPECT_FALSE(nvtest::FileExists(lists + "/sources.xml.tmp"));
  // Without emptying the manager and the log here, the count and the empty request list below
  // could be left over from the earlier calls.
  ENCMgrFreeData(&mgr);
  server->ClearLog();
  ASSERT_EQ(ENCMgrGetLists(&mgr, nullptr, "sources.xml", nullptr, nullptr, ENC_MODE_LOCAL), 0);
  EXPECT_EQ(mgr.count, 3);
  EXPECT_TRUE(server->Requests().empty());
  // A failed download falls back to the local file only when asked to.
  ENCMgrFreeData(&mgr);
  // A good sources.xml is in the list folder at this point, yet the failed request is still
  // reported, because mode 0 does not allow the local copy. The next call differs only in its
  // mode.
  EXPECT_EQ(ENCMgrGetLists(&mgr, server->Url("/gone.xml").c_str(), "sources.xml", nullptr, nullptr, 0), -35);
  EXPECT_EQ(ENCMgrGetLists(&mgr, server->Url("/gone.xml").c_str(), "sources.xml", nullptr, nullptr,
                           ENC_MODE_FALLBACK),
            0);
  EXPECT_EQ(mgr.count, 3);
}

// An empty file, a wrong root element, a document cut off in the middle and plain text all give
// the same result, and none of them may leave the manager marked as loaded.
TEST_F(EncDl, MalformedSourceListsAreRefused) {
  const char *cases[] = {"", "<?xml version=\"1.0\"?>\n<other/>\n", "<?xml version=\"1.0\"?>\n<enc_sources><esdesc>",
                         "not xml at all"};
  for (const char *c : cases) {
    ASSERT_TRUE(nvtest::WriteFile(srv + "/bad.xml", c));
    EXPECT_EQ(ENCMgrGetLists(&mgr, server->Url("/bad.xml").c_str(), nullptr, nullptr, nullptr, 0), -17) << c;
    EXPECT_FALSE(mgr.flags & ENC_MGR_LOADED);
  }
}

TEST_F(EncDl, ChartListDropsBadEntriesAndFindsEntriesByArea) {
  Zip("list.zip", {{"list.xml", kList}});
  enc_list_st *list = (enc_list_st *)calloc(1, sizeof *list);
  list->name = misc_strdup("Test");
  list->short_name = misc_strdup("test");
  std::string url = server->Url("/list.zip");
  list->update_url = misc_strdup(url.c_str());
  // The list is handed to the manager as if it had come from a source list, so ENCMgrFree in
  // TearDown releases it.
  mgr.lists = (enc_list_st **)calloc(1, sizeof *mgr.lists);
  mgr.lists[0] = list;
  mgr.count = 1;

  enc_entry_st **found = nullptr;
  int n = -1;
  gt_envelope_st cape = {-70.2, 41.1, -70.0, 41.15};
  // Searching a list that has not been loaded is an error and not an empty result. Compare the
  // search further down that finds nothing and returns 0.
  EXPECT_EQ(ENCListGetBox(list, &cape, &found, &n), -12);

  ASSERT_EQ(ENCGetList(list, &conf, nullptr, nullptr, ENC_MODE_KEEP), 0);
  ASSERT_EQ(list->count, 3);
  enc_entry_st *c = list->entries[0], *p = list->entries[1], *v = list->entries[2];
  EXPECT_STREQ(c->name, "C1234");
  // The comparison is exact: type BSB sets the raster flag, and a status element with cancel="0"
  // must not set the withdrawn flag.
  EXPECT_EQ(c->flags, ENC_RASTER);
  EXPECT_STREQ(c->long_name, "Cape Cod");
  // 2024-03-01T00:00:00Z in seconds since 1970, so the date is read as UTC whatever the local time
  // zone.
  EXPECT_EQ(c->issue_date, 1709251200);
  EXPECT_EQ(c->scale, 20000);
  EXPECT_EQ(c->size, 1234);
  EXPECT_STREQ(p->name, "PKG1");
  EXPECT_EQ(p->flags, ENC_PACKAGE | ENC_WITHDRAWN);
  // With no lname in the list, the chart name serves as the title.
  EXPECT_STREQ(p->long_name, "PKG1");
  EXPECT_EQ(p->box_count, 2);
  EXPECT_DOUBLE_EQ(p->boxes[1].miny, 30);
  EXPECT_STREQ(v->name, "US5MA01M");
  EXPECT_TRUE(nvtest::FileExists(lists + "/test.xml"));

  ASSERT_EQ(ENCListGetBox(list, &cape, &found, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(found[0], c);
  EXPECT_EQ(found[1], v);
  // The array is ended by a null pointer as well as counted. The caller frees the array only; the
  // entries in it still belong to the list.
  EXPECT_EQ(found[2], nullptr);
  free(found);
  // This area touches only the second box of PKG1 (longitude -70 to -69, latitude 30 to 31), so a
  // search that looked at the first box alone would miss it.
  gt_envelope_st south = {-69.5, 30.5, -69.4, 30.6};
  ASSERT_EQ(ENCListGetBox(list, &south, &found, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0], p);
  free(found);
  gt_envelope_st none = {100, 0, 101, 1};
  // A value that is not null is put in on purpose, to show that an empty result really sets the
  // pointer to null.
  found = (enc_entry_st **)1;
  ASSERT_EQ(ENCListGetBox(list, &none, &found, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(found, nullptr);

  // The kept copy reads back without the server.
  ASSERT_EQ(ENCGetList(list, &conf, nullptr, nullptr, ENC_MODE_LOCAL), 0);
  // Three and not six: loading again replaces the entries instead of adding to them.
  EXPECT_EQ(list->count, 3);
  // A list archive that is not exactly one file is refused.
  Zip("list.zip", {{"a.xml", kList}, {"b.xml", kList}});
  EXPECT_EQ(ENCGetList(list, &conf, nullptr, nullptr, 0), -17);
  // A refused reload also empties the list, so callers cannot go on using the entries of the
  // previous load.
  EXPECT_EQ(list->count, 0);
}

// Every list entry is dated 2000, so cells dated 1000, 2000 and 3000 come out as outdated, current
// and current. A cell flagged as missing its file is only installed, neither current nor outdated,
// although its date is older. PANEL_1 shows that a file name with an underscore suffix belongs to
// the entry PANEL.
TEST_F(EncDl, MatchingTellsCurrentOutdatedHiddenAndMissing) {
  std::string d = root + "/own";
  ASSERT_EQ(misc_mkdir(nullptr, d.c_str(), 0755), 0);
  struct Case {
    const char *file;    // installed chart file
    const char *entry;   // list entry name
    int64_t cell_date;
    uint32_t cell_flags;
    uint32_t want;
  } cases[] = {
      {"OLD1.kap", "OLD1", 1000, 0, ENC_INSTALLED | ENC_OUTDATED},
      {"SAME1.kap", "SAME1", 2000, 0, ENC_INSTALLED | ENC_CURRENT},
      {"NEW1.kap", "NEW1", 3000, CELL_HIDDEN, ENC_INSTALLED | ENC_CURRENT | ENC_HIDDEN},
      {"MISS1.kap", "MISS1", 1000, CELL_FILE_MISSING, ENC_INSTALLED},
      {"PANEL_1.kap", "PANEL", 1000, 0, ENC_INSTALLED | ENC_OUTDATED},
      {nullptr, "ABSENT", 0, 0, 0},
  };
  std::vector<enc_entry_st *> entries;
  for (const Case &k : cases) {
    if (k.file) {
      std::string f = d + "/" + k.file;
      // Drops the four characters of ".kap" to get the name the cell is stored under, for instance
      // PANEL_1.
      std::string stem = std::string(k.file).substr(0, strlen(k.file) - 4);
      ASSERT_TRUE(nvtest::WriteFile(f, Kap(stem.c_str())));
      cell_add_st add = {nullptr, nullptr, (uint64_t)k.cell_date};
      ASSERT_EQ(CellMgrAddCell(&db, f.c_str(), 0, &add, nullptr, nullptr), 0);
      // The flag is set straight in the database record. The chart file does exist on disk, so the
      // result for MISS1 comes from this flag and not from a look at the file.
      CellMgrGetCell(&db, CellMgrFindCell(&db, stem.c_str(), 0))->flags |= k.cell_flags;
    }
    // Nothing is downloaded here. The size of 1 only keeps Entry from measuring an archive that
    // does not exist.
    enc_entry_st *e = Entry(k.entry, "none.zip", true, 1);
    e->issue_date = 2000;
    e->flags |= ENC_CURRENT | ENC_OUTDATED;  // stale flags are cleared
    entries.push_back(e);
  }
  ASSERT_EQ(ENCCheckEncList(&db, entries.data(), (int)entries.size()), 0);
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i]->flags & ~ENC_RASTER, cases[i].want) << cases[i].entry;
    EXPECT_EQ(entries[i]->cell >= 0, cases[i].file != nullptr) << cases[i].entry;
  }
}

TEST_F(EncDl, DownloadReplacesTheOldVersionAndInstallsIntoTheDatabase) {
  InstallOld();
  // One chart has its extension in capitals and two members are no charts. Both charts must end up
  // in e->files, while the text files are unpacked but not listed there.
  Zip("h1.zip", {{"BSB_ROOT/H1/H1_1.kap", Kap("H1_1")}, {"BSB_ROOT/H1/H1_2.KAP", Kap("H1_2")},
                 {"BSB_ROOT/H1/readme.txt", "new version"}, {"BSB_ROOT/index.txt", "list"}});
  enc_entry_st *e = Entry("H1", "h1.zip");
  Recorder rec;
  ASSERT_EQ(ENCGetCell(e, &conf, Notify, &rec), 0);
  EXPECT_FALSE(nvtest::FileExists(edd + "/BSB_ROOT/H1/notes.txt"));  // the old version went
  EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/H1/readme.txt"));
  EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/index.txt"));
  ASSERT_NE(e->files, nullptr);
  EXPECT_EQ(std::string(e->files[0]), edd + "/BSB_ROOT/H1/H1_1.kap");
  EXPECT_EQ(std::string(e->files[1]), edd + "/BSB_ROOT/H1/H1_2.KAP");
  EXPECT_EQ(e->files[2], nullptr);
  // Only what the archive holds is left in the download folder, and the install's journal until
  // the index is saved: no temporary file or folder.
  auto top = [&]() {
    std::vector<std::string> names;
    for (auto &x : std::filesystem::directory_iterator(edd)) names.push_back(x.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The dot sorts before the letters, so the journal comes first.
  EXPECT_EQ(top(), (std::vector<std::string>{".encswap-H1", "BSB_ROOT"}));
  ASSERT_NE(e->journal, nullptr);
  std::vector<int> kinds;
  for (const Call &c : rec.calls) kinds.push_back(c.kind);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), ENC_KIND_ARCHIVE), kinds.end());
  EXPECT_EQ(kinds.back(), ENC_KIND_DONE);

  rec.calls.clear();
  ASSERT_EQ(ENCAddEnc(&db, e, Notify, &rec), 0);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].kind, ENC_KIND_STEP);
  // The second report says 1 of 2, so done counts the charts finished before the current one,
  // starting from 0.
  EXPECT_EQ(rec.calls[1].total, 2);
  EXPECT_EQ(rec.calls[1].done, 1);
  area_info_st *cell = CellMgrGetCell(&db, CellMgrFindCell(&db, "H1_2", CELL_TYPE_BSB));
  ASSERT_NE(cell, nullptr);
  // The date comes from the list entry. Were it taken from the chart file, the later check against
  // the list could not be sure to find the chart current.
  EXPECT_EQ(cell->issue_date, 1700000000u);
  EXPECT_EQ(std::string(cell->path), edd + "/BSB_ROOT/H1/H1_2.KAP");
  EXPECT_EQ(CellMgrFindCell(&db, "H1_1", CELL_TYPE_BSB), 0);  // replaced in its slot
  // Comes after ENCAddEnc, once the index knows the new files: it ends the install, removes the
  // journal from the download folder and clears the entry's pointer to it.
  ASSERT_EQ(ENCInstallDone(&db, e), 0);
  EXPECT_EQ(top(), std::vector<std::string>{"BSB_ROOT"});
  EXPECT_EQ(e->journal, nullptr);
  ASSERT_EQ(ENCCheckEncList(&db, &e, 1), 0);
  EXPECT_EQ(e->flags, ENC_RASTER | ENC_INSTALLED | ENC_CURRENT);
  int count = 0;
  // The caller owns the returned array, which is ended by -1 because 0 is a valid cell index.
  int *cells = ENCFindEncCells(&db, e, &count);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(cells[2], -1);
  free(cells);

  // Hide, show, then delete: the cells go and so does the chart's folder, nothing else.
  ASSERT_EQ(ENCDelModEnc(&db, e, 1), 0);
  EXPECT_TRUE(CellMgrGetCell(&db, CellMgrFindCell(&db, "H1_1", 0))->flags & CELL_HIDDEN);
  ASSERT_EQ(ENCDelModEnc(&db, e, 0), 0);
  EXPECT_FALSE(CellMgrGetCell(&db, CellMgrFindCell(&db, "H1_1", 0))->flags & CELL_HIDDEN);
  ASSERT_EQ(ENCDelModEnc(&db, e, 2), 0);
  EXPECT_LT(CellMgrFindCell(&db, "H1_1", 0), 0);
  EXPECT_LT(CellMgrFindCell(&db, "H1_2", 0), 0);
  EXPECT_FALSE(nvtest::FileExists(edd + "/BSB_ROOT/H1"));
  EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/index.txt"));
  EXPECT_EQ(ENCDelModEnc(&db, e, 2), -12);
}

// An update whose archive drops a chart and brings another: the index lists exactly the files on
// disk, and a chart of a folder whose name only begins like the replaced one keeps its cell.
TEST_F(EncDl, AnUpdateThatDropsAChartLeavesNoCellWithoutAFile) {
  std::string d = edd + "/BSB_ROOT/H1", other = edd + "/BSB_ROOT/H10";
  // H10 begins with the same characters as H1. If the old cells were picked by a plain path prefix
  // without the closing slash, H10_1 would lose its cell too.
  ASSERT_EQ(misc_mkdir(nullptr, d.c_str(), 0755), 0);
  ASSERT_EQ(misc_mkdir(nullptr, other.c_str(), 0755), 0);
  for (const std::string &f : {d + "/H1_1.kap", d + "/H1_2.kap", other + "/H10_1.kap"}) {
    std::string stem = misc_fname(f.c_str());
    ASSERT_TRUE(nvtest::WriteFile(f, Kap(stem.substr(0, stem.size() - 4).c_str())));
    ASSERT_EQ(CellMgrAddCell(&db, f.c_str(), 0, nullptr, nullptr, nullptr), 0);
  }
  Zip("h1.zip", {{"BSB_ROOT/H1/H1_1.kap", Kap("H1_1")}, {"BSB_ROOT/H1/H1_3.kap", Kap("H1_3")}});
  enc_entry_st *e = Entry("H1", "h1.zip");
  ASSERT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), 0);
  ASSERT_EQ(ENCAddEnc(&db, e, nullptr, nullptr), 0);
  ASSERT_EQ(ENCInstallDone(&db, e), 0);
  std::vector<std::string> paths;
  for (int i = 0; i < CellMgrGetNumCells(&db); i++) {
    area_info_st *c = CellMgrGetCell(&db, i);
    // Slots can be empty, so a null cell is skipped and the number of slots is not taken as the
    // number of charts.
    if (!c) continue;
    paths.push_back(c->path);
    EXPECT_TRUE(nvtest::FileExists(c->path)) << c->path;
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{d + "/H1_1.kap", d + "/H1_3.kap", other + "/H10_1.kap"}));
}

// A chart that lies in no folder of its name has no folder to swap: its files replace the old ones
// one by one (each whole), the other files of the download folder stay, nothing is dropped.
TEST_F(EncDl, AChartInNoFolderOfItsNameReplacesItsFilesOneByOne) {
  ASSERT_TRUE(nvtest::WriteFile(edd + "/H1_1.kap", Kap("H1_1")));
  ASSERT_TRUE(nvtest::WriteFile(edd + "/keep.txt", "the user's"));
  ASSERT_EQ(CellMgrAddCell(&db, (edd + "/H1_1.kap").c_str(), 0, nullptr, nullptr, nullptr), 0);
  // Built at scale 40000 where the installed one has 20000, so the two files differ and comparing
  // bytes proves which of them is on disk.
  std::string fresh = nvtest::MercatorKap("H1_1", -70.1, 41.0, -69.9, 41.2, 40000);
  Zip("h1.zip", {{"H1_1.kap", fresh}, {"extra/readme.txt", "new"}});
  enc_entry_st *e = Entry("H1", "h1.zip");
  ASSERT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), 0);
  EXPECT_EQ(e->folder, nullptr);
  std::string bytes;
  ASSERT_TRUE(nvtest::ReadFile(edd + "/H1_1.kap", &bytes));
  EXPECT_EQ(bytes, fresh);
  EXPECT_TRUE(nvtest::FileExists(edd + "/keep.txt"));
  EXPECT_TRUE(nvtest::FileExists(edd + "/extra/readme.txt"));
  ASSERT_EQ(ENCAddEnc(&db, e, nullptr, nullptr), 0);
  ASSERT_EQ(ENCInstallDone(&db, e), 0);
  std::vector<std::string> top;
  for (auto &x : std::filesystem::directory_iterator(edd)) top.push_back(x.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"H1_1.kap", "extra", "keep.txt"}));
  // The chart was already known under this path, so the update must reuse its cell and not add a
  // second one.
  EXPECT_EQ(CellMgrGetNumCells(&db), 1);
}

TEST_F(EncDl, VectorArchiveOfOtherCellsBecomesAPackageFolder) {
  // An older copy of the package. The whole PKGA folder is swapped, so a cell that the new archive
  // lacks must disappear with it.
  ASSERT_EQ(misc_mkdir(nullptr, (edd + "/PKGA/OLD").c_str(), 0755), 0);
  ASSERT_TRUE(nvtest::WriteFile(edd + "/PKGA/OLD/US5OLD1M.000", "old cell"));
  Zip("pkga.zip", {{"ENC_ROOT/US5AA01M/US5AA01M.000", "cell a"},
                   {"ENC_ROOT/US5AA02M/US5AA02M.000", "cell b"},
                   {"ENC_ROOT/US5AA03M/US5AA03M.000", "cell c"},
                   {"ENC_ROOT/CATALOG.031", "catalogue"}});
  enc_entry_st *e = Entry("PKGA", "pkga.zip", false);
  ASSERT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), 0);
  // The entry was not marked as a package; the flag is set by the download because the archive
  // holds cells of other names. They are unpacked below a folder named after the entry, keeping
  // the archive's own folders.
  EXPECT_TRUE(e->flags & ENC_PACKAGE);
  EXPECT_FALSE(nvtest::FileExists(edd + "/PKGA/OLD"));
  ASSERT_NE(e->files, nullptr);
  EXPECT_EQ(std::string(e->files[0]), edd + "/PKGA/ENC_ROOT/US5AA01M/US5AA01M.000");
  EXPECT_EQ(std::string(e->files[2]), edd + "/PKGA/ENC_ROOT/US5AA03M/US5AA03M.000");
  EXPECT_TRUE(nvtest::FileExists(edd + "/PKGA/ENC_ROOT/CATALOG.031"));
  // For a package no cell path is needed: the folder is found from the entry's name inside the
  // download folder.
  EXPECT_EQ(auxENCDeleteFile(e, nullptr, edd.c_str()), 0);
  EXPECT_FALSE(nvtest::FileExists(edd + "/PKGA"));
}

// Every refused archive or path: its result, and nothing written or deleted anywhere.
TEST_F(EncDl, HostileDownloadsChangeNothing) {
  InstallOld();
  // A link inside the download folder that leads out of it. Two cases below write through it, one
  // by a member path and one by the entry's own name, and would reach the files SetUp put in
  // outside.
  ASSERT_EQ(symlink((root + "/outside").c_str(), (edd + "/LNK").c_str()), 0);
  ASSERT_TRUE(nvtest::WriteFile(srv + "/page.zip", "<html>sign in first</html>"));
  struct Case {
    const char *what;
    std::vector<Member> members;
    const char *name;
    bool raster;
    long size;  // 0: the true size
    int want;
  };
  const std::string kap = Kap("H1_1");
  // In most cases a perfectly good H1 chart comes first, so an unpacker that wrote members as it
  // met them would already have replaced the installed chart before reaching the bad one.
  std::vector<Case> cases = {
      {"dot-dot member", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"../../outside/evil.kap", kap}}, "H1", true, 0, -17},
      {"member named ..", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"..", "x"}}, "H1", true, 0, -17},
      {"absolute member", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"/tmp/evil.kap", kap}}, "H1", true, 0, -17},
      {"backslash member", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"..\\..\\evil.kap", kap}}, "H1", true, 0, -17},
      {"link member", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"BSB_ROOT/H1/out", "../../../outside", true}}, "H1", true, 0, -17},
      {"zip bomb", {{"BSB_ROOT/H1/H1_1.kap", kap}, {"BSB_ROOT/H1/big.kap", "", false, 200}}, "H1", true, 0, -10},
      {"wrong listed size", {{"BSB_ROOT/H1/H1_1.kap", kap}}, "H1", true, 99999, -17},
      {"chart of another name", {{"BSB_ROOT/X9/X9_1.kap", kap}}, "H1", true, 0, -17},
      {"no chart file", {{"BSB_ROOT/H1/readme.txt", "x"}}, "H1", true, 0, -12},
      {"empty archive", {}, "H1", true, 0, -17},
      {"through a linked folder", {{"LNK/H1/H1_1.kap", kap}}, "H1", true, 0, -17},
      {"package through a link", {{"A/US5AA01M.000", "a"}, {"B/US5AA02M.000", "b"}}, "LNK", false, 0, -17},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const Case &k = cases[i];
    std::string rel = "hostile" + std::to_string(i) + ".zip";
    Zip(rel, k.members);
    enc_entry_st *e = Entry(k.name, rel, k.raster, k.size);
    // Taken after the archive is built and the entry made, so whatever differs afterwards was done
    // by ENCGetCell.
    auto before = dltest::Snapshot(root, Skip());
    EXPECT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), k.want) << k.what;
    EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(root, Skip())), "") << k.what;
    EXPECT_EQ(e->files, nullptr) << k.what;
  }

  // Archives that break on the way.
  Zip("good.zip", {{"BSB_ROOT/H1/H1_1.kap", kap + std::string(100000, 'p')}});
  std::string good;
  ASSERT_TRUE(nvtest::ReadFile(srv + "/good.zip", &good));
  // A ZIP archive keeps its directory at the end, so cutting off the second half removes it.
  ASSERT_TRUE(nvtest::WriteFile(srv + "/truncated.zip", good.substr(0, good.size() / 2)));
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;  // inside the compressed data: the CRC fails
  ASSERT_TRUE(nvtest::WriteFile(srv + "/damaged.zip", damaged));
  struct Broken {
    const char *rel;
    int want;
  } broken[] = {{"truncated.zip", -17}, {"damaged.zip", -17}, {"page.zip", -17}, {"missing.zip", -35}};
  for (const Broken &b : broken) {
    // Size 0 makes Entry list each file's real length, so the broken archives fail on their
    // content and not on a size mismatch. The missing one has no length to list.
    enc_entry_st *e = Entry("H1", b.rel, true, b.want == -35 ? -1 : 0);
    auto before = dltest::Snapshot(root, Skip());
    EXPECT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), b.want) << b.rel;
    EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(root, Skip())), "") << b.rel;
  }
  EXPECT_TRUE(nvtest::FileExists(root + "/outside/victim.txt"));
}

TEST_F(EncDl, CancelledDownloadLeavesTheInstalledChartsAsTheyWere) {
  InstallOld();
  // A stored member of random bytes makes the transfer long enough to be cancelled midway.
  ASSERT_EQ(dltest::Py("import os\nopen('" + work + "/pad', 'wb').write(os.urandom(3 << 20))"), 0);
  std::string pad;
  ASSERT_TRUE(nvtest::ReadFile(work + "/pad", &pad));
  // Zip compresses this member as well, but random bytes do not shrink, so about 3 MiB still have
  // to cross the connection.
  Zip("h1.zip", {{"BSB_ROOT/H1/H1_1.kap", Kap("H1_1")}, {"BSB_ROOT/H1/pad.bin", pad}});
  struct Case {
    int kind, after;
  } cases[] = {{ENC_KIND_TRANSFER, 1 << 20}, {ENC_KIND_ARCHIVE, 0}, {ENC_KIND_CONNECT, 0}};
  for (const Case &k : cases) {
    enc_entry_st *e = Entry("H1", "h1.zip");
    Recorder rec;
    rec.cancel_kind = k.kind;
    rec.cancel_after = k.after;
    // Cancelling must also clean up: a partly received archive left in the download folder would
    // show up as a difference.
    auto before = dltest::Snapshot(root, Skip());
    EXPECT_EQ(ENCGetCell(e, &conf, Notify, &rec), -99) << k.kind;
    EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(root, Skip())), "") << k.kind;
    if (k.kind == ENC_KIND_TRANSFER) {
      // Cancelled in the middle, not at the end.
      EXPECT_LT(rec.calls.back().done, rec.calls.back().total);
    }
  }
  // The database must agree with the disk: the old chart is still indexed and its file is still
  // there.
  area_info_st *cell = CellMgrGetCell(&db, CellMgrFindCell(&db, "H1_1", 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(nvtest::FileExists(cell->path));
}

TEST_F(EncDl, DeletingRefusesFoldersOutsideTheDownloadFolder) {
  std::string own = root + "/own/H1";
  ASSERT_EQ(misc_mkdir(nullptr, own.c_str(), 0755), 0);
  ASSERT_TRUE(nvtest::WriteFile(own + "/H1_1.kap", Kap("H1_1")));
  ASSERT_EQ(CellMgrAddCell(&db, (own + "/H1_1.kap").c_str(), 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(symlink((root + "/outside").c_str(), (edd + "/LNK").c_str()), 0);
  // The folder H1X must not pass for H1, so the name has to match a whole path component.
  ASSERT_EQ(misc_mkdir(nullptr, (edd + "/H1X").c_str(), 0755), 0);
  enc_entry_st *e = Entry("H1", "none.zip");
  struct Case {
    std::string cell_path;
    int want;
  } cases[] = {
      {own + "/H1_1.kap", -17},                 // the user's own chart folder
      {edd + "/LNK/H1/H1_1.kap", -17},          // through a link
      {edd + "/H1X/H1_1.kap", -17},             // the name is only part of a folder name
      {edd + "/../own/H1/H1_1.kap", -17},
  };
  // One snapshot covers both the refused deletes and the entry delete further down; not a single
  // file may go in either.
  auto before = dltest::Snapshot(root, Skip());
  for (const Case &k : cases) EXPECT_EQ(auxENCDeleteFile(e, k.cell_path.c_str(), edd.c_str()), k.want) << k.cell_path;
  // Deleting the entry takes the cell out of the database but leaves the user's folder.
  EXPECT_EQ(ENCDelModEnc(&db, e, 2), 0);
  EXPECT_LT(CellMgrFindCell(&db, "H1_1", 0), 0);
  EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(root, Skip())), "");
}

TEST_F(EncDl, DownloadNeedsAnExistingFolderAndAValidName) {
  Zip("h1.zip", {{"BSB_ROOT/H1/H1_1.kap", Kap("H1_1")}});
  enc_entry_st *e = Entry("H1", "h1.zip");
  std::string missing = root + "/nowhere";
  conf.enc_dir = (char *)missing.c_str();
  server->ClearLog();
  EXPECT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), -18);
  // The folder is checked before anything is fetched, so a wrong setting costs no transfer.
  EXPECT_TRUE(server->Requests().empty());
  conf.enc_dir = (char *)edd.c_str();
  // A parent reference, a single character, a slash, a space and a name of 16 characters. The name
  // becomes part of paths, so it is checked before any request goes out.
  for (const char *bad : {"..", "H", "a/b", "H1 2", "ABCDEFGHIJKLMNOP"}) {
    free(e->name);
    e->name = misc_strdup(bad);
    EXPECT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), -1) << bad;
  }
  EXPECT_TRUE(server->Requests().empty());
}

// Archives that would fill the disk or never end: each refused within its limit (the settings'
// ceiling and time-out made small) with nothing written or deleted. Without the limits the first
// two arrive whole (then fail as a wrong size or no archive), the others end only when the server
// gives up.
TEST_F(EncDl, DownloadsAreHeldToTheListedSizeTheCeilingAndTheOverallTimeOut) {
  InstallOld();
  ASSERT_TRUE(nvtest::WriteFile(srv + "/big.zip", std::string(3 << 20, 'z')));
  // A second server for answers the plain file server does not give: bodies without an end, false
  // lengths and very slow sending.
  int port = nvtest::FreePort();
  nvtest::Process hostile({nvtest::Python(), nvtest::SourcePath("tests/tools/httpserver.py"), std::to_string(port)});
  ASSERT_TRUE(nvtest::WaitForPort(port));
  const std::string h = "http://127.0.0.1:" + std::to_string(port);
  // The ceiling of 1 MiB lies below the 3 MiB of big.zip, and the 2 second time-out is far shorter
  // than a body sent over a minute.
  conf.dl_chart_mb = 1;
  conf.dl_timeout_s = 2;
  struct Case {
    const char *what;
    std::string url;
    long size;  // listed size; -1 none
    int want;
  } cases[] = {
      {"more than the listed size", server->Url("/big.zip"), 100000, -10},
      {"no listed size, above the ceiling", server->Url("/big.zip"), -1, -10},
      {"no length, above the ceiling", h + "/endless/64", -1, -10},
      {"5 GiB announced", h + "/badlength/5368709120", -1, -10},
      {"a byte a second", h + "/drip/60", 1000000, -13},
  };
  for (const Case &k : cases) {
    enc_entry_st *e = Entry("H1", "big.zip", true, k.size);
    // Entry has filled in the address of big.zip; it is exchanged here because some cases need the
    // other server. The new string is again owned by the entry.
    free(e->url);
    e->url = misc_strdup(k.url.c_str());
    auto before = dltest::Snapshot(root, Skip());
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    int rc = ENCGetCell(e, &conf, nullptr, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Told for the record, never asserted.
    printf("chart download '%s' refused with %d after %.1f ms\n", k.what, rc,
           (double)(b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
    EXPECT_EQ(rc, k.want) << k.what;
    EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(root, Skip())), "") << k.what;
  }
  // A listed size sets the limit by itself, with a margin on top. Without one, whether 0 or -1,
  // the ceiling from the settings applies, and a ceiling of 0 means the built-in default. The cast
  // keeps the shift in 64 bits.
  EXPECT_EQ(ENCDownloadLimit(&conf, 5000), 5000 + ENC_DL_MARGIN);
  EXPECT_EQ(ENCDownloadLimit(&conf, 0), 1 << 20);
  conf.dl_chart_mb = 0;
  EXPECT_EQ(ENCDownloadLimit(&conf, -1), (int64_t)CONF_DL_CHART_MB << 20);
}

TEST_F(EncDl, LeftoversOfAKilledFetchGoAtTheNextDownload) {
  ASSERT_TRUE(nvtest::WriteFile(edd + "/enctmp-Ab12Cd.zip.tmp", std::string(5000, 'k')));
  // Has the same ending as a leftover but not the enctmp- beginning, so the clean-up must leave it
  // alone.
  ASSERT_TRUE(nvtest::WriteFile(edd + "/notes.zip.tmp", "not ours"));
  Zip("h1.zip", {{"BSB_ROOT/H1/H1_1.kap", Kap("H1_1")}});
  enc_entry_st *e = Entry("H1", "h1.zip");
  ASSERT_EQ(ENCGetCell(e, &conf, nullptr, nullptr), 0);
  EXPECT_FALSE(nvtest::FileExists(edd + "/enctmp-Ab12Cd.zip.tmp"));
  EXPECT_TRUE(nvtest::FileExists(edd + "/notes.zip.tmp"));
  EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/H1/H1_1.kap"));
}

// With no address set, or an empty one, there is nothing to ask and the result is null, not a
// default address. Otherwise /sources.xml is appended and the caller frees the string.
TEST(EncSources, NoBuiltInUpdateService) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  EXPECT_EQ(ENCSourcesUrl(&conf), nullptr);
  conf.update_url = (char *)"";
  EXPECT_EQ(ENCSourcesUrl(&conf), nullptr);
  conf.update_url = (char *)"https://charts.example.org";
  char *url = ENCSourcesUrl(&conf);
  EXPECT_STREQ(url, "https://charts.example.org/sources.xml");
  free(url);
}

}  // namespace
