// A temporary folder in memory (/dev/shm) where the system has one, else in the usual place: for
// tests that write thousands of small files, whose writes to a disk cost far more than the reads
// under test.
#ifndef NAUTIVA_TESTS_SUPPORT_MEMDIR_H
#define NAUTIVA_TESTS_SUPPORT_MEMDIR_H

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/testutil.h"

namespace nvtest {

inline std::unique_ptr<TempDir> MemTempDir() {
  if (access("/dev/shm", W_OK) != 0) return std::unique_ptr<TempDir>(new TempDir());
  const char *was = getenv("TMPDIR");
  std::string keep = was ? was : "";
  setenv("TMPDIR", "/dev/shm", 1);
  std::unique_ptr<TempDir> dir(new TempDir());
  if (was) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");
  return dir;
}

}  // namespace nvtest

#endif
