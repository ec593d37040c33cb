// The export's file names: a typed extension of an offered type chooses it, else the filter's is appended; when to ask before replacing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "charts/export.h"
#include "uirules/exportname.h"

TEST(ExportName, TypedExtensionChoosesTheTypeElseTheFilterAppends) {
  struct Case {
    const char *chosen;
    int filter;
    const char *path;
    int kind, appended;
  } cases[] = {
      {"/tmp/view", EXPORT_FILTER_PNG, "/tmp/view.png", VIEW_EXPORT_PNG, 1},
      {"/tmp/view.png", EXPORT_FILTER_PNG, "/tmp/view.png", VIEW_EXPORT_PNG, 0},
      {"/tmp/VIEW.PNG", EXPORT_FILTER_PNG, "/tmp/VIEW.PNG", VIEW_EXPORT_PNG, 0},
      {"/tmp/view.Png", EXPORT_FILTER_PNG, "/tmp/view.Png", VIEW_EXPORT_PNG, 0},
      // A typed extension of the other offered type chooses that type.
      {"/tmp/view.pdf", EXPORT_FILTER_PNG, "/tmp/view.pdf", VIEW_EXPORT_PDF_IMAGE, 0},
      {"/tmp/view.jpg", EXPORT_FILTER_PNG, "/tmp/view.jpg.png", VIEW_EXPORT_PNG, 1},
      {"/tmp/view", EXPORT_FILTER_PDF, "/tmp/view.pdf", VIEW_EXPORT_PDF_IMAGE, 1},
      {"/tmp/view.PDF", EXPORT_FILTER_PDF, "/tmp/view.PDF", VIEW_EXPORT_PDF_IMAGE, 0},
      {"/tmp/view.png", EXPORT_FILTER_PDF, "/tmp/view.png", VIEW_EXPORT_PNG, 0},
      {"x.PNG", EXPORT_FILTER_PDF, "x.PNG", VIEW_EXPORT_PNG, 0},
      {"/tmp/view.png.txt", EXPORT_FILTER_PDF, "/tmp/view.png.txt.pdf", VIEW_EXPORT_PDF_IMAGE, 1},
      {"png", EXPORT_FILTER_PNG, "png.png", VIEW_EXPORT_PNG, 1},  // shorter than an extension
      {".png", EXPORT_FILTER_PNG, ".png", VIEW_EXPORT_PNG, 0},
      {"/tmp/Ålesund kart", EXPORT_FILTER_PDF, "/tmp/Ålesund kart.pdf", VIEW_EXPORT_PDF_IMAGE, 1},
  };
  for (const auto &c : cases) {
    int kind = -1, appended = -1;
    char *p = ExportPathFor(c.chosen, c.filter, &kind, &appended);
    ASSERT_NE(p, nullptr) << c.chosen;
    EXPECT_EQ(std::string(p), c.path);
    EXPECT_EQ(kind, c.kind) << c.chosen;
    EXPECT_EQ(appended, c.appended) << c.chosen;
    free(p);
  }
  int appended = -1;
  EXPECT_EQ(ExportPathFor(nullptr, EXPORT_FILTER_PNG, nullptr, &appended), nullptr);
  EXPECT_EQ(appended, 0);
  EXPECT_EQ(ExportPathFor("", EXPORT_FILTER_PDF, nullptr, nullptr), nullptr);
}

TEST(ExportName, AskBeforeReplacingAnAppendedName) {
  // The file dialog asks about the chosen name itself; an appended name that exists is asked here.
  EXPECT_EQ(ExportAskOverwrite(1, 1), 1);
  EXPECT_EQ(ExportAskOverwrite(1, 0), 0);
  EXPECT_EQ(ExportAskOverwrite(0, 1), 0);
  EXPECT_EQ(ExportAskOverwrite(0, 0), 0);
}
