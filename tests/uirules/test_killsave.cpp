// A program killed while it writes the settings file never leaves a missing, empty or half-written file.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/xml.h"
#include "support/testutil.h"
#include "uirules/settings.h"

namespace {

// A settings tree of some size, numbered by round, closed by an element "End".
mxml_node_t *BuildTree(int round) {
  mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "CMeridel");
  mxml_node_t *cn = mxmlNewElement(root, "CNautiva");
  for (int i = 0; i < 3000; i++) {
    mxml_node_t *e = mxmlNewElement(cn, "Item");
    char v[32];
    snprintf(v, sizeof v, "%d-%d", round, i);
    mxmlElementSetAttr(e, "value", v);
  }
  mxmlNewElement(root, "End");
  return root;
}

// The file parses and is whole.
bool WholeFile(const std::string &path, std::string *why) {
  FILE *f = fopen(path.c_str(), "r");
  if (!f) {
    *why = "missing";
    return false;
  }
  mxml_node_t *doc = mxmlLoadFile(nullptr, f, MXML_NO_CALLBACK);
  fclose(f);
  if (!doc) {
    *why = "does not parse";
    return false;
  }
  bool whole = mxmlFindElement(doc, doc, "End", nullptr, nullptr, MXML_DESCEND) != nullptr;
  mxmlDelete(doc);
  if (!whole) *why = "half written";
  return whole;
}

// The round whose tree the file holds; -1 when it is missing, does not parse or is not whole.
int FileRound(const std::string &path) {
  std::string why;
  if (!WholeFile(path, &why)) return -1;
  FILE *f = fopen(path.c_str(), "r");
  mxml_node_t *doc = f ? mxmlLoadFile(nullptr, f, MXML_NO_CALLBACK) : nullptr;
  if (f) fclose(f);
  mxml_node_t *item = doc ? mxmlFindElement(doc, doc, "Item", nullptr, nullptr, MXML_DESCEND) : nullptr;
  const char *v = item ? mxmlElementGetAttr(item, "value") : nullptr;
  int round = v ? atoi(v) : -1;
  mxmlDelete(doc);
  return round;
}

// The settings file of round written as the program writes it.
int WriteRound(const std::string &path, int round) {
  mxml_node_t *t = BuildTree(round);
  int rc = SettingsWriteTree(t, path.c_str());
  mxmlDelete(t);
  return rc;
}

// Kills pid (SIGKILL) after us microseconds and reaps it; its wait status.
int KillAfter(pid_t pid, long us) {
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
  nanosleep(&ts, nullptr);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

double NowSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

TEST(SettingsKill, KilledDuringSaveLeavesTheOldOrTheNewFile) {
  nvtest::TempDir dir;
  std::string path = dir.file("nautiva.xml");
  ASSERT_EQ(WriteRound(path, 0), 0);
  unsigned seed = (unsigned)time(nullptr);
  for (int round = 1; round <= 40; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0;; k++) WriteRound(path, round * 1000 + k);
    }
    KillAfter(pid, rand_r(&seed) % 30000);
    std::string why;
    ASSERT_TRUE(WholeFile(path, &why)) << "round " << round << ": " << why;
  }
}

// One save per round, killed at a random moment across the time a save takes: the file is always
// the old round's or the new one's, and the start-up clean-up removes any temporary file left.
// The figures go to the test's output (NV_KILL_ROUNDS sets the number of rounds).
TEST(SettingsKill, KillsDuringOneSaveFigures) {
  nvtest::TempDir dir;
  std::string path = dir.file("nautiva.xml");
  ASSERT_EQ(WriteRound(path, 0), 0);
  // How long one save takes here: the kills fall across twice that.
  mxml_node_t *probe = BuildTree(0);
  double t0 = NowSeconds();
  for (int i = 0; i < 5; i++) ASSERT_EQ(SettingsWriteTree(probe, path.c_str()), 0);
  long window_us = (long)((NowSeconds() - t0) / 5 * 2e6) + 1;
  mxmlDelete(probe);
  int rounds = getenv("NV_KILL_ROUNDS") ? atoi(getenv("NV_KILL_ROUNDS")) : 300;
  unsigned seed = (unsigned)time(nullptr);
  int old_files = 0, new_files = 0, other = 0, leftovers = 0, finished = 0, last = 0;
  for (int round = 1; round <= rounds; round++) {
    mxml_node_t *t = BuildTree(round);  // built before the fork: the kill falls in the save
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(SettingsWriteTree(t, path.c_str()) == 0 ? 0 : 1);
    mxmlDelete(t);
    if (WIFEXITED(KillAfter(pid, rand_r(&seed) % window_us))) finished++;
    int got = FileRound(path);
    if (got == last) old_files++;
    else if (got == round) new_files++;
    else other++;
    EXPECT_TRUE(got == last || got == round) << "round " << round << ": the file holds round " << got;
    if (got == round) last = round;
    if (nvtest::FileExists(path + ".tmp")) leftovers++;
    EXPECT_GE(SettingsRemoveLeftover(path.c_str()), 0);
    EXPECT_FALSE(nvtest::FileExists(path + ".tmp")) << "round " << round;
  }
  printf("settings save kill harness: %d kills (%d saves ended first), %d old, %d new, %d other; %d left "
         "nautiva.xml.tmp (removed by the start-up clean-up); kills across %ld us\n",
         rounds, finished, old_files, new_files, other, leftovers, window_us);
  EXPECT_EQ(other, 0);
}
