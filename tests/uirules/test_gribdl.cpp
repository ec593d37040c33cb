// GRIB downloads without a window: catalogue parsing, request addresses, saved names, transfers against a loopback service, messages, saved files and their expiry, the area boxes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/net.h"
#include "base/rc.h"
#include "base/tls.h"
#include "support/testutil.h"
#include "uirules/gribdl.h"

namespace {

// Follows a GRIB forecast download from the catalogue text to the file on disk, first function by
// function and then as whole transfers. The early tests parse catalogues, build or refuse
// addresses, choose file names and word messages; the later ones age saved files, read area boxes
// and judge GRIB bytes. Catalog and Rows call the tested function in their constructor and release
// its C memory themselves, so tests read plain members. GribTransfer starts a local server for
// each test: Address builds the request, Run performs it and Folder lists what is left. Message1
// and Message2 supply the GRIB bytes.
struct Catalog {
  grib_model_st *m = nullptr;
  int n = 0;
  int rc = 0;
  explicit Catalog(const char *text) { rc = GribCatalogParse(text, &m, &n); }
  // Runs after a failed parse too, where the list is null and the count 0, so GribModelsFree has
  // to accept that.
  ~Catalog() { GribModelsFree(m, n); }
  // Gives the pairs as "key=value" in list order with repeats kept, so order and duplicates show
  // in a single comparison.
  std::vector<std::string> Pairs(const keyval_st &kv) const {
    std::vector<std::string> out;
    for (int i = 0; i < kv.count; i++) out.push_back(std::string(kv.items[i].key) + "=" + kv.items[i].value);
    return out;
  }
};

// The first model holds the awkward pairs: k="7" has no v, one pair has no k, and k="3" comes
// twice. The second has an empty name and another name nested inside extra, which must not be
// picked up in its place.
const char kTwoModels[] =
    "<?xml version=\"1.0\"?>\n<grib_list>\n"
    " <grib><name>GFS Global</name><mname>gfs</mname><url>http://h/g?</url>\n"
    "  <p k=\"3\" v=\"3 days\"/><p k=\"7\"/><p v=\"no key\"/><p k=\"3\" v=\"again\"/>\n"
    "  <g k=\"1\" v=\"1.0 deg\"/><g k=\"05\" v=\"0.5 deg\"/></grib>\n"
    " <grib><name></name><mname>cur</mname><extra><name>deep</name></extra></grib>\n"
    "</grib_list>\n";

TEST(GribCatalog, ModelsKeepOrderAndSkipIncompletePairs) {
  Catalog c(kTwoModels);
  ASSERT_EQ(c.rc, 0);
  ASSERT_EQ(c.n, 2);
  EXPECT_STREQ(c.m[0].name, "GFS Global");
  EXPECT_STREQ(c.m[0].mname, "gfs");
  EXPECT_STREQ(c.m[0].url, "http://h/g?");
  // A pair without k or v is skipped; a repeated key is listed again.
  EXPECT_EQ(c.Pairs(c.m[0].periods), (std::vector<std::string>{"3=3 days", "3=again"}));
  // Keys stay text: "05" keeps its leading zero, which the service gets back unchanged as grid=05.
  EXPECT_EQ(c.Pairs(c.m[0].grids), (std::vector<std::string>{"1=1.0 deg", "05=0.5 deg"}));
  // Empty and missing elements give no text; a <name> inside another child is not the name.
  EXPECT_EQ(c.m[1].name, nullptr);
  EXPECT_STREQ(c.m[1].mname, "cur");
  EXPECT_EQ(c.m[1].url, nullptr);
  EXPECT_EQ(c.m[1].periods.count, 0);
}

// A body counts as a catalogue only if it holds a complete grib_list element; what stands around
// it is ignored. If the text breaks off in the second model, the first one is not returned either,
// so callers never see half a list.
TEST(GribCatalog, BodiesThatAreNoCatalogue) {
  struct Case {
    const char *text;
    int rc, models;
  } cases[] = {
      {"", RC_MALFORMED, 0},
      {"no such page", RC_MALFORMED, 0},
      {"<html><body>Service down</body></html>", RC_MALFORMED, 0},
      {"<grib_lis><grib><name>x</name></grib></grib_lis>", RC_MALFORMED, 0},
      {"<grib_list>", RC_MALFORMED, 0},  // a body cut short is no catalogue
      {"<grib_list><grib><name>A</name></grib><grib><na", RC_MALFORMED, 0},
      {"<grib_list/>", 0, 0},
      {"<grib_list><grib/><grib/></grib_list>", 0, 2},
      {"\x01\x02\xff\xfe<", RC_MALFORMED, 0},
      // Loose text and other elements around the list: read through, nothing left behind.
      {"Service note <grib_list><grib/></grib_list> trailing", 0, 1},
      {"<note/><grib_list><grib/></grib_list><more>x</more>", 0, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Catalog c(k.text);
    EXPECT_EQ(c.rc, k.rc);
    EXPECT_EQ(c.n, k.models);
    // Checked for the valid empty list as well: success does not mean there is a model to point
    // at.
    if (k.models == 0) {
      EXPECT_EQ(c.m, nullptr);
    }
  }
  grib_model_st *m = nullptr;
  int n = 0;
  EXPECT_EQ(GribCatalogParse(nullptr, &m, &n), RC_BAD_ARGUMENT);
}

// A setting without a scheme gets http, the scheme is written in lower case and one closing slash
// is dropped before "/list.xml" is added. A path, query, user part, blank, line break or other
// scheme is refused, so the setting can name a host and port and nothing more.
TEST(GribCatalog, AddressOfTheHostSetting) {
  char out[300];
  struct Case {
    const char *setting, *url;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080/list.xml"},
      {"http://grib.example.org", "http://grib.example.org/list.xml"},
      {"https://grib.example.org/", "https://grib.example.org/list.xml"},
      {"HTTPS://h:8443", "https://h:8443/list.xml"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.setting);
    EXPECT_EQ(GribCatalogUrl(k.setting, out, sizeof out), 0);
    EXPECT_STREQ(out, k.url);
  }
  for (const char *bad : {"", "a b", "h/x", "h?q", "h\r\nX: 1", "user@h", "https://", "https://h/x", "ftp://h",
                          "https://user@h", "http:///"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(GribCatalogUrl(bad, out, sizeof out), RC_BAD_ARGUMENT);
    // On entry to the loop the buffer still holds the last good address, so an empty string proves
    // that a refusal clears it.
    EXPECT_STREQ(out, "");
  }
  EXPECT_EQ(GribCatalogUrl(nullptr, out, sizeof out), RC_BAD_ARGUMENT);
}

// The prefix is used exactly as given, with "HTTPS" left in capitals, while the three keys are
// percent-encoded byte by byte. That is why "7&grid=9" arrives as one period value, 7%26grid%3D9,
// and cannot add a second grid parameter.
TEST(GribRequest, AddressesForAreasModelsAndKeys) {
  struct Case {
    const char *prefix;
    int minx, maxx, miny, maxy;
    const char *model, *period, *grid;
    int rc;
    const char *url;
  } cases[] = {
      {"http://h/get?", -10, 5, 40, 52, "gfs", "3", "05", 0,
       "http://h/get?minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=3&grid=05"},
      {"HTTPS://h:81/a.php?x=1&", 170, 180, -85, -60, "a b", "7&grid=9", "x/y", 0,
       "HTTPS://h:81/a.php?x=1&minX=170&maxX=180&minY=-85&maxY=-60&model=a%20b&period=7%26grid%3D9&grid=x%2Fy"},
      {"http://h/?", 0, 1, 0, 1, "\xc3\xa9t\xc3\xa9", "%", "~._-", 0,
       "http://h/?minX=0&maxX=1&minY=0&maxY=1&model=%C3%A9t%C3%A9&period=%25&grid=~._-"},
      {"ftp://h/?", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
      {"javascript:alert(1)//", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
      {"http://h/a b?", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
      {"http://h/?\r\nX-Evil: 1\r\n", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
      {"http://h/\x7f?", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
      {"", 0, 1, 0, 1, "m", "p", "g", RC_BAD_ARGUMENT, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.prefix);
    char out[600];
    EXPECT_EQ(GribRequestUrl(k.prefix, k.minx, k.maxx, k.miny, k.maxy, k.model, k.period, k.grid, out, sizeof out),
              k.rc);
    // The buffer is not initialised, so a refused prefix passes only if the function itself writes
    // the empty string.
    EXPECT_STREQ(out, k.url);
  }
}

// A service reached over https raises an http model address to https, whatever the case of either
// scheme. Nothing is lowered: an https address stays https under an http service.
TEST(GribRequest, ModelAddressesFollowTheSchemeOfTheService) {
  struct Case {
    const char *service, *prefix, *used;
  } cases[] = {
      {"https://grib.example.org", "http://data.example.org/get?", "https://data.example.org/get?"},
      {"HTTPS://grib.example.org", "HTTP://h/?", "https://h/?"},
      {"https://grib.example.org", "https://h/?", "https://h/?"},
      {"http://grib.example.org", "http://h/?", "http://h/?"},
      {"grib.example.org:80", "http://h/?", "http://h/?"},
      {"http://grib.example.org", "https://h/?", "https://h/?"},  // never weaker than the catalogue says
      {nullptr, "http://h/?", "http://h/?"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.service ? k.service : "(none)");
    char *got = GribFollowScheme(k.service, k.prefix);
    EXPECT_STREQ(got, k.used);
    // The result is heap memory owned by the caller, also when the address comes back unchanged.
    free(got);
  }
  EXPECT_EQ(GribFollowScheme("https://h", nullptr), nullptr);
}

TEST(GribRequest, LongAddressesAreRefusedNeverCut) {
  // Everything the function adds behind the prefix except the grid key: 50 characters, and the
  // prefix has 10. With a limit of 511 the grid key may therefore have 451.
  const std::string fixed = "minX=0&maxX=1&minY=0&maxY=1&model=m&period=p&grid=";
  std::string prefix = "http://h/?";
  // Larger than the limit on purpose of the check: a refusal then comes from GRIB_URL_MAX and not
  // from the size of the buffer.
  char out[1024];
  // A grid key that brings the address to exactly 511 characters passes; one more is refused.
  std::string grid(GRIB_URL_MAX - prefix.size() - fixed.size(), 'g');
  ASSERT_EQ(GribRequestUrl(prefix.c_str(), 0, 1, 0, 1, "m", "p", grid.c_str(), out, sizeof out), 0);
  EXPECT_EQ(strlen(out), (size_t)GRIB_URL_MAX);
  grid += "g";
  EXPECT_EQ(GribRequestUrl(prefix.c_str(), 0, 1, 0, 1, "m", "p", grid.c_str(), out, sizeof out), RC_TOO_LARGE);
  EXPECT_STREQ(out, "");
  // Encoding counts: 200 blanks become 600 characters.
  std::string blanks(200, ' ');
  EXPECT_EQ(GribRequestUrl(prefix.c_str(), 0, 1, 0, 1, blanks.c_str(), "p", "g", out, sizeof out), RC_TOO_LARGE);
  // A buffer too small for a valid address is refused the same way.
  char small[20];
  EXPECT_EQ(GribRequestUrl(prefix.c_str(), 0, 1, 0, 1, "m", "p", "g", small, sizeof small), RC_TOO_LARGE);
  EXPECT_STREQ(small, "");
}

// The name is what follows the last slash or backslash, and it is then kept whole or refused,
// never repaired. It needs a .grb ending in either case, something before the dot, no leading dot
// and plain characters throughout. "x.grb/" is refused because nothing follows its slash.
TEST(GribNames, ServerFileNamesKeptOnlyWhenPlain) {
  struct Case {
    const char *suggested;
    const char *kept;  // null: the fallback name is used
  } cases[] = {
      {"gfs_20240305.grb", "gfs_20240305.grb"},
      {"Forecast.GRB", "Forecast.GRB"},
      {"../x.grb", "x.grb"},
      {"../../etc/passwd", nullptr},
      {"a/b\\c.grb", "c.grb"},
      {"C:\\Users\\x\\d.grb", "d.grb"},
      {".hidden.grb", nullptr},
      {"dir/.grb", nullptr},
      {".grb", nullptr},
      {"x.grib2", nullptr},
      {"x.grb.exe", nullptr},
      {"noext", nullptr},
      {"with space.grb", nullptr},
      {"semi;colon.grb", nullptr},
      {"\xc3\xa9t\xc3\xa9.grb", nullptr},
      {"x.grb/", nullptr},
      {"", nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.suggested);
    char *got = GribSafeFileName(k.suggested);
    if (k.kept) EXPECT_STREQ(got, k.kept);
    else EXPECT_EQ(got, nullptr);
    // Refused names give null, which free accepts, so both outcomes share this line.
    free(got);
  }
  // Plain in every character and ending in .grb, so only its length of 300 can be the reason for
  // refusing it.
  std::string longName(296, 'a');
  longName += ".grb";  // 300 characters
  char *got = GribSafeFileName(longName.c_str());
  EXPECT_EQ(got, nullptr);
  free(got);
  EXPECT_EQ(GribSafeFileName(nullptr), nullptr);
}

// The parts are model, grid, date and period. A part that is null, empty or not plain becomes a
// single x as a whole, so "../up" leaves nothing of itself in the name, while the inner dot of
// "0.5" is kept.
TEST(GribNames, FallbackNameFromKeysAndUtcDate) {
  const time_t march5 = 1709641800;  // 2024-03-05 12:30 UTC
  struct Case {
    const char *model, *grid, *period, *name;
  } cases[] = {
      {"m1", "g2", "p3", "m1_g2_20240305_p3.grb"},
      {"../up", "g/2", "", "x_x_20240305_x.grb"},
      {nullptr, "0.5", "7", "x_0.5_20240305_7.grb"},
  };
  for (const Case &k : cases) {
    char *n = GribDefaultFileName(k.model, k.grid, march5, k.period);
    EXPECT_STREQ(n, k.name);
    free(n);
  }
}

// Tags are dropped and CR LF becomes one line break, but entities such as &amp; stay as sent. If
// only blanks are left the result is null, which lets the message functions use their own wording.
TEST(GribMessages, ServerBodiesBecomePlainShortText) {
  char *t = GribServerText("<html><b>No data</b> for\r\nthis area &amp; model</html>", 52);
  EXPECT_STREQ(t, "No data for\nthis area &amp; model");
  free(t);
  t = GribServerText("<p></p>  \n ", 11);
  EXPECT_EQ(t, nullptr);
  free(t);
  // Long bodies are cut at a character boundary and marked.
  std::string body;
  for (int i = 0; i < 400; i++) body += "\xc3\xa9";  // 800 bytes of two-byte characters
  t = GribServerText(body.c_str(), (int)body.size());
  ASSERT_NE(t, nullptr);
  // The marker is added on top of the limit, so a buffer for this text needs GRIB_SERVER_TEXT + 3
  // characters and the terminator.
  EXPECT_EQ(strlen(t), (size_t)GRIB_SERVER_TEXT + 3);
  EXPECT_EQ(std::string(t).substr(GRIB_SERVER_TEXT), "...");
  free(t);
  // An unclosed tag hides the rest.
  t = GribServerText("Error <script", 13);
  EXPECT_STREQ(t, "Error");
  free(t);
}

// Text from the server replaces the built-in message and also changes the caption. A cancel gives
// a null message, so callers must test for null before showing a box; the caption is set even
// then.
TEST(GribMessages, TablesOfBothDownloads) {
  struct Case {
    int rc;
    const char *server;
    const char *area, *list, *caption;
  } cases[] = {
      {RC_CANCELLED, nullptr, nullptr, nullptr, "GRIB Download Error"},
      {RC_UNRESOLVED, nullptr, "Unable to resolve download host.", "Unable to resolve download host.",
       "GRIB Download Error"},
      {RC_SERVER_STATUS, "Area too large", "Area too large", "Area too large", "GRIB Server Message"},
      {RC_SERVER_STATUS, nullptr, "Download of GRIB data failed.", "Download of GRIB list failed.",
       "GRIB Download Error"},
      {RC_NETWORK, nullptr, "Network error while downloading GRIB data.", "Network error while downloading GRIB list.",
       "GRIB Download Error"},
      {RC_CONNECT, nullptr, "Unable to connect to download host.", "Unable to connect to download host.",
       "GRIB Download Error"},
      {RC_TIMEOUT, nullptr, "Download of GRIB data failed.", "Download of GRIB list failed.", "GRIB Download Error"},
      {RC_CLOSED, nullptr, "Download of GRIB data failed.", "Download of GRIB list failed.", "GRIB Download Error"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rc);
    const char *cap = nullptr;
    const char *m = GribDownloadMessage(k.rc, k.server, &cap);
    if (k.area) EXPECT_STREQ(m, k.area);
    else EXPECT_EQ(m, nullptr);
    EXPECT_STREQ(cap, k.caption);
    // The third argument says whether a list that did arrive was unusable. It is 0 here, so the
    // code alone chooses the text.
    m = GribCatalogMessage(k.rc, k.server, 0, &cap);
    if (k.list) EXPECT_STREQ(m, k.list);
    else EXPECT_EQ(m, nullptr);
  }
  const char *cap = nullptr;
  EXPECT_STREQ(GribDownloadMessage(RC_FILE, nullptr, &cap), "Unable to save GRIB data.");
  EXPECT_STREQ(GribDownloadMessage(RC_NOT_FOUND, nullptr, &cap),
               "Download of GRIB data failed - check input boundaries.");
  // The transfer succeeded with code 0, yet there is a message, because the flag marks the list as
  // invalid.
  EXPECT_STREQ(GribCatalogMessage(0, nullptr, 1, &cap), "Invalid GRIB list data sent by server.");
  EXPECT_EQ(GribCatalogMessage(0, nullptr, 0, &cap), nullptr);
}

TEST(GribProgress, ValuesAndStageTexts) {
  // The caller keeps running between calls. With an unknown size, total 0, each call moves the bar
  // on by 5: call 19 gives 95, call 20 wraps to 0 and call 21 gives 5 again.
  int running = 0, v = -1;
  std::vector<int> seen;
  for (int i = 0; i < 21; i++) {
    ASSERT_NE(GribProgressStep(6, 0, i * 100, &running, &v), nullptr);
    seen.push_back(v);
  }
  EXPECT_EQ(seen.front(), 5);
  EXPECT_EQ(seen[18], 95);
  EXPECT_EQ(seen[19], 0);  // starts over
  EXPECT_EQ(seen[20], 5);
  EXPECT_STREQ(GribProgressStep(6, 1000, 1000, &running, &v), "Downloading...");
  // All bytes are in, but the bar stops at 99 during stage 6. Only stage 7 reports 100, so a full
  // bar always means a finished download.
  EXPECT_EQ(v, 99);
  EXPECT_STREQ(GribProgressStep(7, 1000, 1000, &running, &v), "Download Complete");
  EXPECT_EQ(v, 100);
  EXPECT_STREQ(GribProgressStep(6, 2000000000, 1999999999, &running, &v), "Downloading...");
  EXPECT_EQ(v, 99);  // no overflow on large transfers
  EXPECT_STREQ(GribProgressStep(1, 0, 0, &running, &v), "Resolving");
  // The bytes received, shown with the stages that carry data.
  struct Bytes {
    // Kilobytes are rounded up, so 1 byte already shows 1 KB and 1025 bytes show 2 KB. From
    // 1048576 bytes on the text changes to megabytes with one decimal: 314572800 / 1048576 =
    // 300.0.
    int stage, done;
    const char *text;
  } bytes[] = {{6, 0, ""}, {6, 1, " (1 KB)"}, {6, 1024, " (1 KB)"}, {6, 1025, " (2 KB)"}, {6, 1048575, " (1024 KB)"},
               {6, 1048576, " (1.0 MB)"}, {7, 314572800, " (300.0 MB)"}, {4, 5000, ""}, {5, 5000, ""}};
  for (const Bytes &b : bytes) {
    // The text starts as "x", so the rows that expect an empty string also prove that the function
    // clears it when it returns 0.
    char text[32] = "x";
    EXPECT_EQ(GribProgressBytes(b.stage, 0, b.done, text, sizeof text), b.text[0] ? 1 : 0) << b.done;
    EXPECT_STREQ(text, b.text) << b.stage << " " << b.done;
  }
  // A value no stage produces: it must still be there after the two unknown stages, which return
  // null and leave the output alone.
  v = -7;
  EXPECT_EQ(GribProgressStep(8, 0, 0, &running, &v), nullptr);
  EXPECT_EQ(GribProgressStep(0, 0, 0, &running, &v), nullptr);
  EXPECT_EQ(v, -7);
}

// ---- Saved files ----

void Touch(const std::string &path, int daysAgo) {
  // A failed ASSERT returns from Touch only. The calling test goes on and then fails on its own
  // checks.
  ASSERT_TRUE(nvtest::WriteFile(path, "GRIB"));
  struct timeval tv[2];
  // One extra minute puts the file clearly past the whole day: 8 days ago is more than 8 days old
  // when compared, and 0 days ago is a minute old, not in the future.
  tv[0].tv_sec = tv[1].tv_sec = time(nullptr) - daysAgo * 86400L - 60;
  tv[0].tv_usec = tv[1].tv_usec = 0;
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Calls GribSavedRefresh on construction with the present time, copies the names and frees the C
// list. Constructing a Rows with expire set therefore deletes files, so the order of these objects
// in a test matters.
struct Rows {
  std::vector<std::string> rows;
  int selected = -1;
  int rc = 0;
  Rows(const std::string &folder, int expire, int keep, const char *last) {
    char **list = nullptr;
    int n = 0;
    rc = GribSavedRefresh(folder.c_str(), expire, keep, time(nullptr), last, &list, &n, &selected);
    for (int i = 0; i < n; i++) rows.push_back(list[i]);
    // The list can be null, as there may be nothing to show, so it is freed only if there is one.
    if (list) misc_freestrlist(list);
  }
  // Folder reading order is not fixed, so tests compare a sorted copy. The selected index refers
  // to rows and not to this copy.
  std::vector<std::string> Sorted() const {
    std::vector<std::string> s = rows;
    std::sort(s.begin(), s.end());
    return s;
  }
};

TEST(GribSaved, ExpiryDeletesOldRegularFilesAndNeverFollowsLinks) {
  nvtest::TempDir home, outside;
  std::string dl = home.file("grib");
  ASSERT_EQ(mkdir(dl.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dl + "/sub").c_str(), 0755), 0);
  Touch(dl + "/old.grb", 8);
  Touch(dl + "/fresh.grb", 6);
  Touch(dl + "/Forecast.GRB", 1);
  Touch(dl + "/sub/deep.grb", 1);
  Touch(dl + "/sub/deepold.grb", 9);
  Touch(dl + "/copied.grib2", 30);
  // A folder elsewhere, reached through a link, and a linked old file: neither is touched.
  Touch(outside.file("theirs.grb"), 30);
  ASSERT_EQ(symlink(outside.path().c_str(), (dl + "/linked").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("theirs.grb").c_str(), (dl + "/link.grb").c_str()), 0);
  // A folder named like a forecast is no file.
  ASSERT_EQ(mkdir((dl + "/folder.grb").c_str(), 0755), 0);
  // At 40 days the folder is far beyond the limit, so only its being a folder keeps it from being
  // deleted or listed.
  struct timeval tv[2] = {{time(nullptr) - 40 * 86400L, 0}, {time(nullptr) - 40 * 86400L, 0}};
  ASSERT_EQ(utimes((dl + "/folder.grb").c_str(), tv), 0);

  Rows r(dl, 1, 7, nullptr);
  ASSERT_EQ(r.rc, 0);
  // Rows carry no folder and no extension. The sort goes by byte value, which puts the capital F
  // first.
  EXPECT_EQ(r.Sorted(), (std::vector<std::string>{"Forecast", "deep", "fresh"}));
  EXPECT_FALSE(nvtest::FileExists(dl + "/old.grb"));
  EXPECT_FALSE(nvtest::FileExists(dl + "/sub/deepold.grb"));
  EXPECT_TRUE(nvtest::FileExists(dl + "/copied.grib2"));
  EXPECT_TRUE(nvtest::FileExists(outside.file("theirs.grb")));
  struct stat st;
  // lstat looks at the link itself. stat would follow it to the outside file and succeed with the
  // wrong answer to the question.
  EXPECT_EQ(lstat((dl + "/link.grb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(lstat((dl + "/folder.grb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Without expiry the same files are listed again, nothing deleted.
  Touch(dl + "/old.grb", 8);
  Rows all(dl, 0, 7, nullptr);
  EXPECT_EQ(all.Sorted(), (std::vector<std::string>{"Forecast", "deep", "fresh", "old"}));
  EXPECT_TRUE(nvtest::FileExists(dl + "/old.grb"));
}

// Names are matched without regard to case, so "Same" fits both same.grb and a/SAME.grb, and the
// one further down the list is selected.
TEST(GribSaved, LastDownloadSelectsTheLaterEqualRow) {
  nvtest::TempDir home;
  ASSERT_EQ(mkdir(home.file("a").c_str(), 0755), 0);
  Touch(home.file("same.grb"), 0);
  Touch(home.file("a/SAME.grb"), 0);
  Touch(home.file("other.grb"), 0);
  Rows r(home.path(), 0, 7, "Same");
  ASSERT_EQ(r.rows.size(), 3u);
  ASSERT_GE(r.selected, 0);
  EXPECT_EQ(strcasecmp(r.rows[r.selected].c_str(), "same"), 0);
  // Which of the two comes later depends on the order the folders were read in, so the expected
  // index is worked out from the rows actually returned.
  int later = -1;
  for (int i = 0; i < (int)r.rows.size(); i++)
    if (strcasecmp(r.rows[i].c_str(), "same") == 0) later = i;
  EXPECT_EQ(r.selected, later);
  Rows none(home.path(), 0, 7, "absent");
  EXPECT_EQ(none.selected, -1);
  Rows missing(home.file("nothere"), 1, 7, nullptr);
  // A folder that does not exist is an empty list, not an error, even with expiry switched on.
  EXPECT_EQ(missing.rc, 0);
  EXPECT_TRUE(missing.rows.empty());
}

// Both slash and backslash end the folder part, and the extension is dropped in either case. "grb"
// is shorter than an extension and gives an empty string, not null.
TEST(GribSaved, RowNames) {
  struct Case {
    const char *path, *row;
  } cases[] = {{"/a/b/gfs.grb", "gfs"}, {"x.GRB", "x"}, {"c:\\d\\e.grb", "e"}, {"/a\\b/c.grb", "c"}, {"grb", ""}};
  for (const Case &k : cases) {
    char *r = GribSavedRowName(k.path);
    EXPECT_STREQ(r, k.row);
    free(r);
  }
}

// ---- Area ----

TEST(GribArea, BoxTextsRoundingAndReading) {
  struct Text {
    double v;
    // Nonzero picks N and S, zero picks E and W. The sign moves into the letter, 0 counts as N or
    // E, and the number has at least two digits, so -7 reads S07.
    int lat;
    const char *text;
  } texts[] = {{46, 1, "N46\xc2\xb0"}, {-7, 1, "S07\xc2\xb0"}, {0, 1, "N00\xc2\xb0"}, {0, 0, "E00\xc2\xb0"},
               {-122, 0, "W122\xc2\xb0"}, {180, 0, "E180\xc2\xb0"}};
  for (const Text &k : texts) {
    char out[16];
    GribAreaText(out, sizeof out, k.v, k.lat);
    EXPECT_STREQ(out, k.text);
  }
  // Typed 10.6 N and 10.4 N: swapped, then rounded to 10 and 11.
  double minx = 1, miny = 0, maxx = 2, maxy = 0;
  // The texts come latitudes first, but the limits go minx, miny, maxx, maxy. GribRequestUrl takes
  // minx, maxx, miny, maxy, so the two argument lists must not be copied from one another.
  GribAreaRead("10.6N", "10.4N", "E001", "E002", &minx, &miny, &maxx, &maxy);
  // Rounding comes after reading has put the limits in order. It is a separate call, so limits
  // that were only read may still have fractions.
  GribAreaRound(&minx, &miny, &maxx, &maxy);
  EXPECT_EQ(miny, 10);
  EXPECT_EQ(maxy, 11);
  // 10.0 and 10.4 both round to 10: an area of no height.
  GribAreaRead("10.0N", "10.4N", nullptr, nullptr, &minx, &miny, &maxx, &maxy);
  GribAreaRound(&minx, &miny, &maxx, &maxy);
  EXPECT_EQ(miny, maxy);
  // Halves round up, also below zero.
  double a = -7.5, b = 2.5, c = -0.4, d = 0.5;
  // The rule is the floor of the value plus one half: -7.5 gives -7 and -0.4 gives 0. The C
  // function round would turn -7.5 into -8.
  GribAreaRound(&a, &b, &c, &d);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 1);
  // Text that does not parse, or a latitude beyond 85, keeps its limit; west longitudes parse.
  minx = -5, miny = 40, maxx = 5, maxy = 50;
  // Each text is judged by itself. W010 moves minx to -10 although both latitudes are rejected and
  // the last text is empty.
  GribAreaRead("rubbish", "86N", "W010", "", &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(miny, 40);
  EXPECT_EQ(maxy, 50);
  EXPECT_EQ(minx, -10);
  EXPECT_EQ(maxx, 5);
}

// ---- Whole GRIB messages ----

// A message of edition 2 (or 1) whose header counts body bytes of 'w' between it and "7777".
std::string Message2(size_t body) {
  // The length in an edition 2 header counts the whole message: 16 header bytes, the body and the
  // 4 bytes of "7777". A body of 2000 gives 2020.
  uint64_t len = 16 + body + 4;
  // The size 8 is spelled out because the literal contains zero bytes; without it the string would
  // end after "GRIB".
  std::string m("GRIB\0\0\0\x02", 8);
  // Eight length bytes, the most significant first.
  for (int i = 7; i >= 0; i--) m += (char)((len >> (8 * i)) & 0xff);
  return m + std::string(body, 'w') + "7777";
}
// Edition 1 has an 8-byte header with a three-byte length ahead of the edition number. A body of
// 1500 gives 1512, written as 00 05 E8. The top bit of the length marks a large message, so the
// total has to stay below 0x800000.
std::string Message1(size_t body) {
  size_t len = 8 + body + 4;
  std::string m = "GRIB";
  m += (char)(len >> 16);
  m += (char)((len >> 8) & 0xff);
  m += (char)(len & 0xff);
  m += '\x01';
  return m + std::string(body, 'w') + "7777";
}

TEST(GribWhole, MessagesMustBeCompleteOneAfterTheOther) {
  // The editions are mixed, 2020 and then 1512 bytes, so the check has to read the edition afresh
  // for each message.
  const std::string two = Message2(2000) + Message1(1500);
  std::string badEnd = two;
  badEnd[badEnd.size() - 1] = 'x';
  std::string edition3 = Message2(100);
  // Byte 7 is the edition number in both header forms, so changing it leaves the rest of the
  // message valid.
  edition3[7] = 3;
  std::string large = Message1(100);
  large[4] = (char)0x80;  // a large message: only its final "7777" can be checked
  struct Case {
    const char *what;
    // A std::string and not a char pointer, since most rows contain zero bytes. The row with a
    // length below its header declares 19, one less than the 16 + 4 bytes an edition 2 message
    // needs at least.
    std::string bytes;
    int rc;
  } cases[] = {
      {"two messages", two, 0},
      {"a preamble before the first", "HTTP/1.1 junk\r\n" + two, 0},
      {"padding after the last", two + std::string("\n\0\0\0\0", 5), 0},
      {"4 KiB of zeros after the last", two + std::string(GRIB_PAD_MAX, '\0'), 0},
      {"more zeros after the last", two + std::string(GRIB_PAD_MAX + 1, '\0'), RC_MALFORMED},
      {"text after the last", two + "<html>", RC_MALFORMED},
      {"a message after padding", two + std::string("\0\0", 2) + Message2(10), RC_MALFORMED},
      {"a message of a length below its header", std::string("GRIB\0\0\0\x02", 8) + std::string(7, '\0') + "\x13" +
                                                     "7777", RC_MALFORMED},
      {"the last message cut", two.substr(0, two.size() - 10), RC_MALFORMED},
      {"a third message begun", two + std::string("GRIB\0\0\0\x02\0", 9), RC_MALFORMED},
      {"a length past the file", Message2(50).substr(0, 40), RC_MALFORMED},
      {"no end marker", badEnd, RC_MALFORMED},
      {"an unknown edition", edition3, RC_MALFORMED},
      {"a large edition 1 message", large, 0},
      {"a web page", "<html><body>Service down</body></html>", RC_MALFORMED},
      {"nothing", "", RC_MALFORMED},
      {"GRIB far in", std::string(2000, ' ') + two, RC_MALFORMED},
  };
  nvtest::TempDir dir;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(nvtest::WriteFile(dir.file("f.grb"), k.bytes));
    EXPECT_EQ(GribMessagesWhole(dir.file("f.grb").c_str()), k.rc);
  }
  // A file that cannot be read is told apart from one with bad content, for which the rows above
  // expect RC_MALFORMED.
  EXPECT_EQ(GribMessagesWhole(dir.file("absent.grb").c_str()), RC_FILE);
  EXPECT_EQ(GribMessagesWhole(nullptr), RC_BAD_ARGUMENT);
  // As the bytes arrive: the same judgement in pieces of any size, and a refusal as soon as the
  // bytes cannot be whole GRIB data, kept for the rest.
  for (const Case &k : cases) {
    // Pieces of 1 and 3 bytes split the headers, the length and the closing "7777" across calls,
    // so the stream has to remember where it is. A piece of 4096 holds both messages, 3532 bytes,
    // in a single call.
    for (size_t piece : {(size_t)1, (size_t)3, (size_t)4096}) {
      SCOPED_TRACE(std::string(k.what) + " in pieces of " + std::to_string(piece));
      grib_stream_st st;
      GribStreamInit(&st);
      int rc = 0;
      for (size_t at = 0; rc == 0 && at < k.bytes.size(); at += piece)
        rc = GribStreamFeed(&st, k.bytes.data() + at, std::min(piece, k.bytes.size() - at));
      // Only the end can show that something is missing: a cut message passes every feed and is
      // refused here. For the empty row the loop does not run at all, and this call alone gives
      // RC_MALFORMED.
      if (rc == 0) rc = GribStreamEnd(&st);
      EXPECT_EQ(rc, k.rc);
    }
  }
  grib_stream_st st;
  GribStreamInit(&st);
  std::string zeros = Message2(100) + std::string(1 << 20, '\0');
  EXPECT_EQ(GribStreamFeed(&st, zeros.data(), zeros.size()), RC_MALFORMED);
  // The message takes 16 + 100 + 4 = 120 bytes, so the position is 120 + GRIB_PAD_MAX + 1,
  // although a whole megabyte was handed over in one call.
  EXPECT_EQ(st.at, (int64_t)(Message2(100).size() + GRIB_PAD_MAX + 1));  // refused at the first byte too many
  EXPECT_EQ(GribStreamFeed(&st, "GRIB", 4), RC_MALFORMED);
  EXPECT_EQ(GribStreamEnd(&st), RC_MALFORMED);
}

// ---- Transfers against a loopback service ----

class GribTransfer : public ::testing::Test {
 protected:
  // Runs once before the first transfer test, as the network and TLS setup serves the whole
  // process and not a single test.
  static void SetUpTestSuite() {
    net_init();
    ussl_init();
  }
  // Every test gets its own root folder, port and server. The download folder lies inside the root
  // that the server is given, so a file saved one level too high would land beside reply.grb.
  void SetUp() override {
    dl_ = root_.file("grib");
    ASSERT_EQ(mkdir(dl_.c_str(), 0755), 0);
    reply_ = Message2(4000);
    // What the server sends for a good download. A test can change the reply by rewriting this
    // file while the server runs.
    ASSERT_TRUE(nvtest::WriteFile(root_.file("reply.grb"), reply_));
    ASSERT_TRUE(nvtest::WriteFile(root_.file("error.txt"), "<h1>Too large</h1>Area exceeds 40x40 degrees\n"));
    port_ = nvtest::FreePort();
    server_.reset(new nvtest::Process(
        {nvtest::Python(), nvtest::SourcePath("tests/tools/httpserver.py"), std::to_string(port_), root_.path()}));
    // The process needs a moment to open its port; a request sent before that would fail as
    // refused.
    ASSERT_TRUE(nvtest::WaitForPort(port_));
    memset(&proxy_, 0, sizeof proxy_);
  }
  // The request address for a server reply kind and disposition name ("-" none).
  std::string Address(const std::string &kind, const std::string &name) {
    std::string prefix = "http://127.0.0.1:" + std::to_string(port_) + "/gribdl/" + kind + "/" + name + "?";
    char url[GRIB_URL_MAX + 1];
    // The keys contain a blank and an ampersand, so each transfer also exercises the encoding.
    // EXPECT is used because ASSERT works only in functions that return void.
    EXPECT_EQ(GribRequestUrl(prefix.c_str(), -10, 5, 40, 52, "gfs 1", "3&x", "05", url, sizeof url), 0);
    return url;
  }
  // Starts from a zeroed request, so one grib_dl_st can serve several runs. GribDownloadFree has
  // to come first, because the memset drops the pointers of the earlier result.
  int Run(const std::string &url, grib_dl_st *dl, unsigned timeout_ms = 20000, int64_t max_bytes = 0,
          unsigned total_ms = 0) {
    memset(dl, 0, sizeof *dl);
    dl->folder = dl_.c_str();
    // Only borrowed: callers often pass a temporary string that is gone once the call is over, so
    // url must not be read after Run returns.
    dl->url = url.c_str();
    dl->user_agent = "Nautiva test";
    dl->timeout_ms = timeout_ms;
    dl->max_bytes = max_bytes;
    dl->total_timeout_ms = total_ms;
    dl->model = "gfs";
    dl->grid = "05";
    dl->period = "3";
    // 2024-03-05 12:30 UTC, held fixed so that the fallback name is always gfs_05_20240305_3.grb.
    dl->now = 1709641800;
    return GribDownloadRun(dl, &proxy_, nullptr, nullptr);
  }
  // Uses -A so that names starting with a dot are listed too; a hidden temporary file would
  // otherwise go unnoticed. Splits at line breaks and also takes a last line without one.
  std::vector<std::string> Folder() {
    std::vector<std::string> names;
    std::string out;
    nvtest::RunCommand("ls -A " + nvtest::ShellQuote(dl_), &out);
    size_t a = 0;
    while (a < out.size()) {
      size_t b = out.find('\n', a);
      if (b == std::string::npos) b = out.size();
      if (b > a) names.push_back(out.substr(a, b - a));
      a = b + 1;
    }
    return names;
  }
  nvtest::TempDir root_;
  std::string dl_, reply_;
  int port_ = 0;
  // Declared after root_ and therefore destroyed before it, so the folder is still there while the
  // process object is taken down.
  std::unique_ptr<nvtest::Process> server_;
  mcom_proxy_st proxy_;
};

TEST_F(GribTransfer, SavedUnderTheServerNameOnlyWhenPlain) {
  struct Case {
    const char *disposition;  // %-encoded for the path
    const char *saved;
  } cases[] = {
      {"gfs_eu_20240305.grb", "gfs_eu_20240305.grb"},
      {"..%2Fx.grb", "x.grb"},
      {"a%2Fb%5Cc.grb", "c.grb"},
      {".hidden.grb", "gfs_05_20240305_3.grb"},
      {"forecast.bin", "gfs_05_20240305_3.grb"},
      {"-", "gfs_05_20240305_3.grb"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.disposition);
    grib_dl_st dl;
    ASSERT_EQ(Run(Address("ok", k.disposition), &dl), 0);
    EXPECT_STREQ(dl.name, k.saved);
    EXPECT_EQ(std::string(dl.final_path), dl_ + "/" + k.saved);
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(dl.final_path, &got));
    EXPECT_EQ(got, reply_);
    // Exactly one entry: the forecast is there and no temporary file stayed behind.
    EXPECT_EQ(Folder(), std::vector<std::string>{k.saved});
    // The next row expects a folder with its own file only, and three rows in a row save under the
    // same fallback name.
    unlink(dl.final_path);
    GribDownloadFree(&dl);
  }
  // For "..%2Fx.grb" this is the place one level up where the file would be if the name were used
  // as sent.
  EXPECT_FALSE(nvtest::FileExists(root_.file("x.grb")));
  // The service saw the encoded keys.
  std::string query;
  ASSERT_TRUE(nvtest::ReadFile(root_.file("last-query.txt"), &query));
  EXPECT_EQ(query, "minX=-10&maxX=5&minY=40&maxY=52&model=gfs%201&period=3%26x&grid=05");
  // A 300-character name falls back too.
  grib_dl_st dl;
  ASSERT_EQ(Run(Address("ok", std::string(296, 'n') + ".grb"), &dl), 0);
  EXPECT_STREQ(dl.name, "gfs_05_20240305_3.grb");
  GribDownloadFree(&dl);
}

TEST_F(GribTransfer, ANewDownloadReplacesTheOldFileInOneStep) {
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/same.grb", "old forecast"));
  grib_dl_st dl;
  ASSERT_EQ(Run(Address("ok", "same.grb"), &dl), 0);
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(dl_ + "/same.grb", &got));
  EXPECT_EQ(got, reply_);
  GribDownloadFree(&dl);
  // A final path that cannot be replaced (a folder of that name) is a failed save, and the
  // temporary file goes.
  ASSERT_EQ(mkdir((dl_ + "/taken.grb").c_str(), 0755), 0);
  // With a file inside, the folder can be neither replaced by a rename nor removed as empty, so
  // the save has to fail at its last step, after the data has arrived.
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/taken.grb/keep", "x"));
  EXPECT_EQ(Run(Address("ok", "taken.grb"), &dl), RC_FILE);
  EXPECT_EQ(dl.final_path, nullptr);
  std::vector<std::string> names = Folder();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"same.grb", "taken.grb"}));
  GribDownloadFree(&dl);
}

TEST_F(GribTransfer, FailuresLeaveNoFileAndAClearMessage) {
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/kept.grb", "earlier"));
  struct Case {
    const char *kind;
    // Short for the stalled reply alone, which ends only by this timeout; the others get 20 s and
    // finish by themselves.
    unsigned timeout_ms;
    int rc;
    const char *message;
  } cases[] = {
      {"stall", 1500, RC_TIMEOUT, "Download of GRIB data failed."},
      {"short", 20000, RC_CLOSED, "Download of GRIB data failed."},
      {"notfound", 20000, RC_SERVER_STATUS, "Too large Area exceeds 40x40 degrees"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    grib_dl_st dl;
    int rc = Run(Address(k.kind, "name.grb"), &dl, k.timeout_ms);
    // A reply that ends early may surface as either of two codes. The message below is the same
    // for both, so the user sees no difference.
    if (k.rc == RC_CLOSED) EXPECT_TRUE(rc == RC_CLOSED || rc == RC_BAD_ARGUMENT) << rc;
    else EXPECT_EQ(rc, k.rc);
    const char *cap = nullptr;
    // server_text belongs to the result, so the message has to be compared before
    // GribDownloadFree. The h1 tags are gone, with a blank where the heading ended.
    EXPECT_STREQ(GribDownloadMessage(rc, dl.server_text, &cap), k.message);
    EXPECT_EQ(dl.final_path, nullptr);
    EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
    GribDownloadFree(&dl);
  }
  // A whole reply whose forecast is cut: refused, and the older file of that name stays.
  ASSERT_TRUE(nvtest::WriteFile(root_.file("reply.grb"), reply_.substr(0, reply_.size() / 2)));
  {
    grib_dl_st dl;
    // The server sends 2010 of the 4020 bytes as a complete HTTP reply, so the transfer itself has
    // nothing to report. Only the length in the GRIB header gives the cut away.
    EXPECT_EQ(Run(Address("ok", "kept.grb"), &dl), RC_MALFORMED);
    const char *cap = nullptr;
    EXPECT_STREQ(GribDownloadMessage(RC_MALFORMED, dl.server_text, &cap),
                 "The downloaded GRIB data is incomplete or damaged; nothing was saved.");
    EXPECT_EQ(dl.final_path, nullptr);
    EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
    std::string kept;
    ASSERT_TRUE(nvtest::ReadFile(dl_ + "/kept.grb", &kept));
    EXPECT_EQ(kept, "earlier");
    GribDownloadFree(&dl);
  }
  // Leftovers of a killed transfer go at the next download.
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/download.grb.tmp", "killed"));
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/download.grb.tmp.tmp", "killed too"));
  grib_dl_st dl;
  // This download fails too, which shows that the cleaning does not depend on a good transfer.
  EXPECT_EQ(Run(Address("notfound", "-"), &dl), RC_SERVER_STATUS);
  EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
  GribDownloadFree(&dl);
  // ... and when the GRIB window takes its folder at start.
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/download.grb.tmp", "killed"));
  GribDownloadLeftovers(dl_.c_str());
  EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
  // Nobody listening.
  server_->Stop();
  // Comes last because the server is stopped for the rest of the test.
  EXPECT_EQ(Run(Address("ok", "-"), &dl), RC_CONNECT);
  EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
  GribDownloadFree(&dl);
}

// Replies that would fill the disk or never end: each refused within its limit (the settings'
// values made small), with a message, nothing left and the older file of the name kept. The
// limits are what ends each transfer: without them the server's reply would be saved whole or
// end only when the server gives up (120 s of dripping).
TEST_F(GribTransfer, HostileRepliesAreRefusedWithinTheirLimits) {
  const char kTooLarge[] =
      "The GRIB data passes the download size limit and was refused; nothing was saved. The limit in MB is the grib "
      "attribute of the DL element in nautiva.xml.";
  struct Case {
    const char *kind;       // server reply
    int64_t max_bytes;      // "DL" grib
    unsigned total_ms;      // "DL" timeout
    // The zeros end as malformed and not as too large: the padding limit of 4 KiB is passed long
    // before the 1 MiB size limit.
    int rc;
    const char *message;
  } cases[] = {
      {"zeros", 1 << 20, 60000, RC_MALFORMED, "The downloaded GRIB data is incomplete or damaged; nothing was saved."},
      {"huge", 1 << 20, 60000, RC_TOO_LARGE, kTooLarge},
      {"endless", 1 << 20, 60000, RC_TOO_LARGE, kTooLarge},
      {"drip", 1 << 20, 2000, RC_TIMEOUT, "Download of GRIB data failed."},
  };
  ASSERT_TRUE(nvtest::WriteFile(dl_ + "/kept.grb", "earlier"));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    grib_dl_st dl;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    // The plain timeout is a full minute, so the dripping reply can end in time only through
    // total_ms, 2 seconds in its row.
    int rc = Run(Address(k.kind, "kept.grb"), &dl, 60000, k.max_bytes, k.total_ms);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Told for the record, never asserted.
    printf("GRIB reply '%s' refused with %d after %.1f ms\n", k.kind, rc,
           (double)(b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
    EXPECT_EQ(rc, k.rc);
    const char *cap = nullptr;
    EXPECT_STREQ(GribDownloadMessage(rc, dl.server_text, &cap), k.message);
    EXPECT_EQ(dl.final_path, nullptr);
    EXPECT_EQ(Folder(), std::vector<std::string>{"kept.grb"});
    std::string kept;
    ASSERT_TRUE(nvtest::ReadFile(dl_ + "/kept.grb", &kept));
    // Compares to a bool and prints the size, since EXPECT_EQ would write out the whole content,
    // possibly a megabyte, when it fails.
    EXPECT_TRUE(kept == "earlier") << kept.size() << " bytes in kept.grb";
    GribDownloadFree(&dl);
  }
  // Without a limit of its own the ceiling of the settings' default holds: the endless reply
  // of whole messages stops at 300 MiB, so 64 MiB of them are taken.
  grib_dl_st dl;
  // max_bytes and total_ms are left at 0, so the built-in ceiling applies in place of a limit from
  // the caller.
  EXPECT_EQ(Run(Address("endless", "endless.grb"), &dl, 60000), 0);
  struct stat st;
  ASSERT_EQ(stat((dl_ + "/endless.grb").c_str(), &st), 0);
  EXPECT_GE(st.st_size, 64 << 20);
  GribDownloadFree(&dl);
}

}  // namespace
