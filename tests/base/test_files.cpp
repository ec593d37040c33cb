// Tests of folder searches, folder trees, path text, whole-file I/O and free space.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/misc.h"
#include "support/testutil.h"

namespace {

using nvtest::TempDir;

void MkDir(const std::string &p) { ASSERT_EQ(0, mkdir(p.c_str(), 0755)) << p; }
void Put(const std::string &p, const std::string &bytes = "x") { ASSERT_TRUE(nvtest::WriteFile(p, bytes)) << p; }
void Link(const std::string &target, const std::string &at) {
  ASSERT_EQ(0, symlink(target.c_str(), at.c_str())) << at;
}
bool Exists(const std::string &p) { return nvtest::FileExists(p); }

// Runs a search and returns its result; the found paths, relative to root, in *found.
int Find(const std::string &root, std::set<std::string> *found, std::vector<const char *> suffixes,
         const char *pattern, int flags) {
  char **list = nullptr;
  int count = 0;
  if (!suffixes.empty()) suffixes.push_back(nullptr);
  int rc = misc_findfiles(root.c_str(), &list, &count, suffixes.empty() ? nullptr : suffixes.data(),
                          pattern, flags);
  found->clear();
  for (int i = 0; i < count; i++) {
    std::string p = list[i];
    EXPECT_EQ(0u, p.rfind(root + "/", 0)) << p;
    found->insert(p.substr(root.size() + 1));
  }
  if (list) {
    EXPECT_EQ(nullptr, list[count]);
  }
  misc_freestrlist(list);
  return rc;
}

// A tree with a link to a folder outside it, a link to a file and a link loop.
class FilesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.file("root");
    outside = tmp.file("outside");
    MkDir(root);
    MkDir(outside);
    Put(outside + "/e.kap");
    Put(root + "/a.KAP");
    Put(root + "/b.txt");
    MkDir(root + "/sub");
    Put(root + "/sub/c.kap");
    MkDir(root + "/sub/deeper");
    Put(root + "/sub/deeper/d.KAP");
    Link(outside, root + "/away");          // a folder elsewhere
    Link(root + "/a.KAP", root + "/ln.kap");  // a file through a link
    Link(".", root + "/sub/loop");          // would loop forever if followed
  }
  TempDir tmp;
  std::string root, outside;
};

TEST_F(FilesTree, SearchBySuffixPrefixAndDepth) {
  struct Case {
    std::vector<const char *> suffixes;
    const char *pattern;
    int flags;
    std::set<std::string> want;
  } cases[] = {
      {{".kap"}, nullptr, 0, {"a.KAP", "ln.kap", "sub/c.kap", "sub/deeper/d.KAP"}},
      {{".kap"}, nullptr, MISC_FF_NODESCEND, {"a.KAP", "ln.kap"}},
      {{".kap"}, nullptr, MISC_FF_DIRS, {"a.KAP", "ln.kap", "sub", "sub/c.kap", "sub/deeper", "sub/deeper/d.KAP"}},
      {{".txt", ".KAP"}, nullptr, MISC_FF_NODESCEND, {"a.KAP", "b.txt", "ln.kap"}},
      {{}, nullptr, 0, {"a.KAP", "b.txt", "away", "ln.kap", "sub/c.kap", "sub/loop", "sub/deeper/d.KAP"}},
      {{}, "A", 0, {"a.KAP", "away"}},
      {{".kap"}, "c", 0, {"sub/c.kap"}},
      {{}, "", MISC_FF_NODESCEND, {"a.KAP", "b.txt", "away", "ln.kap"}},
      {{}, "zz", MISC_FF_DIRS, {"sub", "sub/deeper"}},
  };
  for (const Case &c : cases) {
    std::set<std::string> found;
    EXPECT_EQ(0, Find(root, &found, c.suffixes, c.pattern, c.flags));
    std::ostringstream what;
    for (const auto &f : found) what << f << " ";
    EXPECT_EQ(c.want, found) << "pattern " << (c.pattern ? c.pattern : "(none)") << " flags "
                             << c.flags << ": " << what.str();
  }
}

TEST(Files, SearchByRegularExpression) {
  TempDir tmp;
  for (const char *n : {"x.KAP", "US5MA10M.000", "x.kap.bak", "US.000", "y.cap"}) Put(tmp.file(n));
  const char *re = "^.*\\.[ck]ap$|^..[0-9].*\\.000$";
  std::set<std::string> found;
  EXPECT_EQ(0, Find(tmp.path(), &found, {}, re, MISC_FF_REGEX | MISC_FF_ICASE));
  EXPECT_EQ((std::set<std::string>{"x.KAP", "US5MA10M.000", "y.cap"}), found);
  EXPECT_EQ(0, Find(tmp.path(), &found, {}, re, MISC_FF_REGEX));
  EXPECT_EQ((std::set<std::string>{"US5MA10M.000", "y.cap"}), found);
  // With a suffix list both filters apply.
  EXPECT_EQ(0, Find(tmp.path(), &found, {".000"}, re, MISC_FF_REGEX | MISC_FF_ICASE));
  EXPECT_EQ((std::set<std::string>{"US5MA10M.000"}), found);
}

TEST(Files, SearchFailuresLeaveTheListAlone) {
  TempDir tmp;
  Put(tmp.file("one.kap"));
  char *first = misc_strdup("kept");
  char **list = misc_addstrlist(nullptr, first, nullptr);
  int count = 1;
  EXPECT_EQ(-17, misc_findfiles(tmp.path().c_str(), &list, &count, nullptr, "([a-z", MISC_FF_REGEX));
  EXPECT_EQ(1, count);
  EXPECT_STREQ("kept", list[0]);
  EXPECT_EQ(nullptr, list[1]);
  EXPECT_EQ(-18, misc_findfiles(tmp.file("missing").c_str(), &list, &count, nullptr, nullptr, 0));
  EXPECT_EQ(-18, misc_findfiles(tmp.file("one.kap").c_str(), &list, &count, nullptr, nullptr, 0));
  EXPECT_EQ(1, count);
  // A later search appends, with or without a count.
  EXPECT_EQ(0, misc_findfiles(tmp.path().c_str(), &list, &count, nullptr, nullptr, 0));
  ASSERT_EQ(2, count);
  EXPECT_EQ(tmp.file("one.kap"), list[1]);
  EXPECT_EQ(0, misc_findfiles(tmp.path().c_str(), &list, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(tmp.file("one.kap"), list[2]);
  EXPECT_EQ(nullptr, list[3]);
  misc_freestrlist(list);
  EXPECT_EQ(-1, misc_findfiles(nullptr, &list, &count, nullptr, nullptr, 0));
}

// The serial-device listing: entries of /dev whose names begin with a prefix, as ls sees them.
TEST(Files, PrefixSearchOfDevMatchesLs) {
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand("ls -A /dev", &out));
  std::set<std::string> want;
  std::istringstream in(out);
  for (std::string n; std::getline(in, n);)
    if (strncasecmp(n.c_str(), "tty", 3) == 0) {
      struct stat st;
      if (lstat(("/dev/" + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) want.insert(n);
    }
  std::set<std::string> found;
  EXPECT_EQ(0, Find("/dev", &found, {}, "tty", MISC_FF_NODESCEND));
  EXPECT_EQ(want, found);
}

TEST_F(FilesTree, RemovalLeavesLinkedFoldersAlone) {
  Put(root + "/sub/deeper/more.bin", std::string(5000, 'z'));
  Link(outside + "/e.kap", root + "/sub/file-link");
  Link(tmp.file("nowhere"), root + "/sub/dangling");
  EXPECT_EQ(0, misc_rmdir(root.c_str()));
  EXPECT_FALSE(Exists(root));
  // What the links pointed to is untouched.
  EXPECT_EQ(0, misc_isdir(outside.c_str()));
  EXPECT_TRUE(Exists(outside + "/e.kap"));
  // A folder given as a link is refused, not emptied.
  Link(outside, tmp.file("alias"));
  EXPECT_EQ(-18, misc_rmdir(tmp.file("alias").c_str()));
  EXPECT_TRUE(Exists(outside + "/e.kap"));
  EXPECT_TRUE(Exists(tmp.file("alias")));
  EXPECT_EQ(-18, misc_rmdir((outside + "/e.kap").c_str()));
  EXPECT_EQ(-18, misc_rmdir(tmp.file("missing").c_str()));
  EXPECT_EQ(-1, misc_rmdir(nullptr));
}

TEST(Files, IsDirAndMkdir) {
  TempDir tmp;
  Put(tmp.file("f"));
  EXPECT_EQ(0, misc_isdir(tmp.path().c_str()));
  EXPECT_EQ(-12, misc_isdir(tmp.file("f").c_str()));
  EXPECT_EQ(-18, misc_isdir(tmp.file("none").c_str()));

  std::string a = tmp.file("a");
  MkDir(a);
  EXPECT_EQ(0, misc_mkdir(nullptr, (a + "/b/c").c_str(), 0755));
  EXPECT_EQ(0, misc_isdir((a + "/b/c").c_str()));
  EXPECT_EQ(0, misc_mkdir(nullptr, (a + "/b/c").c_str(), 0755));  // all there already
  Put(a + "/file");
  EXPECT_EQ(-16, misc_mkdir(nullptr, (a + "/file/x").c_str(), 0755));
  EXPECT_EQ(-16, misc_mkdir(nullptr, (a + "/file").c_str(), 0755));
  // With a base, every component is made below it.
  EXPECT_EQ(0, misc_mkdir(a.c_str(), "y/z", 0755));
  EXPECT_EQ(0, misc_isdir((a + "/y/z").c_str()));
  EXPECT_EQ(-12, misc_mkdir((a + "/file").c_str(), "q", 0755));
  EXPECT_EQ(-18, misc_mkdir(tmp.file("none").c_str(), "q", 0755));
  // Without a base or a separator nothing is made.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(tmp.path().c_str()));
  EXPECT_EQ(0, misc_mkdir(nullptr, "lonely", 0755));
  EXPECT_FALSE(Exists(tmp.file("lonely")));
  EXPECT_EQ(-18, misc_mkdir(nullptr, "rel/made", 0755));  // "rel" is taken to exist, but is not
  MkDir(tmp.file("rel"));
  EXPECT_EQ(0, misc_mkdir(nullptr, "rel/made", 0755));
  EXPECT_EQ(0, misc_isdir(tmp.file("rel/made").c_str()));
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(-1, misc_mkdir(a.c_str(), nullptr, 0755));
}

TEST(Files, PathText) {
  struct Dir {
    const char *path, *dir, *name;
  } dirs[] = {
      {"/a/b/c.txt", "/a/b", "c.txt"}, {"c.txt", ".", "c.txt"}, {"/c.txt", "", "c.txt"},
      {"C:\\x\\y.kap", "C:\\x", "y.kap"}, {"a/b\\c", "a", "b\\c"}, {"dir/", "dir", ""},
  };
  for (const Dir &d : dirs) {
    char *dn = misc_dirname(d.path), *fn = misc_filename(d.path);
    EXPECT_STREQ(d.dir, dn) << d.path;
    EXPECT_STREQ(d.name, fn) << d.path;
    EXPECT_STREQ(d.name, misc_fname(d.path)) << d.path;
    free(dn);
    free(fn);
  }
  EXPECT_EQ(nullptr, misc_dirname(nullptr));
  EXPECT_EQ(nullptr, misc_filename(nullptr));
  EXPECT_EQ(nullptr, misc_fname(nullptr));

  struct Mk {
    const char *folder, *name, *ext, *want;
  } mks[] = {{"/d", "f", "txt", "/d/f.txt"}, {nullptr, "f", nullptr, "f"}, {"/d", nullptr, nullptr, "/d/"},
             {nullptr, nullptr, "tmp", ".tmp"}, {nullptr, nullptr, nullptr, ""}};
  for (const Mk &m : mks) {
    char *r = misc_mkfname(m.folder, m.name, m.ext);
    EXPECT_STREQ(m.want, r);
    free(r);
  }

  // Paths compare exactly and by whole components.
  struct Rb {
    const char *base, *path, *want;
  } rbs[] = {
      {"/charts", "/charts//US/x.000", "US/x.000"}, {"/charts/", "/charts/US", "US"},
      {"/charts", "/charts\\US", "US"},             {"/Charts", "/charts//US/x.000", nullptr},
      {"/Other", "/charts/x", nullptr},            {"/charts", "/charts2/x", nullptr},
      {"/charts", "/charts", ""},                  {nullptr, "/a/b", "/a/b"},
      {"/a", nullptr, nullptr},
  };
  for (const Rb &r : rbs) {
    char *got = misc_rmbasepath(r.base, r.path);
    if (r.want)
      EXPECT_STREQ(r.want, got) << (r.base ? r.base : "(null)") << " " << r.path;
    else
      EXPECT_EQ(nullptr, got) << (r.base ? r.base : "(null)") << " " << (r.path ? r.path : "(null)");
    free(got);
  }

  struct Norm {
    const char *path, *want;
  } norms[] = {{"a/./b/../c", "/a/c"}, {"\\dir\\.\\file", "/dir/file"}, {"../x", "/x"},
               {"a/../../b", "/b"},   {"/", nullptr},                  {"a/b/c/../../d", "/a/d"},
               {"a/..", nullptr},     {"//a//b/", "/a/b"},             {"a/b/../../../c/./d", "/c/d"}};
  for (const Norm &n : norms) {
    char *got = misc_path_normalize(n.path);
    if (n.want)
      EXPECT_STREQ(n.want, got) << n.path;
    else
      EXPECT_EQ(nullptr, got) << n.path;
    free(got);
  }
  EXPECT_EQ(nullptr, misc_path_normalize(nullptr));

  int n = -5;
  char **parts = misc_path_explode("\\a//b\\c/", &n);
  ASSERT_NE(nullptr, parts);
  ASSERT_EQ(3, n);
  EXPECT_STREQ("a", parts[0]);
  EXPECT_STREQ("c", parts[2]);
  EXPECT_EQ(nullptr, parts[3]);
  char *all = misc_path_implode(parts, 0, -1), *two = misc_path_implode(parts, 0, 2),
       *many = misc_path_implode(parts, 0, 9);
  EXPECT_STREQ("/a/b/c", all);
  EXPECT_STREQ("/a/b", two);
  EXPECT_STREQ("/a/b/c", many);
  EXPECT_EQ(nullptr, misc_path_implode(parts, 0, 0));
  free(all);
  free(two);
  free(many);
  misc_freestrlist(parts);
  EXPECT_EQ(nullptr, misc_path_explode("//\\", &n));
  EXPECT_EQ(0, n);

  struct Ext {
    const char *path, *ext, *want;
  } exts[] = {{"route", "gpx", "route.gpx"}, {"route.GPX", "gpx", "route.GPX"},
              {"track", ".csv", "track.csv"}, {"track.csv", ".CSV", "track.csv"}};
  for (const Ext &e : exts) {
    char *p = misc_strdup(e.path);
    EXPECT_EQ(0, misc_ensure_extension(&p, e.ext));
    EXPECT_STREQ(e.want, p);
    free(p);
  }
  char *none = nullptr;
  EXPECT_EQ(-1, misc_ensure_extension(&none, "gpx"));
  EXPECT_EQ(-1, misc_ensure_extension(nullptr, "gpx"));
}

TEST(Files, ReadAndWriteWholeFiles) {
  TempDir tmp;
  umask(022);
  std::string bin;
  for (int i = 0; i < 70000; i++) bin.push_back((char)(i * 131 % 251));
  ASSERT_EQ(0, misc_writefile(tmp.file("bin").c_str(), bin.data(), (long)bin.size()));
  char *data = nullptr;
  size_t size = 1;
  ASSERT_EQ(0, misc_readfile(tmp.file("bin").c_str(), &data, &size));
  ASSERT_EQ(bin.size(), size);
  EXPECT_EQ(0, memcmp(bin.data(), data, size));
  EXPECT_EQ(0, data[size]);
  free(data);
  struct stat st;
  ASSERT_EQ(0, stat(tmp.file("bin").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);

  // n < 0 writes the text; an existing file is replaced, a link at the path is not written through.
  Put(tmp.file("target"), "precious");
  Link(tmp.file("target"), tmp.file("text"));
  ASSERT_EQ(0, misc_writefile(tmp.file("text").c_str(), "hello", -1));
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("text"), &got));
  EXPECT_EQ("hello", got);
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("target"), &got));
  EXPECT_EQ("precious", got);

  Put(tmp.file("empty"), "");
  data = nullptr;
  size = 7;
  ASSERT_EQ(0, misc_readfile(tmp.file("empty").c_str(), &data, &size));
  EXPECT_EQ(0u, size);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(0, data[0]);
  free(data);

  data = nullptr;
  EXPECT_EQ(-18, misc_readfile(tmp.file("none").c_str(), &data, &size));
  EXPECT_EQ(-18, misc_readfile(tmp.path().c_str(), &data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(-18, misc_writefile(tmp.file("no/such").c_str(), "x", 1));
  EXPECT_EQ(-1, misc_writefile(nullptr, "x", 1));
}

TEST(Files, CopyKeepsBytesAndPermissions) {
  TempDir tmp;
  umask(022);
  std::string bytes;
  for (int i = 0; i < 5000; i++) bytes.push_back((char)(i * 7 % 256));
  Put(tmp.file("src"), bytes);
  ASSERT_EQ(0, chmod(tmp.file("src").c_str(), 0640));
  Put(tmp.file("dst"), "old and longer than nothing");
  ASSERT_EQ(0, misc_copy(tmp.file("src").c_str(), tmp.file("dst").c_str()));
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("dst"), &got));
  EXPECT_EQ(bytes, got);
  struct stat st;
  ASSERT_EQ(0, stat(tmp.file("dst").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  // Onto itself: the data survives.
  ASSERT_EQ(0, misc_copy(tmp.file("src").c_str(), tmp.file("src").c_str()));
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("src"), &got));
  EXPECT_EQ(bytes, got);

  Put(tmp.file("keep"), "keep");
  EXPECT_EQ(-12, misc_copy(tmp.file("none").c_str(), tmp.file("keep").c_str()));
  EXPECT_EQ(-12, misc_copy(tmp.path().c_str(), tmp.file("keep").c_str()));
  EXPECT_TRUE(Exists(tmp.file("keep")));
  EXPECT_EQ(-20, misc_copy(tmp.file("src").c_str(), tmp.file("no/such").c_str()));
  EXPECT_EQ(-1, misc_copy(nullptr, tmp.file("keep").c_str()));
}

// Links at either end never lead the copy into another folder or file.
TEST(Files, CopyThroughLinksLeavesOutsideUntouched) {
  TempDir tmp;
  std::string outside = tmp.file("outside");
  MkDir(outside);
  Put(outside + "/inner", "inner");
  Put(tmp.file("outfile"), "outside file");
  Put(tmp.file("src"), "new bytes");
  Link(outside, tmp.file("dirlink"));
  Link(tmp.file("outfile"), tmp.file("filelink"));

  // A link to a folder is no file to copy; the destination stays as it was.
  Put(tmp.file("dst"), "dst");
  EXPECT_EQ(-12, misc_copy(tmp.file("dirlink").c_str(), tmp.file("dst").c_str()));
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("dst"), &got));
  EXPECT_EQ("dst", got);
  // Copying onto a link to a folder neither writes into it nor removes it.
  EXPECT_EQ(0, misc_copy(tmp.file("src").c_str(), tmp.file("dirlink").c_str()));
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("dirlink"), &got));
  EXPECT_EQ("new bytes", got);
  EXPECT_EQ(0, misc_isdir(outside.c_str()));
  ASSERT_TRUE(nvtest::ReadFile(outside + "/inner", &got));
  EXPECT_EQ("inner", got);
  // Copying onto a link to a file replaces the link; the file it named is untouched.
  EXPECT_EQ(0, misc_copy(tmp.file("src").c_str(), tmp.file("filelink").c_str()));
  struct stat st;
  ASSERT_EQ(0, lstat(tmp.file("filelink").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("outfile"), &got));
  EXPECT_EQ("outside file", got);
  // A real folder at the destination is not removed.
  EXPECT_EQ(-20, misc_copy(tmp.file("src").c_str(), outside.c_str()));
  EXPECT_TRUE(Exists(outside + "/inner"));
}

// A read error is not the end of the file: reading /proc/self/mem at offset 0 fails with EIO.
TEST(Files, CopyReportsReadError) {
  TempDir tmp;
  EXPECT_EQ(-18, misc_copy("/proc/self/mem", tmp.file("dst").c_str()));
  EXPECT_FALSE(Exists(tmp.file("dst")));
}

// A write that falls short (file size limit, as a full disk would) gives -10 and leaves no
// truncated copy; misc_writefile reports -18 and leaves the old file as it was. Runs in a
// child so the limit stays there.
TEST(Files, CopyAndWriteReportShortWrites) {
  TempDir tmp;
  std::string big(20000, 'q');
  Put(tmp.file("src"), big);
  Put(tmp.file("w"), "precious");
  int code = nvtest::InChildWithFileLimit(4096, [&]() {
    int code = 0;
    if (misc_copy(tmp.file("src").c_str(), tmp.file("dst").c_str()) != -10) code |= 1;
    if (access(tmp.file("dst").c_str(), F_OK) == 0) code |= 2;
    if (misc_writefile(tmp.file("w").c_str(), big.data(), (long)big.size()) != -18) code |= 4;
    std::string old;
    if (!nvtest::ReadFile(tmp.file("w"), &old) || old != "precious") code |= 8;
    if (access(tmp.file("w.tmp").c_str(), F_OK) == 0) code |= 16;
    return code;
  });
  EXPECT_EQ(0, code) << "1: copy result, 2: partial copy left, 4: write result, 8: old file changed, 16: temporary left";
}

// A failed write leaves what was at the path: a folder there makes the rename fail, a device
// is never replaced by a file; no temporary file stays behind.
TEST(Files, AFailedWriteLeavesTheOldFile) {
  TempDir tmp;
  ASSERT_EQ(0, mkdir(tmp.file("folder").c_str(), 0755));
  Put(tmp.file("folder/x"), "x");
  EXPECT_EQ(-18, misc_writefile(tmp.file("folder").c_str(), "new", -1));
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("folder/x"), &got));
  EXPECT_EQ("x", got);
  EXPECT_FALSE(Exists(tmp.file("folder.tmp")));
  struct stat st;
  if (stat("/dev/full", &st) == 0) {
    EXPECT_EQ(-18, misc_writefile("/dev/full", "new", -1));
    ASSERT_EQ(0, stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // A stale temporary file from an earlier failure does not stop the next write.
  Put(tmp.file("f"), "old");
  Put(tmp.file("f.tmp"), "stale and longer");
  ASSERT_EQ(0, misc_writefile(tmp.file("f").c_str(), "new", -1));
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("f"), &got));
  EXPECT_EQ("new", got);
  EXPECT_FALSE(Exists(tmp.file("f.tmp")));
}

TEST(Files, FreeSpaceMatchesDf) {
  TempDir tmp;
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand("df -k --output=avail " + nvtest::ShellQuote(tmp.path()) + " | tail -1", &out));
  unsigned long long df = strtoull(out.c_str(), nullptr, 10);
  uint32_t kb = 0;
  ASSERT_EQ(0, misc_freespace_kb(tmp.path().c_str(), &kb));
  unsigned long long want = df > 0xFFFFFFFFull ? 0xFFFFFFFFull : df;
  EXPECT_LE((kb > want ? kb - want : want - kb), 65536u) << "df " << df << " ours " << kb;
  EXPECT_EQ(-18, misc_freespace_kb(tmp.file("none").c_str(), &kb));
  EXPECT_EQ(-1, misc_freespace_kb(nullptr, &kb));
}

// A file system with 9 TiB free does not fit 32 bits of KiB.
TEST(Files, FreeSpaceSaturates) {
  TempDir tmp;
  std::string mnt = tmp.file("big");
  MkDir(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=9T") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  uint32_t kb = 0;
  int rc = misc_freespace_kb(mnt.c_str(), &kb);
  umount(mnt.c_str());
  EXPECT_EQ(0, rc);
  EXPECT_EQ(4294967295u, kb);
}

}  // namespace
