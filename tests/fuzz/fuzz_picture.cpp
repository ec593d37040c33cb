// Fuzz target: a picture (a map tile, a picture chart, a POI photo) as the program meets it: its
// header read from memory and from a file, then decoded as PNG or JPEG.
#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "charts/picture.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

// Reads the header from memory and from a file holding the same bytes, then tries the PNG decoder
// on memory and the JPEG decoder on both. The decoders run whatever the header readers said, so
// bytes with a refused header still reach them. The header read from memory is kept in mem and
// serves later as the measure for the decoded JPEG size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  img_stat_st mem = {0, 0, 0}, file = {0, 0, 0};
  int rc = misc_imgstat_data(data, (long)size, &mem);
  std::string p = nvfuzz::WriteInput("picture", data, size);
  int frc = misc_imgstat(p.c_str(), &file);
  NVFuzzCheck(rc <= 0 && frc <= 0, "a code, never a count");
  if (rc == 0) NVFuzzCheck(mem.width > 0 && mem.height > 0, "a picture has a size");
  // The header readers have already met the empty input; the decoders are not given it.
  if (size == 0) return 0;
  cairo_surface_t *png = cairo_image_surface_create_from_png_data(data, (long)size);
  if (png) {
    // A PNG surface may come back in an error state; it is then only destroyed, not measured.
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS)
      NVFuzzCheck(cairo_image_surface_get_width(png) > 0, "a decoded picture has pixels");
    cairo_surface_destroy(png);
  }
  // Pass 0 decodes from memory, pass 1 from the file written above.
  for (int from_file = 0; from_file < 2; from_file++) {
    cairo_surface_t *jpeg = from_file ? cairo_image_surface_create_from_jpeg(p.c_str())
                                      : cairo_image_surface_create_from_jpeg_data(data, (long)size);
    if (!jpeg) continue;
    // Stricter than for PNG: a failed JPEG decode must give null, not a surface in an error state.
    NVFuzzCheck(cairo_surface_status(jpeg) == CAIRO_STATUS_SUCCESS, "a JPEG surface is good or none");
    // Sizes are compared only when the header was accepted as JPEG; a 24 by 16 header must then
    // decode to 24 by 16 pixels.
    if (rc == 0 && mem.kind == IMG_KIND_JPEG)
      NVFuzzCheck(cairo_image_surface_get_width(jpeg) == mem.width && cairo_image_surface_get_height(jpeg) == mem.height,
                  "the decoded size is the header's");
    cairo_surface_destroy(jpeg);
  }
  return 0;
}

// Small pictures of many kinds written by ImageMagick.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // Must live until the files are read back at the end, since its folder holds them.
  nvtest::TempDir dir;
  const char *kinds[][2] = {
      {"-type TrueColor", "rgb.png"},          {"-type Palette", "palette.png"},
      {"-type TrueColorAlpha", "rgba.png"},    {"-colorspace Gray -depth 16", "grey16.png"},
      {"-interlace PNG", "interlaced.png"},    {"-quality 80", "baseline.jpg"},
      {"-interlace JPEG", "progressive.jpg"},  {"-colorspace Gray", "grey.jpg"},
      {"-colorspace CMYK", "cmyk.jpg"},        {"-sampling-factor 2x2", "subsampled.jpg"},
  };
  std::vector<std::string> made;
  for (auto &k : kinds) {
    std::string out = dir.file(k[1]);
    // A kind that convert fails to write is left out, so without the tool there are simply no
    // seeds.
    if (nvtest::RunCommand(std::string("convert -size 24x16 gradient:red-blue ") + k[0] + " " + out + " 2>/dev/null") == 0)
      made.push_back(out);
  }
  for (const std::string &f : made) {
    std::string s;
    if (nvtest::ReadFile(f, &s)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
