// The toolkit started once per test program when a display exists, for the window tests that need
// no main window (those that do use wxrig.h). Define WXENV_PROGRAM (the program's name) before
// including it, in one file of the program; NEED_DISPLAY() skips a test without a display.
#ifndef NAUTIVA_TESTS_UI_WXENV_H
#define NAUTIVA_TESTS_UI_WXENV_H

#include <gtest/gtest.h>

#include <wx/app.h>

#include <stdlib.h>

// Sanitizer builds: the toolkit's own libraries keep caches until exit; only our leaks count.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgdk-3.so\nleak:libgtk-3.so\n";
}

namespace {

bool started;

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!getenv("DISPLAY")) return;
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new wxApp());
    static int argc = 1;
    static char name[] = WXENV_PROGRAM;
    static char *argv[] = {name, nullptr};
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
  }
  void TearDown() override {
    if (started) {
      wxTheApp->OnExit();
      wxEntryCleanup();
    }
  }
};

const ::testing::Environment *env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

#define NEED_DISPLAY() \
  if (!started) GTEST_SKIP() << "no display"

#endif
