// Every safe-write helper syncs the folder after its rename, so a power cut cannot bring back the old name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/bv.h"
#include "base/files.h"
#include "base/log.h"
#include "support/testutil.h"

namespace {

// What the stand-in fsync saw: syncs of the watched folder, and whether the temporary file was
// already renamed away at that moment.
struct SyncWatch {
  ino_t folder = 0;
  std::string tmp;
  int folder_syncs = 0;
  int after_rename = 0;
} watch;

}  // namespace

// Stands in for the C library's fsync in this program only: notes the call, then syncs.
extern "C" int fsync(int fd) {
  struct stat st;
  if (watch.folder && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == watch.folder) {
    watch.folder_syncs++;
    if (access(watch.tmp.c_str(), F_OK) != 0) watch.after_rename++;
  }
  return (int)syscall(SYS_fsync, fd);
}

namespace {

TEST(FolderSync, EverySafeWriteSyncsTheFolderAfterItsRename) {
  nvtest::TempDir dir;
  struct stat st;
  ASSERT_EQ(0, stat(dir.path().c_str(), &st));
  struct Case {
    const char *name;
    std::function<int(const std::string &)> write;
  };
  const Case cases[] = {
      {"misc_writefile", [](const std::string &p) { return misc_writefile(p.c_str(), "new data", -1); }},
      {"kv_save",
       [](const std::string &p) {
         keyval_st kv = {};
         keyval_set_str(&kv, "ODO", "42", 0);
         int rc = kv_save(p.c_str(), &kv, 0);
         keyval_free(&kv);
         return rc;
       }},
      {"record file",
       [](const std::string &p) {
         std::string tmp = p + ".tmp";
         bv_st s = {};
         int rc = bv_fopen_write2(&s, tmp.c_str(), 0);
         if (rc) return rc;
         bv_save_int32(&s, 7);
         bv_write_record(&s);
         return bv_fclose_rename(&s, tmp.c_str(), p.c_str(), 1);
       }},
      {"misc_rename_sync",
       [](const std::string &p) {
         std::string tmp = p + ".tmp";
         if (!nvtest::WriteFile(tmp, "renamed")) return -1;
         return misc_rename_sync(tmp.c_str(), p.c_str());
       }},
  };
  for (const Case &c : cases) {
    std::string path = dir.file(std::string(c.name) + ".dat");
    ASSERT_TRUE(nvtest::WriteFile(path, "old data"));
    watch = SyncWatch();
    watch.folder = st.st_ino;
    watch.tmp = path + ".tmp";
    EXPECT_EQ(0, c.write(path)) << c.name;
    EXPECT_GE(watch.after_rename, 1) << c.name << ": folder syncs " << watch.folder_syncs;
    EXPECT_FALSE(nvtest::FileExists(path + ".tmp")) << c.name;
    watch.folder = 0;
  }
}

TEST(FolderSync, RenameThatFailsChangesNothing) {
  nvtest::TempDir dir;
  std::string to = dir.file("kept");
  ASSERT_TRUE(nvtest::WriteFile(to, "old"));
  EXPECT_EQ(-18, misc_rename_sync(dir.file("missing").c_str(), to.c_str()));
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(to, &text));
  EXPECT_EQ("old", text);
  EXPECT_EQ(-1, misc_rename_sync(nullptr, to.c_str()));
}

// A damaged file goes to the first free ".bad" name; names already taken keep what they hold.
TEST(KeepAside, TakesTheFirstFreeBadName) {
  nvtest::TempDir dir;
  std::string path = dir.file("zqroutes.dat");
  struct Case {
    const char *taken;  // names present before, comma separated
    const char *want;
  };
  const Case cases[] = {
      {"", ".bad"},
      {".bad", ".bad.1"},
      {".bad,.bad.1,.bad.2", ".bad.3"},
      {".bad.1", ".bad"},
  };
  for (const Case &c : cases) {
    std::string taken = c.taken;
    std::vector<std::string> names;
    for (size_t at = 0; !taken.empty();) {
      size_t comma = taken.find(',', at);
      names.push_back(taken.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    for (const std::string &n : names) ASSERT_TRUE(nvtest::WriteFile(path + n, "older " + n));
    ASSERT_TRUE(nvtest::WriteFile(path, "damaged"));
    char out[1024];
    ASSERT_EQ(0, misc_keepaside(path.c_str(), out, sizeof out)) << c.taken;
    EXPECT_EQ(path + c.want, std::string(out)) << c.taken;
    EXPECT_FALSE(nvtest::FileExists(path)) << c.taken;
    std::string text;
    ASSERT_TRUE(nvtest::ReadFile(out, &text));
    EXPECT_EQ("damaged", text) << c.taken;
    for (const std::string &n : names) {
      ASSERT_TRUE(nvtest::ReadFile(path + n, &text));
      EXPECT_EQ("older " + n, text) << c.taken;
      unlink((path + n).c_str());
    }
    unlink(out);
  }
}

TEST(KeepAside, FoldersMissingFilesAndShortBuffers) {
  nvtest::TempDir dir;
  // A folder in place of a file is set aside like a file.
  std::string folder = dir.file("zqtracks.dat");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(nvtest::WriteFile(folder + ".bad", "older"));
  char out[1024];
  ASSERT_EQ(0, misc_keepaside(folder.c_str(), out, sizeof out));
  EXPECT_EQ(folder + ".bad.1", std::string(out));
  EXPECT_EQ(0, misc_isdir(out));
  EXPECT_FALSE(nvtest::FileExists(folder));
  // Nothing to move.
  EXPECT_EQ(-18, misc_keepaside(dir.file("none").c_str(), out, sizeof out));
  EXPECT_EQ(0, out[0]);
  // The new name does not fit: the file stays.
  std::string path = dir.file("long-name.dat");
  ASSERT_TRUE(nvtest::WriteFile(path, "x"));
  char small[8];
  EXPECT_EQ(-10, misc_keepaside(path.c_str(), small, sizeof small));
  EXPECT_TRUE(nvtest::FileExists(path));
  EXPECT_EQ(-1, misc_keepaside(nullptr, out, sizeof out));
}

}  // namespace
