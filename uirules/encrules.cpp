// Rules of the chart download page's run: failure reasons and the run's summary.
#include "uirules/encrules.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/rc.h"
#include "charts/encdl.h"
#include "charts/encrun.h"

namespace {

// One reason: the code, the step it applies to (0: any step), the words.
struct fail_reason_st {
  int rc;
  int failure;
  const char *text;
};

// First match wins: a step-bound row before the code's general row.
const fail_reason_st kReasons[] = {
    {RC_FILE, ENC_FAIL_DISK_FULL, "the disk of the download folder is full"},
    {RC_FILE, ENC_FAIL_FETCH, "the download cannot be written to the download folder"},
    {RC_FILE, ENC_FAIL_UNPACK, "the charts cannot be written to the download folder"},
    {RC_FILE, ENC_FAIL_INSTALL, "the charts cannot be moved into place in the download folder"},
    {RC_FILE, 0, "a file of the download folder cannot be read or written"},
    {RC_MALFORMED, ENC_FAIL_FETCH, "what arrived is not of the size the chart list gives, or the reply is malformed"},
    {RC_MALFORMED, ENC_FAIL_ARCHIVE,
     "the download is not a chart archive, is damaged, or holds names, links or charts that are refused"},
    {RC_MALFORMED, ENC_FAIL_UNPACK, "the chart archive is damaged"},
    {RC_MALFORMED, ENC_FAIL_INSTALL, "a file is in the way of the chart's folder"},
    {RC_MALFORMED, 0, "the download is malformed"},
    {RC_TOO_LARGE, ENC_FAIL_FETCH, "the download is larger than allowed"},
    {RC_TOO_LARGE, 0, "the chart archive unpacks to more than is allowed"},
    {RC_NOT_FOUND, 0, "the archive holds no chart file"},
    {RC_SERVER_STATUS, 0, "the server answered with an error: it does not have the chart or refused it"},
    {RC_REMOTE_ERROR, 0, "the chart service reported an error"},
    {RC_UNRESOLVED, 0, "the host name of the chart's address is not known"},
    {RC_CONNECT, 0, "no connection to the download host: refused, failed, or its certificate refused"},
    {RC_NETWORK, 0, "the network failed during the transfer"},
    {RC_TIMEOUT, 0, "the download host stopped answering"},
    {RC_CLOSED, 0, "the connection closed before the whole chart arrived"},
    {RC_UNSUPPORTED, 0, "the chart's address or the server's reply is not supported"},
    {RC_CREATE, 0, "no file can be created in the download folder"},
    {RC_NO_MEMORY, 0, "out of memory"},
    {RC_BAD_ARGUMENT, 0, "the chart list entry is not valid"},
    {RC_CANCELLED, 0, "cancelled"},
};

const char *auxName(const enc_entry_st *e) { return e && e->name ? e->name : ""; }

}  // namespace

// Scans the table in order. RC_TIMEOUT matches its general row at any step, while RC_FILE with
// failure 0 passes the step-bound rows and ends at the general one.
const char *EncFailReason(int rc, int failure) {
  for (const fail_reason_st &r : kReasons)
    if (r.rc == rc && (r.failure == 0 || r.failure == failure)) return r.text;
  return "an unexpected failure";
}

void EncFailText(int rc, int failure, const char *name, char *buf, int n) {
  // Without room for even the terminator nothing can be written, so buf is left alone.
  if (!buf || n <= 0) return;
  char line[256];
  ENCFetchErrorText(rc, name, line, sizeof line);
  size_t len = strlen(line);
  // The line break goes because the reason follows on the same line; testing len first keeps an
  // empty line from being indexed before its start.
  if (len && line[len - 1] == '\n') line[len - 1] = 0;
  snprintf(buf, (size_t)n, "%s: %s (%d)", line, EncFailReason(rc, failure), rc);
}

// Sorts each entry into one of three name lists by its result, then joins the lists. The two
// failure counters decide whether there is a summary and how it opens.
int EncRunSummary(enc_entry_st *const *entries, const int32_t *rcs, int count, char *buf, int n) {
  if (!buf || n <= 0) return 0;
  // Emptied before the other checks, so every later return of 0 leaves an empty string.
  buf[0] = 0;
  if (!entries || !rcs || count <= 0) return 0;
  std::string installed, failed, untried;
  int fetch_failed = 0, add_failed = 0;
  for (int i = 0; i < count; i++) {
    const enc_entry_st *e = entries[i];
    if (!e) continue;
    int rc = rcs[i];
    std::string *list = nullptr;
    std::string item = auxName(e);
    // The result code is tested before e->failure, so a cancelled entry counts as not tried even
    // when a failed step is recorded.
    if (rc == 0 || rc == RC_NOTHING || rc == RC_EXISTS) {
      list = &installed;
    } else if (rc == RC_INCOMPLETE || rc == RC_CANCELLED) {
      list = &untried;
    } else if (e->failure) {
      fetch_failed++;
      list = &failed;
      item += " (" + std::string(EncFailReason(rc, e->failure)) + ")";
    } else {
      // With no failed step recorded the code came from adding the chart, so the download reasons
      // do not apply.
      add_failed++;
      list = &failed;
      item += " (the chart cannot be added to the chart list)";
    }
    if (!list->empty()) *list += ", ";
    *list += item;
  }
  // Untried entries alone give no summary: a run cancelled before anything failed returns 0.
  if (!fetch_failed && !add_failed) return 0;
  // One failed add is enough for the installing line, even when downloads failed as well.
  std::string text = add_failed ? "There was an error installing some of the charts" : "Some of the charts could not be downloaded";
  if (!installed.empty()) text += "\nInstalled: " + installed;
  // Needs no test for empty, since each counted failure put an item in this list. With A
  // installed, B timed out while downloading and C cancelled, the lines after the first are
  // "Installed: A", "Not installed: B (the download host stopped answering)" and "Not tried: C".
  text += "\nNot installed: " + failed;
  if (!untried.empty()) text += "\nNot tried: " + untried;
  snprintf(buf, (size_t)n, "%s", text.c_str());
  return 1;
}
