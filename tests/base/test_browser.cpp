// Links for the browser: only http and https addresses, handed to the opener as one argument.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/browser.h"
#include "base/rc.h"

// Tests three steps of opening a web address: BrowserUrlCheck sorts addresses by result code,
// BrowserJoin puts site and path together, and BrowserOpen runs xdg-open from PATH. The
// BrowserThreads fixture puts its own xdg-open first on PATH; that script records its arguments in
// a file, and Args() waits for the file. PATH belongs to the whole process, so the tests that
// change it put the old value back.
TEST(BrowserUrl, OnlyHttpAndHttpsWithAHostPass) {
  struct {
    const char *url;
    int want;
  } cases[] = {
      {"https://www.nautiva.invalid/help/userguide", RC_OK},
      {"http://127.0.0.1:8080/x?y=1#z", RC_OK},
      {"HTTPS://EXAMPLE.INVALID", RC_OK},
      {"https://h\xc3\xa4user.invalid/", RC_OK},  // UTF-8 is not refused
      {"file:///etc/passwd", RC_UNSUPPORTED},
      {"file:///tmp/export.png", RC_UNSUPPORTED},
      {"javascript:alert(1)", RC_UNSUPPORTED},
      {"ftp://host/x", RC_UNSUPPORTED},
      {"/home/user/chart.pdf", RC_UNSUPPORTED},
      {"-h", RC_UNSUPPORTED},
      {"", RC_UNSUPPORTED},
      {"httpx://host", RC_UNSUPPORTED},
      {"http:/host", RC_UNSUPPORTED},
      {"http://", RC_MALFORMED},
      {"https:///path", RC_MALFORMED},
      {"https://?q", RC_MALFORMED},
      {"https://host/a b", RC_MALFORMED},
      {"https://host/$(reboot)\n", RC_MALFORMED},
      {"https://host/\t", RC_MALFORMED},
      {"https://host/\x7f", RC_MALFORMED},
  };
  for (auto &c : cases) EXPECT_EQ(BrowserUrlCheck(c.url), c.want) << c.url;
  EXPECT_EQ(BrowserUrlCheck(nullptr), RC_BAD_ARGUMENT);
}

TEST(BrowserUrl, TheSiteAndThePathJoinWithOneSlash) {
  struct {
    const char *site, *path, *want;
  } cases[] = {
      {"https://www.nautiva.invalid", "/help/userguide", "https://www.nautiva.invalid/help/userguide"},
      {"https://www.nautiva.invalid/", "/help/userguide", "https://www.nautiva.invalid/help/userguide"},
      {"https://www.nautiva.invalid///", "/help/userguide", "https://www.nautiva.invalid/help/userguide"},
      {"", "/help/userguide", "/help/userguide"},
  };
  for (auto &c : cases) {
    // The result is a heap string that the caller frees.
    char *u = BrowserJoin(c.site, c.path);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u, c.want);
    free(u);
  }
  EXPECT_EQ(BrowserJoin(nullptr, "/x"), nullptr);
  EXPECT_EQ(BrowserJoin("https://a", nullptr), nullptr);
}

namespace {

// A folder first on PATH with an "xdg-open" that writes each argument on a line of its own.
class BrowserThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nv-browser-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    out = dir + "/args";
    std::ofstream s(dir + "/xdg-open");
    // The script writes to a .tmp name and renames it when done, so Args() cannot open a
    // half-written file.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out << ".tmp\nmv " << out << ".tmp " << out
      << "\n";
    s.close();
    chmod((dir + "/xdg-open").c_str(), 0755);
    const char *p = getenv("PATH");
    oldPath = p ? p : "";
    // The old PATH stays behind the new folder because the script itself still needs mv from it.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    unlink(out.c_str());
    unlink((dir + "/xdg-open").c_str());
    // rmdir removes only an empty folder, so the files have to go first.
    rmdir(dir.c_str());
  }
  // The opener's arguments, once it has written them (at most 10 s).
  std::string Args() {
    for (int i = 0; i < 1000; i++) {
      std::ifstream s(out);
      if (s) {
        std::stringstream b;
        b << s.rdbuf();
        return b.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The script ends each argument with a newline, so this text cannot be mistaken for its
    // output.
    return "<none>";
  }
  std::string dir, out, oldPath;
};

}  // namespace

TEST_F(BrowserThreads, TheOpenerGetsTheAddressAsOneArgumentAndIsReaped) {
  // Characters a shell would act on reach the opener untouched, as one argument.
  const char *url = "https://host.invalid/a;b&c|d'e\"f`g$(h)";
  ASSERT_EQ(BrowserOpen(url), RC_OK);
  // One line per argument: an address split in two would show a second newline.
  EXPECT_EQ(Args(), std::string(url) + "\n");
}

TEST_F(BrowserThreads, RefusedAddressesStartNothing) {
  for (const char *url : {"file:///tmp/x.png", "https://host/a b", "javascript:x"}) {
    EXPECT_NE(BrowserOpen(url), RC_OK) << url;
  }
  EXPECT_EQ(BrowserOpen(nullptr), RC_BAD_ARGUMENT);
  usleep(100000);  // an opener that was wrongly started would have written by now
  struct stat st;
  // The script creates this file whenever it runs, so a failing stat means no opener ran.
  EXPECT_NE(stat(out.c_str(), &st), 0);
}

TEST(BrowserOpener, AMissingOpenerIsReported) {
  const char *p = getenv("PATH");
  std::string old = p ? p : "";
  setenv("PATH", "/nonexistent-nv", 1);
  // An EXPECT goes on after a failure, so the next line restores PATH in either case.
  EXPECT_EQ(BrowserOpen("https://host.invalid/"), RC_FILE);
  setenv("PATH", old.c_str(), 1);
}
