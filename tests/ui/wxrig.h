// Shared set-up of the test programs that build a real main window: the toolkit starts once per
// program when a display exists, its assertions are recorded, the palettes are loaded.
// Define WXRIG_PROGRAM (the program's name) before including it, in one file of the program.
#ifndef NAUTIVA_TESTS_UI_WXRIG_H
#define NAUTIVA_TESTS_UI_WXRIG_H

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "symbols/palette.h"

// Sanitizer builds: the toolkit's own libraries keep caches until exit; only our leaks count.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}

namespace {

bool started;
std::vector<std::string> assertions;

void RecordAssert(const wxString &file, int line, const wxString &func, const wxString &cond, const wxString &msg) {
  assertions.push_back(std::string(file.utf8_str()) + ":" + std::to_string(line) + " " +
                       std::string(func.utf8_str()) + " " + std::string(cond.utf8_str()) + " " +
                       std::string(msg.utf8_str()));
}

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!getenv("DISPLAY")) return;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    wxApp::SetInstance(new wxApp());
    static int argc = 1;
    static char name[] = WXRIG_PROGRAM;
    static char *argv[] = {name, nullptr};
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    if (started) {
      wxSetAssertHandler(RecordAssert);
      wxInitAllImageHandlers();
      PaletteInit();
    }
  }
  void TearDown() override {
    if (started) {
      PaletteFree();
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
