// The outside seams: read once from the environment, and the port windows' notes going to the
// in-process hook, else to the log file in whole notes, else nowhere.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "uirules/testseams.h"

namespace {

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> noted;
void keepNote(const char *line) { noted.push_back(line); }

}  // namespace

TEST(TestSeams, ReadOnceFromTheEnvironment) {
  setenv("NAUTIVA_PORTS_LOG", "/tmp/p", 1);
  setenv("NAUTIVA_FREE_KB_FILE", "/tmp/k", 1);
  unsetenv("NAUTIVA_FRAME_LOG");
  TestSeamsLoad();
  setenv("NAUTIVA_FRAME_LOG", "/tmp/f", 1);  // after start-up: not seen
  EXPECT_EQ(TestSeams().portsLog, "/tmp/p");
  EXPECT_EQ(TestSeams().freeKbFile, "/tmp/k");
  EXPECT_EQ(TestSeams().frameLog, "");
  unsetenv("NAUTIVA_PORTS_LOG");
  unsetenv("NAUTIVA_FREE_KB_FILE");
  unsetenv("NAUTIVA_FRAME_LOG");
  TestSeamsLoad();
  EXPECT_EQ(TestSeams().portsLog, "");
}

TEST(TestSeams, PortNotesGoToTheHookElseTheFile) {
  char dir[] = "/tmp/seamsXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string log = std::string(dir) + "/ports.log";
  setenv("NAUTIVA_PORTS_LOG", log.c_str(), 1);
  TestSeamsLoad();
  std::string longRow(3000, 'r');  // longer than any fixed line buffer
  TestSeamPortsNote("list %d\nrow %s", 1, longRow.c_str());
  TestSeamPortsNote("console %d", 49);
  EXPECT_EQ(readAll(log), "list 1\nrow " + longRow + "\nconsole 49\n");

  TestSeamPortsHook = keepNote;
  TestSeamPortsNote("restart %s", "done");
  TestSeamPortsHook = nullptr;
  EXPECT_EQ(noted, std::vector<std::string>{"restart done"});
  EXPECT_EQ(readAll(log), "list 1\nrow " + longRow + "\nconsole 49\n");  // not also in the file

  unsetenv("NAUTIVA_PORTS_LOG");
  TestSeamsLoad();
  TestSeamPortsNote("console %d", 1);  // no log set: nothing written anywhere
  EXPECT_EQ(readAll(log), "list 1\nrow " + longRow + "\nconsole 49\n");
  unlink(log.c_str());
  rmdir(dir);
}
