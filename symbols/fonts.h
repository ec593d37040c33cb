// The shared fonts of all chart-side text, and the text lock that serialises their use.
#pragma once

#include <cairo.h>
#include <pthread.h>
#include <stdint.h>

#define FONTS_COUNT 19

// One row of the font table; the row index equals the id.
struct font_conf_st {
  int32_t id;
  const char *family;  // descriptive
  const char *file;    // file name in the folder "fonts" of the application folder
  int32_t face;        // face index inside a font collection file
  int32_t flag;        // descriptive: 0 regular, 1 italic, 2 bold
  int32_t px;          // pixel size
};

// The font table, FONTS_COUNT rows.
extern const font_conf_st confFonts[FONTS_COUNT];

// FONTS_COUNT scaled fonts indexed like confFonts (entry i is row i at its pixel size).
// Null until FontsInit. Select one on a context with cairo_set_scaled_font.
extern cairo_scaled_font_t **Fonts;

// Serialises text drawing with the shared fonts: every drawer that can run on a worker
// thread holds it around the calls that measure or show text. Exists only between a
// successful FontsInit and FontsFree.
extern pthread_mutex_t text_lock;

// Opens the FONTS_COUNT fonts from "<folder>/fonts/<file>" and creates text_lock.
// Returns 0; RC_BAD_ARGUMENT for a null folder or a font file (or face index) that cannot be opened,
// after printing "Font <file> not found" on standard error; RC_NO_MEMORY when memory or a cairo
// font object cannot be had. On failure text_lock is not created and the fonts opened so
// far stay in the tables (FontsFree releases them). Not thread-safe; call it once, before
// any text is drawn, and call FontsFree before calling it again.
int FontsInit(const char *folder);

// Releases the fonts, the tables and text_lock (when it was created). Returns 0. Call it
// only after every text drawer has stopped.
int FontsFree(void);
