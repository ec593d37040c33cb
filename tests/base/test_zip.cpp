// ZIP archives made by Python's zipfile read from memory and from files, member lists, packing
// read back by Python, the memory callbacks, and hostile archives (traversal names, bombs, damage).
#include "base/zip.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/misc.h"
#include "support/testutil.h"

namespace {

// Runs the ZIP functions against archives that a Python script writes once for the whole suite
// into one shared folder, reached through dir_. The tests take an archive as bytes or as a path
// and compare what comes out with the unpacked originals kept under src/. Extraction goes to a
// separate temporary folder, and Tree then lists what is really on disk, so missing and stray
// entries both show. Refusals are checked by exact return code, often together with output
// variables preset to a marker that must survive.
class ZipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new nvtest::TempDir;
    std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(nvtest::DataPath("zip/make_archives.py")) +
                      " " + nvtest::ShellQuote(dir_->path());
    ASSERT_EQ(nvtest::RunCommand(cmd), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string A(const std::string &name) { return dir_->file(name); }
  static std::string Src(const std::string &name) {
    std::string s;
    // EXPECT instead of ASSERT, because a fatal assertion returns without a value and this
    // function must return a string. After a failed read the test goes on with whatever s holds.
    EXPECT_TRUE(nvtest::ReadFile(dir_->file("src/" + name), &s)) << name;
    return s;
  }
  static std::string Bytes(const std::string &name) {
    std::string s;
    EXPECT_TRUE(nvtest::ReadFile(A(name), &s)) << name;
    return s;
  }
  static nvtest::TempDir *dir_;
};
nvtest::TempDir *ZipTest::dir_ = nullptr;

// Every path below root (relative, folders with a trailing '/').
void ListTree(const std::string &root, const std::string &rel, std::set<std::string> *out) {
  // The three parts are joined without separators, so root must end in a slash and rel must be
  // empty or end in one. Tree adds the slash to root.
  DIR *d = opendir((root + rel).c_str());
  // A folder that cannot be opened adds nothing, so a missing root gives the same empty set as an
  // empty one.
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    std::string r = rel + n;
    // lstat does not follow links, so a link to a folder is listed as a plain entry and never
    // sends the recursion outside root or into a loop.
    if (lstat((root + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out->insert(r + "/");
      ListTree(root, r + "/", out);
    } else {
      out->insert(r);
    }
  }
  closedir(d);
}

std::set<std::string> Tree(const std::string &root) {
  std::set<std::string> s;
  ListTree(root + "/", "", &s);
  return s;
}

TEST_F(ZipTest, BufferReadsPythonArchives) {
  const std::string text = Src("list.xml");
  // The four archives differ in form but must all unpack to the same text, so one expected string
  // serves them all.
  for (const char *name : {"one.zip", "stored.zip", "comment.zip", "zip64.zip"}) {
    std::string bytes = Bytes(name);
    char *out = nullptr;
    int len = -1;
    ASSERT_EQ(unzipBuffer(bytes.data(), (int)bytes.size(), &out, &len), 0) << name;
    ASSERT_EQ(len, (int)text.size()) << name;
    EXPECT_EQ(std::string(out, len), text) << name;
    // The terminator sits one past the contents and is not counted in len.
    EXPECT_EQ(out[len], 0);
    EXPECT_EQ(strlen(out), text.size());  // usable as a string
    free(out);
  }
  std::string bytes = Bytes("one.zip");
  char *out = nullptr;
  EXPECT_EQ(unzipBuffer(bytes.data(), (int)bytes.size(), &out, nullptr), 0);
  free(out);

  // An empty member is a success: the caller still gets a buffer to free, holding just the
  // terminator.
  std::string empty = Bytes("empty_member.zip");
  int len = -1;
  ASSERT_EQ(unzipBuffer(empty.data(), (int)empty.size(), &out, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(out[0], 0);
  free(out);
}

TEST_F(ZipTest, BufferRefusals) {
  // One code covers every kind of unusable contents here. The two entries with members too many or
  // too few belong to it as well, since a buffer result can stand for exactly one member.
  struct Case {
    std::string what, bytes;
    int want;
  } cases[] = {
      {"two members", Bytes("two.zip"), -17},
      {"no members", Bytes("empty.zip"), -17},
      {"not an archive", std::string(5000, 'x'), -17},
      {"nothing", "", -17},
      {"cut short", Bytes("one.zip").substr(0, Bytes("one.zip").size() - 30), -17},
      {"head cut off", Bytes("one.zip").substr(40), -17},
      {"bad crc", Bytes("bad_crc.zip"), -17},
      {"unsupported method", Bytes("lzma.zip"), -17},
      {"holds more than it announces", Bytes("liar.zip"), -17},
  };
  for (const Case &c : cases) {
    // Markers that no success would leave behind, so the checks below prove that a refusal writes
    // neither output.
    char *out = (char *)"untouched";
    int len = -5;
    EXPECT_EQ(unzipBuffer(c.bytes.data(), (int)c.bytes.size(), &out, &len), c.want) << c.what;
    EXPECT_STREQ(out, "untouched") << c.what;
    EXPECT_EQ(len, -5) << c.what;
  }
  char *out = nullptr;
  // Missing arguments have their own code, -1, apart from the -17 for bad contents.
  EXPECT_EQ(unzipBuffer(nullptr, 10, &out, nullptr), -1);
  EXPECT_EQ(unzipBuffer("x", 1, nullptr, nullptr), -1);
}

TEST_F(ZipTest, FileExtractsTreeAndListsMembers) {
  nvtest::TempDir dest;
  ASSERT_EQ(unzipFile(A("tree.zip").c_str(), dest.path().c_str()), 0);
  // A name with a backslash but no slash: its folder part is made, the file keeps its name.
  std::set<std::string> want = {"a/", "a/b/", "a/b/c.txt", "a/b/big.bin", "d.txt", "e/", "e/f/", "g/", "g\\h.txt"};
  // The folders a/b/ and e/ are on disk although the member list further down has no entry for
  // them: parents are made as members need them.
  EXPECT_EQ(Tree(dest.path()), want);
  std::string s;
  ASSERT_TRUE(nvtest::ReadFile(dest.file("a/b/big.bin"), &s));
  EXPECT_EQ(s, Src("big.bin"));
  ASSERT_TRUE(nvtest::ReadFile(dest.file("a/b/c.txt"), &s));
  EXPECT_EQ(s, "c in b in a\n");
  // Existing files are overwritten.
  nvtest::WriteFile(dest.file("d.txt"), "old contents that are longer");
  // The old text has 28 characters and the new one 10, so a file that was rewritten without being
  // truncated would show a leftover tail.
  ASSERT_EQ(unzipFile(A("tree.zip").c_str(), dest.path().c_str()), 0);
  ASSERT_TRUE(nvtest::ReadFile(dest.file("d.txt"), &s));
  EXPECT_EQ(s, "top level\n");

  char **list = nullptr;
  int count = -1;
  ASSERT_EQ(unzipFileList(A("tree.zip").c_str(), &list, &count), 0);
  std::vector<std::string> names;
  // Walks to the null entry instead of using count, which proves the terminator; count itself
  // leaves it out.
  for (int i = 0; list[i]; i++) names.push_back(list[i]);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/b/c.txt", "d.txt", "a/b/big.bin", "e/f/", "g\\h.txt"}));
  misc_freestrlist(list);

  list = nullptr;
  // Listing shortens the long name, while unzipFile refuses the same archive with -17 in
  // HostileNamesWriteNothingAnywhere.
  ASSERT_EQ(unzipFileList(A("long_name.zip").c_str(), &list, nullptr), 0);
  EXPECT_EQ(strlen(list[1]), 127u);  // cut to the name buffer
  misc_freestrlist(list);

  // An address that is compared but never followed; a failed listing must leave it as it is.
  list = (char **)0x1;
  EXPECT_EQ(unzipFileList(A("missing.zip").c_str(), &list, &count), -18);
  // For files, something that is no archive gives -18 like a missing file. The buffer functions
  // answer -17 for the same contents.
  EXPECT_EQ(unzipFileList(A("src/list.xml").c_str(), &list, &count), -18);
  EXPECT_EQ(unzipFileList(A("empty.zip").c_str(), &list, &count), -18);  // minizip opens no empty archive
  EXPECT_EQ(list, (char **)0x1);
  EXPECT_EQ(unzipFileList(nullptr, &list, &count), -1);
  EXPECT_EQ(unzipFile(A("missing.zip").c_str(), dest.path().c_str()), -18);
  EXPECT_EQ(unzipFile(nullptr, dest.path().c_str()), -1);
  EXPECT_EQ(unzipFile(A("tree.zip").c_str(), nullptr), -1);
}

TEST_F(ZipTest, FileRefusesBrokenMembersAndRemovesThem) {
  nvtest::TempDir dest;
  EXPECT_EQ(unzipFile(A("bad_crc.zip").c_str(), dest.path().c_str()), -17);
  EXPECT_EQ(unzipFile(A("liar.zip").c_str(), dest.path().c_str()), -17);
  EXPECT_EQ(unzipFile(A("lzma.zip").c_str(), dest.path().c_str()), -17);
  // The bad checksum shows only after data has been unpacked, so an empty folder here means
  // partial output was deleted again.
  EXPECT_TRUE(Tree(dest.path()).empty());
  // A member whose folder part is blocked by a file: misc_mkdir's code.
  nvtest::WriteFile(dest.file("a"), "a file, no folder");
  EXPECT_EQ(unzipFile(A("tree.zip").c_str(), dest.path().c_str()), -16);
}

TEST_F(ZipTest, PackedBuffersReadBackHereAndInPython) {
  nvtest::TempDir tmp;
  std::string text = Src("list.xml");
  char *zip = nullptr;
  int zlen = 0;
  ASSERT_EQ(zipBuffer(text.data(), (int)text.size(), &zip, &zlen, "charts.xml"), 0);
  // Shows that the text was really compressed, not just stored with headers around it.
  EXPECT_LT(zlen, (int)text.size());
  char *back = nullptr;
  int blen = 0;
  ASSERT_EQ(unzipBuffer(zip, zlen, &back, &blen), 0);
  EXPECT_EQ(std::string(back, blen), text);
  free(back);
  nvtest::WriteFile(tmp.file("packed.zip"), std::string(zip, zlen));
  free(zip);
  std::string out;
  std::string py = std::string(nvtest::Python()) +
                   " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                   "i = z.infolist()[0]; print(i.filename, i.compress_type, i.file_size)' " +
                   tmp.file("packed.zip");
  // testzip rereads the members and checks their checksums, giving None when they match. Type 8 in
  // the line expected below is deflate.
  ASSERT_EQ(nvtest::RunCommand(py, &out), 0);
  EXPECT_EQ(out, "charts.xml 8 " + std::to_string(text.size()) + "\n");

  // Default name, an empty buffer, and random bytes that still fit the 2048-byte margin.
  std::string big = Src("big.bin");
  // Sizes 0, 1 and 65536. Random bytes do not shrink, so the last archive comes out larger than
  // its data and relies on the margin.
  for (const std::string &data : {std::string(), std::string("x"), big.substr(0, 65536)}) {
    ASSERT_EQ(zipBuffer(data.data(), (int)data.size(), &zip, &zlen, nullptr), 0) << data.size();
    char **list = nullptr;
    nvtest::WriteFile(tmp.file("p.zip"), std::string(zip, zlen));
    ASSERT_EQ(unzipFileList(tmp.file("p.zip").c_str(), &list, nullptr), 0);
    EXPECT_STREQ(list[0], "xxx");
    misc_freestrlist(list);
    ASSERT_EQ(unzipBuffer(zip, zlen, &back, &blen), 0);
    EXPECT_EQ(std::string(back, blen), data);
    free(back);
    free(zip);
  }
  // An archive that needs more than the 2048-byte margin (the name is stored twice) does not fit.
  zip = (char *)"untouched";
  // Two copies of the 1100-character name already take 2200 bytes, more than the 2048 to spare.
  EXPECT_EQ(zipBuffer("abc", 3, &zip, &zlen, std::string(1100, 'n').c_str()), -17);
  EXPECT_STREQ(zip, "untouched");
  EXPECT_EQ(zipBuffer(nullptr, 4, &zip, &zlen, nullptr), -1);
  EXPECT_EQ(zipBuffer("abcd", 4, nullptr, &zlen, nullptr), -1);
}

TEST(ZipMemoryFile, Callbacks) {
  char block[100];
  // Each byte holds its own position, so a value read back tells where it came from.
  for (int i = 0; i < 100; i++) block[i] = (char)i;
  mem_file_st mf = {block, 100, 0};
  zlib_filefunc64_def ff;
  fill_mem_filefunc(&ff);
  EXPECT_EQ(ff.opaque, nullptr);
  // The stream handed back is the memory block's own record, and the file name plays no part.
  EXPECT_EQ(ff.zopen64_file(&mf, "ignored", 0), &mf);

  // Seeking to the end lands on the last byte, 99 of 100, not behind it; one step further is
  // refused and the position stays.
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 0, ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(mf.pos, 99);
  EXPECT_EQ(mem_tell_file_func(&mf, &mf), 99u);
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 1, ZLIB_FILEFUNC_SEEK_END), -1);
  EXPECT_EQ(mf.pos, 99);
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 10, ZLIB_FILEFUNC_SEEK_SET), 0);
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 5, ZLIB_FILEFUNC_SEEK_CUR), 0);
  EXPECT_EQ(mf.pos, 15);
  // The offset type is unsigned, so steps back arrive as wrapped values. From 15, -20 would reach
  // -5 and is refused, while -5 gives 10.
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, (ZPOS64_T)-20, ZLIB_FILEFUNC_SEEK_CUR), -1);
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, (ZPOS64_T)-5, ZLIB_FILEFUNC_SEEK_CUR), 0);
  EXPECT_EQ(mf.pos, 10);
  // Position 100 cannot be reached by seeking, although a read may leave it there, as seen below.
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 100, ZLIB_FILEFUNC_SEEK_SET), -1);
  EXPECT_EQ(mem_seek_file_func(&mf, &mf, 0, 3), -1);
  EXPECT_EQ(mf.pos, 10);

  char buf[200];
  mf.pos = 95;
  // Only 5 bytes remain from position 95, so the read is short; at the end it returns 0, which is
  // no error.
  EXPECT_EQ(mem_read_file_func(&mf, &mf, buf, 10), 5u);
  EXPECT_EQ(buf[0], 95);
  EXPECT_EQ(mf.pos, 100);
  EXPECT_EQ(mem_read_file_func(&mf, &mf, buf, 10), 0u);
  mf.pos = 98;
  // Unlike a read, a write is all or nothing: 3 bytes from 98 would pass 100, and byte 98 keeps
  // its value.
  EXPECT_EQ(mem_write_file_func(&mf, &mf, "abc", 3), (uLong)-1);
  EXPECT_EQ(block[98], 98);
  EXPECT_EQ(mem_write_file_func(&mf, &mf, "ab", 2), 2u);
  EXPECT_EQ(block[99], 'b');
  EXPECT_EQ(mem_read_file_func(&mf, nullptr, buf, 1), (uLong)-1);
  EXPECT_EQ(mem_tell_file_func(&mf, nullptr), (ZPOS64_T)-1);
  EXPECT_EQ(mem_close_file_func(&mf, &mf), 0);
  EXPECT_EQ(mem_error_file_func(&mf, &mf), 0);
}

TEST_F(ZipTest, HostileNamesWriteNothingAnywhere) {
  std::string abs_name;
  // The file holds a path that must still not exist once the loop below has run.
  ASSERT_TRUE(nvtest::ReadFile(A("absolute_name.txt"), &abs_name));
  for (const char *name : {"dotdot.zip", "dotdot_inner.zip", "absolute.zip", "backslash_abs.zip",
                           "backslash_dotdot.zip", "backslash_inner.zip", "long_name.zip", "nul_name.zip"}) {
    nvtest::TempDir sandbox;
    // Two levels deep, so that a name climbing one or two folders up still lands inside the
    // sandbox, where Tree finds it.
    std::string dest = sandbox.file("x/y");
    ASSERT_EQ(misc_mkdir(nullptr, dest.c_str(), 0755), 0);
    EXPECT_EQ(unzipFile(A(name).c_str(), dest.c_str()), -17) << name;
    EXPECT_EQ(Tree(sandbox.path()), (std::set<std::string>{"x/", "x/y/"})) << name;
  }
  EXPECT_FALSE(nvtest::FileExists(abs_name));
}

TEST_F(ZipTest, HostileZipBombsAreRefused) {
  // Nine members of a gigabyte of zeros each, in an archive of about 10 MB.
  std::string bomb = Bytes("bomb.zip");
  // The limit is 20 MiB, which keeps the input small beside the gigabytes it would unpack to.
  EXPECT_LT(bomb.size(), 20u << 20);
  nvtest::TempDir sandbox;
  std::string dest = sandbox.file("charts");
  ASSERT_EQ(misc_mkdir(nullptr, dest.c_str(), 0755), 0);
  // Too much output has its own code, -10, distinct from the -17 for damaged contents.
  EXPECT_EQ(unzipFile(A("bomb.zip").c_str(), dest.c_str()), -10);
  EXPECT_EQ(Tree(sandbox.path()), (std::set<std::string>{"charts/"}));

  std::string one = Bytes("bomb_one.zip");
  char *out = (char *)"untouched";
  EXPECT_EQ(unzipBuffer(one.data(), (int)one.size(), &out, nullptr), -10);
  EXPECT_STREQ(out, "untouched");

  // A member that claims a small size produces no more than it claims and is refused.
  EXPECT_EQ(unzipFile(A("liar.zip").c_str(), dest.c_str()), -17);
  EXPECT_EQ(Tree(sandbox.path()), (std::set<std::string>{"charts/"}));
}

// Damaged copies of a good archive: every result is a code, nothing lands outside the folder.
TEST_F(ZipTest, HostileDamagedArchives) {
  std::string good = Bytes("tree.zip");
  nvtest::TempDir sandbox;
  std::string dest = sandbox.file("out");
  ASSERT_EQ(misc_mkdir(nullptr, dest.c_str(), 0755), 0);
  std::string path = sandbox.file("damaged.zip");
  // A fixed seed repeats the same damage on each run with the same C library, so a failing round
  // can be replayed.
  srand(1114);
  for (int round = 0; round < 300; round++) {
    std::string bytes = good;
    int kind = round % 3;
    // The 300 rounds split evenly: kind 0 cuts the archive short, kind 1 flips single bits, kind 2
    // overwrites bytes with random ones.
    if (kind == 0) {
      bytes.resize((size_t)rand() % bytes.size());
    } else {
      // One to eight places are changed, picked from the first 200 or the last 400 bytes, which
      // presumes an archive of at least 400 bytes.
      int flips = 1 + rand() % 8;
      for (int i = 0; i < flips; i++) {
        // Favour the headers and the central directory at the ends.
        size_t at = rand() % 2 ? (size_t)rand() % 200 : bytes.size() - 1 - (size_t)rand() % 400;
        bytes[at] = (char)(kind == 1 ? bytes[at] ^ (1 << (rand() % 8)) : rand());
      }
    }
    nvtest::WriteFile(path, bytes);
    int rc = unzipFile(path.c_str(), dest.c_str());
    // Some damage goes unnoticed and still gives 0, so the check asks just for a code that is not
    // positive.
    EXPECT_LE(rc, 0);
    char **list = nullptr;
    int count = 0;
    if (unzipFileList(path.c_str(), &list, &count) == 0) {
      for (int i = 0; i < count; i++) EXPECT_LT(strlen(list[i]), (size_t)ZIP_NAME_MAX);
      misc_freestrlist(list);
    }
    char *out = nullptr;
    int len = 0;
    if (unzipBuffer(bytes.data(), (int)bytes.size(), &out, &len) == 0) free(out);
  }
  // rfind with position 0 tests for a prefix, so the folder itself, listed as out/, passes too.
  for (const std::string &p : Tree(sandbox.path())) EXPECT_TRUE(p == "damaged.zip" || p.rfind("out/", 0) == 0) << p;
}

}  // namespace
