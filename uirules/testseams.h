// What the window scripts and the start-up measurement reach from outside the process, in one
// place: read from the environment once at start-up (TestSeamsLoad, from the application's
// OnInit) and kept for the process's life. An empty path: nothing is written or read for it.
// In-process tests set the hooks instead (the free-space query: ENCSetFreeSpaceFn, charts/encrun.h).
#ifndef NAUTIVA_UIRULES_TESTSEAMS_H
#define NAUTIVA_UIRULES_TESTSEAMS_H

#include <string>

struct test_seams_st {
  std::string portsLog;    // NAUTIVA_PORTS_LOG: the port lists, restart steps and console line counts
  std::string freeKbFile;  // NAUTIVA_FREE_KB_FILE: a number in it stands for the download folder's free KB
  std::string frameLog;    // NAUTIVA_FRAME_LOG: the first painted frame's wall-clock time
};

void TestSeamsLoad();
const test_seams_st &TestSeams();

// Takes each note of the port windows (its lines without the last newline) in place of the ports
// log; null: the ports log file, when one is set.
extern void (*TestSeamPortsHook)(const char *line);
// Notes a printf-style note (one or more lines) for the port windows' log (the hook, else the file, else nothing).
void TestSeamPortsNote(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends a printf-style line to the file at path; nothing when path is empty.
void TestSeamAppend(const std::string &path, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
