// Tests of JPEG and PNG decoding into image surfaces and of picture headers, against ImageMagick.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charts/bsb.h"
#include "charts/picture.h"
#include "support/testutil.h"

namespace {

// Pictures made once by ImageMagick from one synthetic RGB source.
class Picture : public testing::Test {
 protected:
  // Runs once for the whole suite: the raw sources must be written before the convert jobs that
  // read them. Tests then share the directory, so a test that writes its own file there has to
  // pick a name no fixture uses.
  static void SetUpTestSuite() {
    dir_ = new nvtest::TempDir();
    ASSERT_TRUE(nvtest::HaveProgram("convert"));
    MakeSource("src", 37, 23, false);
    MakeSource("big", 203, 151, false);
    MakeSource("alpha", 37, 23, true);
    // Each pair holds the convert arguments and the output. Raw rgb files carry no header, so
    // -size and -depth have to describe them. A prefix such as png24: selects the encoder and is
    // not part of the file name, which is why tests open plain rgb.png.
    const char *jobs[][2] = {
        {"-size 37x23 -depth 8 rgb:src.rgb -quality 90", "color.jpg"},
        {"-size 37x23 -depth 8 rgb:src.rgb -interlace JPEG", "prog.jpg"},
        {"-size 37x23 -depth 8 rgb:src.rgb -set comment hello", "comment.jpg"},
        {"-size 37x23 -depth 8 rgb:src.rgb -type Grayscale", "gray.jpg"},
        {"-size 37x23 -depth 8 rgb:src.rgb -colorspace CMYK", "cmyk.jpg"},
        {"-size 203x151 -depth 8 rgb:big.rgb -quality 75 -sampling-factor 2x2", "big.jpg"},
        {"-size 203x151 -depth 8 rgb:big.rgb -quality 80 -interlace JPEG", "bigprog.jpg"},
        {"-size 37x23 -depth 8 rgb:src.rgb", "png24:rgb.png"},
        {"-size 37x23 -depth 8 rgb:src.rgb -type Grayscale", "gray.png"},
        {"-size 37x23 -depth 8 rgb:src.rgb", "png8:pal.png"},
        {"-size 37x23 -depth 8 rgba:alpha.rgba", "png32:rgba.png"},
        {"-size 203x151 -depth 8 rgb:big.rgb", "png24:big.png"},
        {"-size 37x23 -depth 8 rgb:src.rgb", "gif:x.gif"},
    };
    for (const auto &j : jobs) {
      // The cd lets the jobs name src.rgb and the outputs without a path. Only the output is
      // quoted: j[0] must stay unquoted so that the shell splits it into separate arguments.
      std::string out = j[1];
      std::string cmd = "cd " + nvtest::ShellQuote(dir_->path()) + " && convert " + j[0] + " " +
                        nvtest::ShellQuote(out);
      ASSERT_EQ(nvtest::RunCommand(cmd), 0) << cmd;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A source picture of ramps and a pattern; with alpha, alpha is 0 or 255 by checkerboard.
  static void MakeSource(const std::string &name, int w, int h, bool alpha) {
    // Samples are appended row by row without padding, so 37 x 23 gives 2553 bytes as rgb and 3404
    // as rgba, just what the -size options of the jobs promise.
    std::string b;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // The ramps reach exactly 0 at the first and 255 at the last column or row. They divide by
        // w - 1 and h - 1, so both sizes must be at least 2.
        b += (char)(x * 255 / (w - 1));
        b += (char)(y * 255 / (h - 1));
        b += (char)((x * y * 7 + x * 13) % 256);
        // Squares of 3 x 3 pixels alternate: at (0, 0) the sum is 0 and alpha is 0, at (3, 0) it
        // is 1 and alpha is 255.
        if (alpha) b += (char)(((x / 3 + y / 3) % 2) ? 255 : 0);
      }
    }
    ASSERT_TRUE(nvtest::WriteFile(dir_->file(name + (alpha ? ".rgba" : ".rgb")), b));
  }

  static std::string Path(const std::string &name) { return dir_->file(name); }
  // The check is a non-fatal EXPECT because gtest's ASSERT macros need a function returning void;
  // after a failed read the caller goes on with whatever the string holds.
  static std::string Bytes(const std::string &name) {
    std::string b;
    EXPECT_TRUE(nvtest::ReadFile(Path(name), &b)) << name;
    return b;
  }
  // ImageMagick's decoding as 8-bit rgb or rgba bytes.
  static std::string Peer(const std::string &name, const char *layout) {
    // The layout doubles as ImageMagick's format prefix: "rgb" becomes rgb:-, raw samples on
    // standard output, which RunCommand collects into the string.
    std::string out;
    EXPECT_EQ(nvtest::RunCommand("convert " + nvtest::ShellQuote(Path(name)) + " -depth 8 " +
                                     layout + ":-",
                                 &out),
              0);
    return out;
  }

  // Valid only between SetUpTestSuite and TearDownTestSuite. Path, Bytes and Peer all go through
  // it.
  static nvtest::TempDir *dir_;
};
nvtest::TempDir *Picture::dir_ = nullptr;

// unique_ptr calls this only for a non-null pointer, so a decoder's null result can be held in a
// Surface and tested like any other.
struct SurfaceDel {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDel>;

// Works for 32-bit formats only and does not check x and y. Rows are found by cairo's stride, in
// bytes, which need not equal 4 * width. The result is a native-endian word: alpha in the top
// byte, then red, green and blue.
uint32_t PixelAt(cairo_surface_t *s, int x, int y) {
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + (size_t)y * cairo_image_surface_get_stride(s) + 4 * x);
}

// Largest channel difference between a surface and peer rgb bytes; alpha must be 255.
int MaxDiffRgb(cairo_surface_t *s, const std::string &rgb) {
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  EXPECT_EQ(rgb.size(), (size_t)w * h * 3);
  // 999 is larger than any channel difference can be, so a size mismatch fails every tolerance,
  // and the loop below never reads past the peer bytes.
  if (rgb.size() != (size_t)w * h * 3) return 999;
  int worst = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint32_t p = PixelAt(s, x, y);
      const unsigned char *q = (const unsigned char *)rgb.data() + ((size_t)y * w + x) * 3;
      // In RGB24 the top byte is unused and may hold anything, so alpha is checked for ARGB32
      // only.
      if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) {
        EXPECT_EQ(p >> 24, 255u);
      }
      worst = std::max(worst, abs((int)((p >> 16) & 0xff) - q[0]));
      worst = std::max(worst, abs((int)((p >> 8) & 0xff) - q[1]));
      worst = std::max(worst, abs((int)(p & 0xff) - q[2]));
    }
  }
  return worst;
}

// The string is taken by value, so the caller's copy stays intact. Bytes are overwritten, not
// inserted: the length is kept, and at plus the number of bytes must fit in the string.
std::string Patched(std::string b, size_t at, std::initializer_list<int> bytes) {
  for (int v : bytes) b[at++] = (char)v;
  return b;
}

// Offset of the first occurrence of a two-byte marker.
size_t FindMarker(const std::string &b, int second) {
  // The search starts behind the two-byte start marker. It is a plain byte scan that does not
  // follow segment lengths. The casts matter because a signed char would hold 0xFF as -1 and never
  // match.
  for (size_t i = 2; i + 1 < b.size(); i++)
    if ((unsigned char)b[i] == 0xFF && (unsigned char)b[i + 1] == second) return i;
  return std::string::npos;
}

TEST_F(Picture, JpegDecodesLikeImageMagick) {
  for (const char *name : {"color.jpg", "prog.jpg", "comment.jpg", "big.jpg", "bigprog.jpg"}) {
    SCOPED_TRACE(name);
    std::string peer = Peer(name, "rgb");
    Surface file(cairo_image_surface_create_from_jpeg(Path(name).c_str()));
    ASSERT_TRUE(file);
    ASSERT_EQ(cairo_surface_status(file.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_format(file.get()), CAIRO_FORMAT_ARGB32);
    // JPEG decoders may round the inverse transform and colour conversion differently, so up to 2
    // levels per channel are accepted here, where the lossless PNG test demands 0.
    EXPECT_LE(MaxDiffRgb(file.get(), peer), 2);

    std::string bytes = Bytes(name);
    // Decoding from memory must give the very pixels of the file route. The sizes are asserted
    // first, since the pixel loop indexes both surfaces with one width and height.
    Surface mem(cairo_image_surface_create_from_jpeg_data(bytes.data(), (long)bytes.size()));
    ASSERT_TRUE(mem);
    ASSERT_EQ(cairo_image_surface_get_width(mem.get()), cairo_image_surface_get_width(file.get()));
    ASSERT_EQ(cairo_image_surface_get_height(mem.get()),
              cairo_image_surface_get_height(file.get()));
    int w = cairo_image_surface_get_width(mem.get()), h = cairo_image_surface_get_height(mem.get());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) ASSERT_EQ(PixelAt(mem.get(), x, y), PixelAt(file.get(), x, y));
  }
}

TEST_F(Picture, JpegOtherThanColourIsRefused) {
  // One-component and four-component pictures. The refusal belongs to the decoder alone:
  // HeaderSizesAndKinds expects misc_imgstat to report the size of the same cmyk.jpg.
  for (const char *name : {"gray.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg(Path(name).c_str()), nullptr);
    std::string b = Bytes(name);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(b.data(), (long)b.size()), nullptr);
  }
}

TEST_F(Picture, JpegArgumentRules) {
  std::string b = Bytes("color.jpg");
  std::string path = Path("color.jpg");
  // Path and data are each valid here, but giving both is refused: exactly one source must be
  // named.
  EXPECT_EQ(cairo_image_surface_create_from_jpeg_int(path.c_str(), b.data(), (long)b.size()),
            nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg_int(nullptr, nullptr, 10), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg_int(nullptr, b.data(), 0), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(b.data(), -5), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(nullptr, 10), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg(nullptr), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_jpeg(Path("missing.jpg").c_str()), nullptr);
  // The control for the refusals above: the same bytes and length decode once the path is null, so
  // it was the arguments that were turned down and not the picture.
  Surface ok(cairo_image_surface_create_from_jpeg_int(nullptr, b.data(), (long)b.size()));
  EXPECT_TRUE(ok);
}

TEST_F(Picture, PngDataDecodesLikeImageMagick) {
  for (const char *name : {"rgb.png", "gray.png", "pal.png", "big.png"}) {
    SCOPED_TRACE(name);
    std::string b = Bytes(name);
    Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)b.size()));
    ASSERT_TRUE(s);
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(MaxDiffRgb(s.get(), Peer(name, "rgb")), 0);
  }
  // With alpha, cairo keeps colours premultiplied: round(c * a / 255).
  std::string b = Bytes("rgba.png");
  Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)b.size()));
  ASSERT_TRUE(s);
  ASSERT_EQ(cairo_image_surface_get_format(s.get()), CAIRO_FORMAT_ARGB32);
  std::string rgba = Peer("rgba.png", "rgba");
  ASSERT_EQ(rgba.size(), 37u * 23u * 4u);
  int transparent = 0;
  for (int y = 0; y < 23; y++) {
    for (int x = 0; x < 37; x++) {
      const unsigned char *q = (const unsigned char *)rgba.data() + ((size_t)y * 37 + x) * 4;
      uint32_t p = PixelAt(s.get(), x, y);
      int a = q[3];
      // Counts the clear pixels so that the check after the loop proves the picture really
      // exercised alpha 0.
      transparent += a == 0;
      ASSERT_EQ(p >> 24, (uint32_t)a);
      // Adding 127 before the integer division rounds to nearest. With a = 255 and c = 200 this is
      // 51127 / 255 = 200, the colour unchanged; with a = 0 it is 127 / 255 = 0.
      ASSERT_EQ((p >> 16) & 0xff, (uint32_t)((q[0] * a + 127) / 255));
      ASSERT_EQ((p >> 8) & 0xff, (uint32_t)((q[1] * a + 127) / 255));
      ASSERT_EQ(p & 0xff, (uint32_t)((q[2] * a + 127) / 255));
    }
  }
  EXPECT_GT(transparent, 0);
}

TEST_F(Picture, PngDataRefusals) {
  std::string b = Bytes("rgb.png");
  // Bad arguments give null, whereas damaged bytes give a surface in an error state, as
  // HostileTruncatedOrDamagedPng expects. A caller has to test for both.
  EXPECT_EQ(cairo_image_surface_create_from_png_data(nullptr, 100), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_png_data(b.data(), 0), nullptr);
  EXPECT_EQ(cairo_image_surface_create_from_png_data(b.data(), -1), nullptr);
}

// Written pictures as ImageMagick reads them: opaque ones as RGB without alpha and the same
// colours; translucent ones as RGBA with the colours taken back from cairo's premultiplied form.
TEST_F(Picture, PngWrittenAsImageMagickReadsIt) {
  // PictureWritePng leaves the stream open, so the caller closes it. That has to happen before
  // ImageMagick reads the file, because buffered bytes may reach the disk only at fclose.
  auto write = [](cairo_surface_t *s, const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    int rc = PictureWritePng(s, f);
    EXPECT_EQ(0, fclose(f));
    return rc;
  };
  for (const char *name : {"rgb.png", "big.png"}) {
    SCOPED_TRACE(name);
    std::string b = Bytes(name);
    Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)b.size()));
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    const std::string out = std::string("written-") + name;
    ASSERT_EQ(0, write(s.get(), Path(out)));
    std::string kind;
    nvtest::RunCommand("identify -format %[channels] " + nvtest::ShellQuote(Path(out)), &kind);
    EXPECT_EQ("srgb", kind.substr(0, 4)) << kind;
    EXPECT_EQ(Peer(out, "rgb"), Peer(name, "rgb"));
  }
  std::string b = Bytes("rgba.png");
  Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)b.size()));
  ASSERT_EQ(cairo_image_surface_get_format(s.get()), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(0, write(s.get(), Path("written-rgba.png")));
  const std::string back = Peer("written-rgba.png", "rgba"), orig = Peer("rgba.png", "rgba");
  ASSERT_EQ(orig.size(), back.size());
  for (size_t i = 0; i < orig.size(); i += 4) {
    const unsigned char *o = (const unsigned char *)orig.data() + i, *w = (const unsigned char *)back.data() + i;
    ASSERT_EQ(o[3], w[3]) << i / 4;
    // Premultiplying by alpha 0 wipes the colour, so there is nothing left to compare.
    if (o[3] == 0) continue;
    // Premultiplied 8-bit colours keep about 255 / a steps of each colour.
    const int tol = (255 + o[3] - 1) / o[3];
    for (int c = 0; c < 3; c++) ASSERT_LE(abs((int)o[c] - (int)w[c]), tol) << i / 4 << " " << c;
  }
  // Refusals and a failed write.
  EXPECT_EQ(-1, PictureWritePng(nullptr, stdout));
  EXPECT_EQ(-1, PictureWritePng(s.get(), nullptr));
  // An alpha-only image and a surface that is no image at all are both refused with -1, the code
  // also given for a null surface or stream.
  Surface a8(cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4));
  EXPECT_EQ(-1, PictureWritePng(a8.get(), stdout));
  Surface rec(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  EXPECT_EQ(-1, PictureWritePng(rec.get(), stdout));
  FILE *full = fopen("/dev/full", "wb");
  if (full) {
    // On Linux each write to /dev/full fails for lack of space. Without buffering the error shows
    // up inside PictureWritePng; with it, a small picture might fail only at fclose. Where the
    // device cannot be opened the check is skipped.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(-18, PictureWritePng(s.get(), full));
    fclose(full);
  }
}

// Pictures of one pixel up to several waves of strips, on one to four drawing threads: ImageMagick
// reads back exactly the pixels written (opaque, or wholly clear where alpha is 0).
TEST_F(Picture, PngWrittenInStripsReadsBackExactly) {
  struct Case {
    int w, h;
    bool alpha;
  } cases[] = {{1, 1, false}, {3, 7, true}, {1500, 1400, false}, {700, 1300, true}};
  // The fixed seed makes every run draw the same noise, though each thread count gets different
  // pictures because the generator runs on.
  std::mt19937 rng(77);
  for (int threads : {1, 2, 4}) {
    // The thread count outlives the call, so the test hands back 0 after the loops.
    BSBSetDrawThreads(threads);
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.alpha ? " rgba" : " rgb") << ", " << threads);
      Surface s(cairo_image_surface_create(c.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, c.w, c.h));
      ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
      unsigned char *d = cairo_image_surface_get_data(s.get());
      const int stride = cairo_image_surface_get_stride(s.get());
      std::string want;
      // Rows 0 to 49 are noise, rows 50 to 99 repeat every 97 pixels, and so on. The two smallest
      // cases therefore hold noise only.
      for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
          // Bands of repeats (matches reaching back across strips) and bands of noise.
          uint32_t rgb = (y / 50) % 2 ? (uint32_t)(x % 97) * 0x010203u : rng() & 0xffffffu;
          const bool clear = c.alpha && (x + y) % 5 == 0;
          // Cairo's premultiplied form has no colour where alpha is 0, so the pixel and the
          // expected bytes are both cleared.
          if (clear) rgb = 0;
          *(uint32_t *)(d + (size_t)y * stride + 4 * x) = (clear ? 0 : 0xff000000u) | rgb;
          want += (char)(rgb >> 16), want += (char)(rgb >> 8), want += (char)rgb;
          if (c.alpha) want += (char)(clear ? 0 : 255);
        }
      // Cairo must be told that pixels were changed behind its back before the surface is used
      // again.
      cairo_surface_mark_dirty(s.get());
      const std::string out = "strips.png";
      FILE *f = fopen(Path(out).c_str(), "wb");
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(0, PictureWritePng(s.get(), f));
      ASSERT_EQ(0, fclose(f));
      const std::string got = Peer(out, c.alpha ? "rgba" : "rgb");
      ASSERT_EQ(want.size(), got.size());
      // Compared as a bool, so that a mismatch does not print both strings, up to 6300000 bytes
      // each for 1500 x 1400 rgb.
      EXPECT_TRUE(want == got);
    }
  }
  BSBSetDrawThreads(0);
}

TEST_F(Picture, HeaderSizesAndKinds) {
  // The fixtures are what the cases claim: an application segment first, a progressive frame.
  std::string color = Bytes("color.jpg"), prog = Bytes("prog.jpg");
  // Bytes 0 and 1 are the start marker and 2 and 3 the next one, so 0xE0 here means an application
  // segment. Below, 0xC2 marks a progressive frame and 0xC0 a baseline one.
  ASSERT_EQ((unsigned char)color[3], 0xE0);
  ASSERT_NE(FindMarker(prog, 0xC2), std::string::npos);
  ASSERT_EQ(FindMarker(prog, 0xC0), std::string::npos);
  ASSERT_TRUE(nvtest::WriteFile(Path("one.bin"), std::string("\xff", 1)));
  ASSERT_TRUE(nvtest::WriteFile(Path("empty.bin"), ""));
  // A PNG keeps its width in bytes 16 to 19 and its height in 20 to 23, so a cut at 20 leaves the
  // width and loses the height.
  ASSERT_TRUE(nvtest::WriteFile(Path("short.png"), Bytes("rgb.png").substr(0, 20)));
  ASSERT_TRUE(nvtest::WriteFile(Path("soi.jpg"), std::string("\xff\xd8", 2)));
  // The codes expected of misc_imgstat: -12 for content of no known kind, -17 for a file too short
  // or with a damaged header, -18 for one that cannot be opened. Kind is 2 for JPEG and 1 for PNG.
  const struct {
    const char *name;
    int rc, w, h, kind;
  } cases[] = {
      {"color.jpg", 0, 37, 23, 2}, {"prog.jpg", 0, 37, 23, 2},     {"comment.jpg", 0, 37, 23, 2},
      {"cmyk.jpg", 0, 37, 23, 2},  {"big.jpg", 0, 203, 151, 2},    {"bigprog.jpg", 0, 203, 151, 2},
      {"rgb.png", 0, 37, 23, 1},   {"pal.png", 0, 37, 23, 1},      {"big.png", 0, 203, 151, 1},
      {"x.gif", -12, 0, 0, 0},     {"src.rgb", -12, 0, 0, 0},      {"one.bin", -17, 0, 0, 0},
      {"empty.bin", -17, 0, 0, 0}, {"short.png", -17, 0, 0, 0},    {"soi.jpg", -17, 0, 0, 0},
      {"missing.png", -18, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    img_stat_st st;
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(misc_imgstat(Path(c.name).c_str(), &st), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(st.width, c.w);
    EXPECT_EQ(st.height, c.h);
    EXPECT_EQ(st.kind, c.kind);
  }
  img_stat_st st;
  EXPECT_EQ(misc_imgstat(nullptr, &st), -1);
  EXPECT_EQ(misc_imgstat(Path("color.jpg").c_str(), nullptr), -1);
}

// Damaged headers: none may loop, read out of bounds or report a size that is not there.
TEST_F(Picture, HostileHeaders) {
  std::string jpg = Bytes("color.jpg"), png = Bytes("rgb.png");
  // Offsets from here: the marker takes 2 bytes, the segment length 2 and the precision 1, so the
  // height lies at sof + 5 and the width at sof + 7.
  size_t sof = FindMarker(jpg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // A segment in front of the frame: marker 0xFFCC (arithmetic conditioning) is no frame header.
  std::string dac = jpg.substr(0, 2) + std::string("\xff\xcc\x00\x04\x00\x10", 6) + jpg.substr(2);
  // JPEG offset 4 is the first segment's length, which counts its own two bytes and so cannot be 0
  // or 1. In the PNG, 8 signature bytes, 4 of length, 4 of type and 13 of data end at 29: a file
  // of 28 bytes lacks one, while 29 suffice without the checksum.
  const struct {
    const char *label;
    std::string bytes;
    int rc;
  } cases[] = {
      {"segment length 0", Patched(jpg, 4, {0x00, 0x00}), -17},
      {"segment length 1", Patched(jpg, 4, {0x00, 0x01}), -17},
      {"marker below 0xFF00", Patched(jpg, 2, {0x12, 0x34}), -17},
      {"zero height", Patched(jpg, sof + 5, {0x00, 0x00}), -17},
      {"zero width", Patched(jpg, sof + 7, {0x00, 0x00}), -17},
      {"frame header cut", jpg.substr(0, sof + 7), -17},
      {"segment past the end", Patched(jpg.substr(0, 40), 4, {0xff, 0xf0}), -17},
      {"png zero width", Patched(png, 16, {0, 0, 0, 0}), -17},
      {"png zero height", Patched(png, 20, {0, 0, 0, 0}), -17},
      {"png width beyond 31 bits", Patched(png, 16, {0x80, 0, 0, 1}), -17},
      {"png no IHDR", Patched(png, 12, {'I', 'D', 'A', 'T'}), -17},
      {"png bad signature", Patched(png, 4, {0x0A, 0x0D}), -17},
      {"png of 28 bytes", png.substr(0, 28), -17},
      {"png of 29 bytes", png.substr(0, 29), 0},
      {"conditioning before frame", dac, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(nvtest::WriteFile(Path("hostile.bin"), c.bytes));
    img_stat_st st;
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(misc_imgstat(Path("hostile.bin").c_str(), &st), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(st.width, 37);
      EXPECT_EQ(st.height, 23);
    }
  }
  Surface s(cairo_image_surface_create_from_jpeg_data(dac.data(), (long)dac.size()));
  EXPECT_TRUE(s);  // the decoder accepts the same file
}

// Every cut of a JPEG before its last data gives null, from memory and from a file; no partly
// grey picture is passed off as decoded.
TEST_F(Picture, HostileTruncatedJpeg) {
  for (const char *name : {"big.jpg", "bigprog.jpg"}) {
    SCOPED_TRACE(name);
    std::string b = Bytes(name);
    // Shows that the uncut picture decodes, so the nulls below are due to the cut.
    Surface whole(cairo_image_surface_create_from_jpeg_data(b.data(), (long)b.size()));
    ASSERT_TRUE(whole);
    // Cuts run 1, 14, 27, 40 and so on, and stop 16 bytes or more before the end, where a cut
    // might still leave all the picture data in place.
    for (size_t cut = 1; cut + 16 < b.size(); cut += 13) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(b.data(), (long)cut), nullptr);
      // Holds for one cut in five, first at 40, which limits the number of files written.
      if (cut % 5 == 0) {
        ASSERT_TRUE(nvtest::WriteFile(Path("cut.jpg"), b.substr(0, cut)));
        EXPECT_EQ(cairo_image_surface_create_from_jpeg(Path("cut.jpg").c_str()), nullptr);
      }
    }
  }
}

TEST_F(Picture, HostileCorruptJpeg) {
  std::string b = Bytes("big.jpg");
  size_t sos = FindMarker(b, 0xDA);
  size_t sof = FindMarker(b, 0xC0);
  ASSERT_NE(sos, std::string::npos);
  ASSERT_NE(sof, std::string::npos);
  std::string mid = b;
  // The scan header of a three-component picture is 14 bytes with its marker, so 200 bytes further
  // on the damage falls into compressed data and leaves the headers whole.
  for (size_t i = sos + 200; i < sos + 260; i++) mid[i] = (char)(i * 37);
  // At sof + 9 stands the component count and at sof + 11 the first component's sampling factors.
  // The width bytes 0x9c40 are 40000, above the 32767 pixels a cairo image surface allows.
  const struct {
    const char *label;
    std::string bytes;
  } cases[] = {
      {"garbage after SOI", std::string("\xff\xd8", 2) + std::string(500, '\x5a')},
      {"no components", Patched(b, sof + 9, {0})},
      {"bad sampling", Patched(b, sof + 11, {0x00})},
      {"damaged scan data", mid},
      {"stray marker in scan", Patched(b, sos + 300, {0xff, 0xd3})},
      {"too wide for a surface", Patched(b, sof + 7, {0x9c, 0x40})},  // 40000 pixels
      {"zero height", Patched(b, sof + 5, {0, 0})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(c.bytes.data(), (long)c.bytes.size()),
              nullptr);
    ASSERT_TRUE(nvtest::WriteFile(Path("bad.jpg"), c.bytes));
    EXPECT_EQ(cairo_image_surface_create_from_jpeg(Path("bad.jpg").c_str()), nullptr);
  }
}

// Peak resident memory of a child process that decodes the bytes, in megabytes; -1 when the
// child could not report it or the decoder returned a picture.
long PeakMegabytesDecoding(const std::string &bytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Decoding in a child keeps its memory use out of the test process, and a crash there shows up
  // as a missing report.
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    cairo_surface_t *s = cairo_image_surface_create_from_jpeg_data(bytes.data(), (long)bytes.size());
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a peak that never falls, so the difference is what decoding added to it. Linux
    // gives it in kilobytes, hence the division.
    long mb = s ? -1 : (after.ru_maxrss - before.ru_maxrss) / 1024;
    ssize_t n = write(fds[1], &mb, sizeof mb);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(n == (ssize_t)sizeof mb ? 0 : 1);
  }
  // The parent must drop its own write end: otherwise read would wait forever if the child died
  // without writing.
  close(fds[1]);
  long mb = -1;
  if (pid < 0 || read(fds[0], &mb, sizeof mb) != (ssize_t)sizeof mb) mb = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return mb;
}

// A small progressive JPEG declaring a huge size is refused from its header: decompression,
// which would buffer every coefficient of the declared size, never starts.
TEST_F(Picture, HostileHugeDeclaredJpegIsRefusedBeforeDecoding) {
  std::string b = Bytes("bigprog.jpg");
  size_t sof = FindMarker(b, 0xC2);
  ASSERT_NE(sof, std::string::npos);
  // The first size would need 16393 * 32775 * 4 = 2149122300 bytes, more than a signed 32-bit
  // number holds. In the other two neither side exceeds 32767, so the area has to be what rules
  // them out.
  const struct {
    int w, h;
  } sizes[] = {{16393, 32775}, {16000, 16000}, {32767, 4200}};
  for (const auto &z : sizes) {
    SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h));
    // JPEG stores sizes high byte first: 16000 becomes 62 and 128. The height comes before the
    // width.
    std::string huge = Patched(b, sof + 5, {z.h >> 8, z.h & 255, z.w >> 8, z.w & 255});
    huge.resize(huge.size() / 2);  // a few hundred bytes of scans, as in a hostile file
    long mb = PeakMegabytesDecoding(huge);
    // Rejects the -1 that stands for a failed measurement or for a picture that was decoded after
    // all.
    EXPECT_GE(mb, 0);
    EXPECT_LT(mb, 64);
  }
}

// Sizes from pictures in memory: the header's, whatever the body holds; damaged headers and
// bytes that are no picture are refused.
TEST_F(Picture, HeaderSizesOfPicturesInMemory) {
  std::string jpg = Bytes("color.jpg"), png = Bytes("rgb.png");
  size_t sof = FindMarker(jpg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  std::string huge = Patched(jpg, sof + 5, {11585 >> 8, 11585 & 255, 11585 >> 8, 11585 & 255});
  // The header reader passes on the declared size as it stands, even 40000 pixels wide, so a
  // caller must apply its own limits before allocating.
  struct Case {
    const char *what;
    std::string bytes;
    int rc, w, h, kind;
  } cases[] = {
      {"jpeg", jpg, 0, 37, 23, IMG_KIND_JPEG},
      {"png", png, 0, 37, 23, IMG_KIND_PNG},
      {"jpeg declaring 11585 x 11585, cut after its header", huge.substr(0, FindMarker(huge, 0xDA) + 20), 0, 11585,
       11585, IMG_KIND_JPEG},
      {"png declaring 40000 x 3", Patched(png, 16, {0, 0, 40000 >> 8, 40000 & 255, 0, 0, 0, 3}), 0, 40000, 3,
       IMG_KIND_PNG},
      {"jpeg cut inside its header", jpg.substr(0, 20), -17, 0, 0, 0},
      {"png cut inside IHDR", png.substr(0, 20), -17, 0, 0, 0},
      {"png of width 0", Patched(png, 16, {0, 0, 0, 0}), -17, 0, 0, 0},
      {"one byte", "\xff", -17, 0, 0, 0},
      {"no picture", "<html>no tile</html>", -12, 0, 0, 0},
  };
  for (const Case &c : cases) {
    img_stat_st st = {0, 0, 0};
    EXPECT_EQ(c.rc, misc_imgstat_data(c.bytes.data(), (long)c.bytes.size(), &st)) << c.what;
    if (c.rc) continue;
    EXPECT_EQ(c.w, st.width) << c.what;
    EXPECT_EQ(c.h, st.height) << c.what;
    EXPECT_EQ(c.kind, st.kind) << c.what;
  }
  img_stat_st st;
  // A missing buffer or result gives -1, apart from the -12 and -17 that describe the bytes
  // themselves.
  EXPECT_EQ(-1, misc_imgstat_data(nullptr, 4, &st));
  EXPECT_EQ(-1, misc_imgstat_data(jpg.data(), 4, nullptr));
}

TEST_F(Picture, HostileTruncatedOrDamagedPng) {
  std::string b = Bytes("big.png");
  for (size_t cut = 1; cut < b.size(); cut += 29) {
    SCOPED_TRACE(cut);
    Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)cut));
    // Unlike the JPEG decoder, this one answers damaged data with a surface that is not null but
    // carries an error status and no pixels.
    ASSERT_TRUE(s);
    EXPECT_NE(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_data(s.get()), nullptr);
  }
  std::string bad = b;
  // XOR with a nonzero value always changes the byte, and CRC-32 detects every change confined to
  // one byte.
  bad[b.size() / 2] ^= 0x55;  // inside the image data: its checksum no longer matches
  Surface s(cairo_image_surface_create_from_png_data(bad.data(), (long)bad.size()));
  ASSERT_TRUE(s);
  EXPECT_NE(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
}

// Random damage to JPEG and PNG bytes: either refused or a surface of the header's size.
TEST_F(Picture, FuzzDamagedPictures) {
  uint32_t seed = 20240601u;
  // A linear congruential generator modulo 2^32 with a fixed seed, so a failing round can be
  // repeated. The shift drops the low bits, which have the shortest periods.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char *name : {"color.jpg", "prog.jpg", "rgb.png"}) {
    std::string orig = Bytes(name);
    bool is_png = orig[0] == '\x89';
    for (int round = 0; round < 400; round++) {
      std::string b = orig;
      int flips = 1 + (int)(next() % 6);
      for (int k = 0; k < flips; k++) b[next() % b.size()] = (char)next();
      // About one round in four is also cut, to a length between 2 and one byte less than the full
      // size, so the buffer is never empty.
      if (next() % 4 == 0) b.resize(2 + next() % (b.size() - 2));
      if (is_png) {
        Surface s(cairo_image_surface_create_from_png_data(b.data(), (long)b.size()));
        ASSERT_TRUE(s);
        if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS) {
          EXPECT_GT(cairo_image_surface_get_width(s.get()), 0);
          EXPECT_GT(cairo_image_surface_get_height(s.get()), 0);
        }
      } else {
        Surface s(cairo_image_surface_create_from_jpeg_data(b.data(), (long)b.size()));
        // Null is a valid answer to damage, but a surface that is returned must be usable: JPEG
        // has no error-state result as PNG does.
        if (s) {
          ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
          EXPECT_NE(cairo_image_surface_get_data(s.get()), nullptr);
        }
      }
      ASSERT_TRUE(nvtest::WriteFile(Path("fuzz.bin"), b));
      img_stat_st st;
      int rc = misc_imgstat(Path("fuzz.bin").c_str(), &st);
      if (rc == 0) {
        EXPECT_GT(st.width, 0);
        EXPECT_GT(st.height, 0);
      } else {
        // Damage to the first bytes can hide the file's kind, giving -12; other header damage
        // gives -17. A -18 would mean the file itself could not be opened.
        EXPECT_TRUE(rc == -12 || rc == -17) << rc;
      }
    }
  }
}

}  // namespace
