// A program killed while it writes the settings file never leaves a missing, empty or half-written file.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/xml.h"
#include "support/testutil.h"
#include "ui/settings.h"

namespace {

// A settings tree of some size, numbered by round, closed by an element "End".
mxml_node_t *BuildTree(int round) {
  mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "CMeridel");
  mxml_node_t *cn = mxmlNewElement(root, "CNautiva");
  for (int i = 0; i < 3000; i++) {
    mxml_node_t *e = mxmlNewElement(cn, "Item");
    char v[32];
    // Two ints and a dash need at most 24 bytes with the terminating zero, so 32 suffice.
    snprintf(v, sizeof v, "%d-%d", round, i);
    mxmlElementSetAttr(e, "value", v);
  }
  // Added last, so it is also written last: a file that holds it was not cut short before the end.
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
  // MXML_DESCEND searches the entire tree.
  bool whole = mxmlFindElement(doc, doc, "End", nullptr, nullptr, MXML_DESCEND) != nullptr;
  mxmlDelete(doc);
  if (!whole) *why = "half written";
  return whole;
}

}  // namespace

TEST(SettingsKill, KilledDuringSaveLeavesTheOldOrTheNewFile) {
  nvtest::TempDir dir;
  std::string path = dir.file("nautiva.xml");
  mxml_node_t *first = BuildTree(0);
  // A complete file exists before the first kill, so even a writer killed at once must leave one
  // behind.
  ASSERT_EQ(SettingsWriteTree(first, path.c_str()), 0);
  mxmlDelete(first);
  unsigned seed = (unsigned)time(nullptr);
  for (int round = 1; round <= 40; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child saves without end and never returns into the test framework; only the signal
      // stops it.
      for (int k = 0;; k++) {
        mxml_node_t *t = BuildTree(round * 1000 + k);
        SettingsWriteTree(t, path.c_str());
        mxmlDelete(t);
      }
    }
    // Between 0 and 29.999 ms, so the kills fall at different points of a save.
    struct timespec ts = {0, (long)(rand_r(&seed) % 30000) * 1000L};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing writes while the file is checked.
    waitpid(pid, &status, 0);
    std::string why;
    ASSERT_TRUE(WholeFile(path, &why)) << "round " << round << ": " << why;
  }
}
