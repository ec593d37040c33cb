// Tests of the shared fonts: set-up from the resource folder, missing and damaged font files.
#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "base/log.h"
#include "support/testutil.h"
#include "symbols/fonts.h"

namespace {

// Checks that FontsInit fills the shared Fonts array to match confFonts, and that it refuses a
// folder with an unusable font. Successful runs call FontsInit and FontsFree directly and inspect
// the open fonts in between. Failing runs spoil one file in a FontFolder, then go through
// InitCapture, which yields the return code and the logged text. Fonts is global, so each test
// must leave it freed for the next.
const std::string kResources = std::string(NV_BINARY_DIR) + "/resources";
const char *const kFiles[] = {"Arial.ttf", "ArialItalic.ttf", "Tahoma.ttf", "ArialRoundedBold.ttf",
                              "Helvetica.dfont"};

// Family and style of the face behind a scaled font.
std::string FaceName(cairo_scaled_font_t *font) {
  // The face belongs to the scaled font and may be used only until the unlock, so the names are
  // copied into a string first. A null face gives an empty string, which matches no expected name.
  FT_Face face = cairo_ft_scaled_font_lock_face(font);
  std::string name = face ? std::string(face->family_name) + " " + face->style_name : "";
  cairo_ft_scaled_font_unlock_face(font);
  return name;
}

// A resource folder holding copies of the built fonts, with some left out or replaced.
struct FontFolder {
  nvtest::TempDir dir;
  explicit FontFolder(const std::vector<std::string> &leave_out = {}) {
    // The fonts subfolder has to exist before the copies are written into it.
    nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(dir.file("fonts")));
    for (const char *f : kFiles) {
      bool skip = false;
      for (const std::string &l : leave_out) skip = skip || l == f;
      if (skip) continue;
      std::string bytes;
      // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
      // used in a constructor.
      EXPECT_TRUE(nvtest::ReadFile(kResources + "/fonts/" + f, &bytes)) << f;
      EXPECT_TRUE(nvtest::WriteFile(font(f), bytes));
    }
  }
  std::string font(const std::string &name) const { return dir.file("fonts/" + name); }
};

// Runs FontsInit and returns its result and what it logged on standard error; releases
// whatever it opened.
int InitCapture(const char *folder, std::string *err) {
  // The previous mask is kept and put back below, so other tests log as before.
  int levels = rc_log_set_mask(RC_LOG_ERROR);
  ::testing::internal::CaptureStderr();
  // Capture spans this call alone; anything FontsFree writes stays out of err.
  int rc = FontsInit(folder);
  *err = ::testing::internal::GetCapturedStderr();
  rc_log_set_mask(levels);
  // Runs after a failed start too, so the next call begins with nothing left open.
  FontsFree();
  return rc;
}

TEST(Fonts, InitOpensEveryRowAtItsSizeFromTheResourceFolder) {
  ASSERT_EQ(0, FontsInit(kResources.c_str()));
  ASSERT_NE(nullptr, Fonts);
  for (int i = 0; i < FONTS_COUNT; i++) {
    SCOPED_TRACE(i);
    // Each row's id must equal its index, because Fonts and confFonts are read with the same
    // number.
    EXPECT_EQ(i, confFonts[i].id);
    ASSERT_NE(nullptr, Fonts[i]);
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_scaled_font_status(Fonts[i]));
    cairo_matrix_t m;
    cairo_scaled_font_get_font_matrix(Fonts[i], &m);
    // Equal scales on both axes and zero shear mean upright, undistorted text at the configured
    // pixel size.
    EXPECT_DOUBLE_EQ(confFonts[i].px, m.xx);
    EXPECT_DOUBLE_EQ(confFonts[i].px, m.yy);
    EXPECT_DOUBLE_EQ(0, m.xy);
    EXPECT_DOUBLE_EQ(0, m.yx);
  }
  // Rounded bold at 14 and at 10 pixels.
  cairo_matrix_t m4, m18;
  cairo_scaled_font_get_font_matrix(Fonts[4], &m4);
  cairo_scaled_font_get_font_matrix(Fonts[18], &m18);
  EXPECT_DOUBLE_EQ(14, m4.xx);
  EXPECT_DOUBLE_EQ(10, m18.yy);
  // Expected names are those stored inside the fonts, which differ from the file names in kFiles.
  EXPECT_EQ("Quicksand Bold", FaceName(Fonts[4]));
  EXPECT_EQ("Quicksand Bold", FaceName(Fonts[18]));
  // Face 2 of the collection is the regular sans.
  EXPECT_EQ("Liberation Sans Regular", FaceName(Fonts[5]));
  EXPECT_EQ("Liberation Sans Italic", FaceName(Fonts[2]));
  EXPECT_EQ("DejaVu Sans Book", FaceName(Fonts[3]));

  // The lock exists and the fonts set text.
  ASSERT_EQ(0, pthread_mutex_lock(&text_lock));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 30);
  cairo_t *cr = cairo_create(s);
  cairo_set_scaled_font(cr, Fonts[1]);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "Xg", &ext);
  EXPECT_GT(ext.width, 5);
  EXPECT_LT(ext.height, 30);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The baseline at 22 leaves 8 of the 30 rows for the tail of the "g".
  cairo_move_to(cr, 2, 22);
  cairo_show_text(cr, "Xg");
  EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_status(cr));
  // Cairo must finish pending drawing before the pixel bytes are read directly.
  cairo_surface_flush(s);
  int inked = 0;
  const unsigned char *px = cairo_image_surface_get_data(s);
  // Counts non-zero bytes over whole rows. Black ink on a transparent surface sets only the alpha
  // byte, so each touched pixel counts once.
  for (int i = 0; i < cairo_image_surface_get_stride(s) * 30; i++) inked += px[i] != 0;
  EXPECT_GT(inked, 10);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  pthread_mutex_unlock(&text_lock);

  EXPECT_EQ(0, FontsFree());
  EXPECT_EQ(nullptr, Fonts);
}

TEST(Fonts, InitAgainAfterFreeWorks) {
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(0, FontsInit(kResources.c_str()));
    EXPECT_EQ("Quicksand Bold", FaceName(Fonts[17]));
    EXPECT_EQ(0, FontsFree());
  }
}

TEST(Fonts, MissingFileFailsNamingIt) {
  std::string err;
  EXPECT_EQ(-1, InitCapture(nullptr, &err));
  // Row 0 is looked up as <folder>/fonts/Arial.ttf.
  EXPECT_EQ(-1, InitCapture("/A", &err));
  // The whole captured text is compared, so a second logged line would fail the test as well.
  EXPECT_EQ("SYMBOLS: font Arial.ttf not found at /A/fonts/Arial.ttf\n", err);
  for (const char *f : kFiles) {
    SCOPED_TRACE(f);
    // Just one file is missing per round, so the message must name that one and not merely the
    // first in the list.
    FontFolder folder({f});
    EXPECT_EQ(-1, InitCapture(folder.dir.path().c_str(), &err));
    EXPECT_EQ(std::string("SYMBOLS: font ") + f + " not found at " + folder.font(f) + "\n", err);
  }
}

TEST(Fonts, HostileDamagedFontFilesFailNamingThem) {
  struct Case {
    const char *file;
    std::string bytes;
  };
  std::string arial;
  ASSERT_TRUE(nvtest::ReadFile(kResources + "/fonts/Arial.ttf", &arial));
  const Case cases[] = {
      {"Tahoma.ttf", ""},
      {"ArialItalic.ttf", "not a font at all"},
      {"Arial.ttf", arial.substr(0, 12)},
      // A single face where face 2 is opened.
      {"Helvetica.dfont", arial},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh folder for each case keeps earlier damage from causing the failure.
    FontFolder folder;
    ASSERT_TRUE(nvtest::WriteFile(folder.font(c.file), c.bytes));
    std::string err;
    EXPECT_EQ(-1, InitCapture(folder.dir.path().c_str(), &err));
    // A file that exists but cannot be opened as a font is reported with the same words as a
    // missing one.
    EXPECT_EQ(std::string("SYMBOLS: font ") + c.file + " not found at " + folder.font(c.file) + "\n", err);
  }
  // A folder in place of the file.
  FontFolder folder({"Arial.ttf"});
  // Arial.ttf was left out above so that its name is free for the directory.
  nvtest::RunCommand("mkdir " + nvtest::ShellQuote(folder.font("Arial.ttf")));
  std::string err;
  EXPECT_EQ(-1, InitCapture(folder.dir.path().c_str(), &err));
  EXPECT_EQ("SYMBOLS: font Arial.ttf not found at " + folder.font("Arial.ttf") + "\n", err);
}

TEST(Fonts, CollectionWithFewerThanThreeFacesFails) {
  FontFolder folder;
  std::string out = folder.font("Helvetica.dfont");
  // Packs the fonts given as the first two arguments into one collection, written over the good
  // Helvetica.dfont copy.
  std::string script =
      "from fontTools.ttLib import TTCollection, TTFont\n"
      "import sys\n"
      "c = TTCollection()\n"
      "c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]\n"
      "c.save(sys.argv[3])\n";
  ASSERT_TRUE(nvtest::WriteFile(folder.dir.file("mk.py"), script));
  ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " +
                                  nvtest::ShellQuote(folder.dir.file("mk.py")) + " " +
                                  nvtest::ShellQuote(folder.font("Arial.ttf")) + " " +
                                  nvtest::ShellQuote(folder.font("ArialItalic.ttf")) + " " +
                                  nvtest::ShellQuote(out)));
  // The two faces themselves open.
  FT_Library lib;
  ASSERT_EQ(0, FT_Init_FreeType(&lib));
  FT_Face face;
  // Index 1 is the last of two faces, counted from 0. Opening it shows the collection is readable,
  // so the failure below comes from the absent face 2.
  ASSERT_EQ(0, FT_New_Face(lib, out.c_str(), 1, &face));
  EXPECT_EQ(2, face->num_faces);
  // The face goes before its library, since closing the library would destroy the face too.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  std::string err;
  EXPECT_EQ(-1, InitCapture(folder.dir.path().c_str(), &err));
  EXPECT_EQ("SYMBOLS: font Helvetica.dfont not found at " + out + "\n", err);
}

}  // namespace
