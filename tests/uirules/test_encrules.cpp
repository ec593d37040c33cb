// The chart download page's run texts: each failure's reason by its code and step, the message box
// text, and the summary of what a run installed, what failed and why, and what a cancel left.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/rc.h"
#include "charts/encdl.h"
#include "uirules/encrules.h"

namespace {

// Checks the wording of a chart download run at three levels. EncFailReason turns a result code
// and the step it happened in into a phrase, EncFailText builds the message for one chart around
// that phrase, and EncRunSummary sorts a whole run into installed, not installed and not tried,
// with the phrases in brackets. The step matters because one code can mean different things:
// RC_FILE alone has four reasons here. A code without a phrase of its own gets a general one, and
// texts too long for the buffer are cut and terminated.
TEST(EncRules, EachFailureIsExplainedByItsCodeAndStep) {
  struct Case {
    int rc, failure;
    const char *want;
  } cases[] = {
      {RC_FILE, ENC_FAIL_DISK_FULL, "the disk of the download folder is full"},
      {RC_FILE, ENC_FAIL_FETCH, "the download cannot be written to the download folder"},
      {RC_FILE, ENC_FAIL_UNPACK, "the charts cannot be written to the download folder"},
      {RC_FILE, ENC_FAIL_INSTALL, "the charts cannot be moved into place in the download folder"},
      {RC_MALFORMED, ENC_FAIL_FETCH, "what arrived is not of the size the chart list gives, or the reply is malformed"},
      {RC_MALFORMED, ENC_FAIL_ARCHIVE,
       "the download is not a chart archive, is damaged, or holds names, links or charts that are refused"},
      {RC_MALFORMED, ENC_FAIL_UNPACK, "the chart archive is damaged"},
      {RC_TOO_LARGE, ENC_FAIL_FETCH, "the download is larger than allowed"},
      {RC_TOO_LARGE, ENC_FAIL_ARCHIVE, "the chart archive unpacks to more than is allowed"},
      {RC_NOT_FOUND, ENC_FAIL_ARCHIVE, "the archive holds no chart file"},
      {RC_SERVER_STATUS, ENC_FAIL_FETCH, "the server answered with an error: it does not have the chart or refused it"},
      {RC_UNRESOLVED, ENC_FAIL_FETCH, "the host name of the chart's address is not known"},
      {RC_CONNECT, ENC_FAIL_FETCH, "no connection to the download host: refused, failed, or its certificate refused"},
      {RC_TIMEOUT, ENC_FAIL_FETCH, "the download host stopped answering"},
      {RC_CLOSED, ENC_FAIL_FETCH, "the connection closed before the whole chart arrived"},
      {RC_CREATE, ENC_FAIL_INSTALL, "no file can be created in the download folder"},
      {-77, ENC_FAIL_FETCH, "an unexpected failure"},
  };
  for (const Case &c : cases) EXPECT_STREQ(EncFailReason(c.rc, c.failure), c.want) << c.rc << " " << c.failure;
}

// The opening words depend on the failure: a full disk speaks of saving, a server error of
// downloading, and an unresolved host does not name the chart at all. The number in brackets is
// the result code itself.
TEST(EncRules, TheMessageKeepsTheLogLineAndAddsTheReasonAndCode) {
  char buf[512];
  EncFailText(RC_SERVER_STATUS, ENC_FAIL_FETCH, "NV2MED", buf, sizeof buf);
  EXPECT_STREQ(buf,
               "Error downloading chart NV2MED: the server answered with an error: it does not have the chart or "
               "refused it (-35)");
  EncFailText(RC_FILE, ENC_FAIL_DISK_FULL, "NV2MED", buf, sizeof buf);
  EXPECT_STREQ(buf, "Error saving downloaded chart NV2MED: the disk of the download folder is full (-18)");
  EncFailText(RC_UNRESOLVED, ENC_FAIL_FETCH, "NV2MED", buf, sizeof buf);
  EXPECT_STREQ(buf, "Unable to resolve download host: the host name of the chart's address is not known (-40)");
  // A buffer of 20 bytes holds 19 characters and the terminator, which is where the expected text
  // stops.
  EncFailText(RC_MALFORMED, ENC_FAIL_FETCH, "NV2MED", buf, 20);
  EXPECT_STREQ(buf, "Error downloading c");  // cut, always terminated
}

// Only a real failure makes the function return 1 and write text. A run that was merely cancelled
// gives 0 and an empty string, while a cancel after a failure adds the untried charts as a third
// list. Lists without entries are left out.
TEST(EncRules, TheSummaryTellsWhatWasInstalledWhatFailedAndWhatACancelLeft) {
  enc_entry_st e[5];
  memset(e, 0, sizeof e);
  const char *names[] = {"NV1", "NV2MED", "NV3", "NV4", "NV5"};
  // The names are string literals behind a cast, so nothing may write to them or free them.
  for (int i = 0; i < 5; i++) e[i].name = (char *)names[i];
  enc_entry_st *entries[] = {&e[0], &e[1], &e[2], &e[3], &e[4]};
  struct Case {
    const char *what;
    // Entry i of rcs belongs to entries[i]. RC_CANCELLED and RC_INCOMPLETE both put a chart under
    // "Not tried".
    int32_t rcs[5];
    // A failing code with failure 0 means the download itself went through, so the headline speaks
    // of installing and the reason is that the chart cannot be added to the chart list.
    int32_t failure[5];
    int shown;
    const char *want;
  } cases[] = {
      {"all installed", {0, 0, RC_NOTHING, RC_EXISTS, 0}, {0, 0, 0, 0, 0}, 0, ""},
      {"two fetches failed",
       {0, RC_SERVER_STATUS, 0, RC_MALFORMED, 0},
       {0, ENC_FAIL_FETCH, 0, ENC_FAIL_ARCHIVE, 0},
       1,
       "Some of the charts could not be downloaded\nInstalled: NV1, NV3, NV5\nNot installed: NV2MED (the server "
       "answered with an error: it does not have the chart or refused it), NV4 (the download is not a chart archive, "
       "is damaged, or holds names, links or charts that are refused)"},
      {"an install failed",
       {0, RC_MALFORMED, 0, 0, 0},
       {0, 0, 0, 0, 0},
       1,
       "There was an error installing some of the charts\nInstalled: NV1, NV3, NV4, NV5\nNot installed: NV2MED (the "
       "chart cannot be added to the chart list)"},
      {"a failure then a cancel",
       {RC_FILE, 0, RC_CANCELLED, RC_INCOMPLETE, RC_INCOMPLETE},
       {ENC_FAIL_DISK_FULL, 0, 0, 0, 0},
       1,
       "Some of the charts could not be downloaded\nInstalled: NV2MED\nNot installed: NV1 (the disk of the download "
       "folder is full)\nNot tried: NV3, NV4, NV5"},
      {"only a cancel", {0, RC_CANCELLED, RC_INCOMPLETE, RC_INCOMPLETE, RC_INCOMPLETE}, {0, 0, 0, 0, 0}, 0, ""},
      {"nothing installed",
       {RC_CONNECT, RC_CONNECT, RC_CONNECT, RC_CONNECT, RC_CONNECT},
       {1, 1, 1, 1, 1},
       1,
       "Some of the charts could not be downloaded\nNot installed: NV1 (no connection to the download host: refused, "
       "failed, or its certificate refused), NV2MED (no connection to the download host: refused, failed, or its "
       "certificate refused), NV3 (no connection to the download host: refused, failed, or its certificate "
       "refused), NV4 (no connection to the download host: refused, failed, or its certificate refused), NV5 (no "
       "connection to the download host: refused, failed, or its certificate refused)"},
  };
  for (const Case &c : cases) {
    // The step is read from the entry and not passed as an argument. The entries are shared by the
    // rows, so all five are set again each time or a step from the row before would leak in.
    for (int i = 0; i < 5; i++) e[i].failure = c.failure[i];
    char buf[4096];
    EXPECT_EQ(EncRunSummary(entries, c.rcs, 5, buf, sizeof buf), c.shown) << c.what;
    EXPECT_STREQ(buf, c.want) << c.what;
  }
  char small[16];
  int32_t rcs[5] = {0, RC_SERVER_STATUS, 0, 0, 0};
  e[1].failure = ENC_FAIL_FETCH;
  EXPECT_EQ(EncRunSummary(entries, rcs, 5, small, sizeof small), 1);
  // The full summary is longer than the buffer: 15 characters and the terminator fill it, and the
  // return value still says there is something to show.
  EXPECT_EQ(strlen(small), 15u);
}

}  // namespace
