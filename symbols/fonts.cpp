// The shared fonts of all chart-side text, and the text lock.
#include "symbols/fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

const font_conf_st confFonts[FONTS_COUNT] = {
    {0, "Arial", "Arial.ttf", 0, 0, 16},
    {1, "Arial", "Arial.ttf", 0, 0, 18},
    {2, "Arial Italic", "ArialItalic.ttf", 0, 1, 10},
    {3, "Tahoma", "Tahoma.ttf", 0, 0, 12},
    {4, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {5, "Helvetica", "Helvetica.dfont", 2, 0, 10},
    {6, "Helvetica", "Helvetica.dfont", 2, 0, 11},
    {7, "Arial Italic", "ArialItalic.ttf", 0, 1, 12},
    {8, "Arial", "Arial.ttf", 0, 0, 12},
    {9, "Tahoma", "Tahoma.ttf", 0, 0, 13},
    {10, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 0, 13},
    {11, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {12, "Arial Italic", "ArialItalic.ttf", 0, 1, 12},
    {13, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 12},
    {14, "Arial", "Arial.ttf", 0, 0, 10},
    {15, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 10},
    {16, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 12},
    {17, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {18, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 10},
};

cairo_scaled_font_t **Fonts;
pthread_mutex_t text_lock;

// cairo may keep a font face (and so its FreeType face) alive in its font cache after the
// scaled font is destroyed, so cairo closes each FreeType face itself when it lets go of
// it. The library must outlive its faces: it is counted, one count for the font table and
// one per face, and closed when the last count goes.
struct ft_lib_ref_st {
  FT_Library lib;
  int refs;  // changed only with atomic builtins
};

static FT_Library ft_library;
static ft_lib_ref_st *ft_library_ref;
static FT_Face *ft_face_arr;
static int text_lock_made;

static const cairo_user_data_key_t ft_face_key = {0};

static void ft_lib_unref(ft_lib_ref_st *ref) {
  if (__atomic_sub_fetch(&ref->refs, 1, __ATOMIC_ACQ_REL) == 0) {
    FT_Done_FreeType(ref->lib);
    free(ref);
  }
}

// Destroy callback of a cairo font face: closes its FreeType face.
static void ft_face_release(void *data) {
  FT_Face face = (FT_Face)data;
  ft_lib_ref_st *ref = (ft_lib_ref_st *)face->generic.data;
  FT_Done_Face(face);
  ft_lib_unref(ref);
}

// Opens row i into Fonts[i]. Returns 0, RC_BAD_ARGUMENT when the file gives no usable face, RC_NO_MEMORY when
// memory for a cairo object cannot be had.
static int fonts_open_row(int i, const char *path, const cairo_font_options_t *options) {
  const font_conf_st *row = &confFonts[i];
  FT_Face face = nullptr;
  if (FT_New_Face(ft_library, path, row->face, &face) != 0) {
    fprintf(stderr, "Font %s not found\n", row->file);
    return RC_BAD_ARGUMENT;
  }
  cairo_font_face_t *cface = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cface) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cface);
    FT_Done_Face(face);
    return RC_NO_MEMORY;
  }
  face->generic.data = ft_library_ref;
  __atomic_add_fetch(&ft_library_ref->refs, 1, __ATOMIC_ACQ_REL);
  if (cairo_font_face_set_user_data(cface, &ft_face_key, face, ft_face_release) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cface);
    ft_face_release(face);
    return RC_NO_MEMORY;
  }
  cairo_matrix_t font_matrix, ctm;
  cairo_matrix_init_scale(&font_matrix, row->px, row->px);
  cairo_matrix_init_identity(&ctm);
  cairo_scaled_font_t *font = cairo_scaled_font_create(cface, &font_matrix, &ctm, options);
  cairo_font_face_destroy(cface);  // the scaled font keeps its own reference
  cairo_status_t status = cairo_scaled_font_status(font);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(font);
    if (status == CAIRO_STATUS_NO_MEMORY) return RC_NO_MEMORY;
    // FreeType opened the file but cairo cannot size it: an unusable font file.
    fprintf(stderr, "Font %s not found\n", row->file);
    return RC_BAD_ARGUMENT;
  }
  Fonts[i] = font;
  ft_face_arr[i] = face;
  return 0;
}

int FontsInit(const char *folder) {
  if (!folder) return RC_BAD_ARGUMENT;
  size_t size = strlen(folder) + 128;
  char *path = (char *)malloc(size);
  Fonts = (cairo_scaled_font_t **)calloc(FONTS_COUNT, sizeof(*Fonts));
  ft_face_arr = (FT_Face *)calloc(FONTS_COUNT, sizeof(*ft_face_arr));
  if (!path || !Fonts || !ft_face_arr) {
    free(path);
    return RC_NO_MEMORY;
  }
  ft_library_ref = (ft_lib_ref_st *)calloc(1, sizeof(*ft_library_ref));
  if (!ft_library_ref || FT_Init_FreeType(&ft_library) != 0) {
    free(ft_library_ref);
    ft_library_ref = nullptr;
    ft_library = nullptr;
    free(path);
    return RC_NO_MEMORY;
  }
  ft_library_ref->lib = ft_library;
  ft_library_ref->refs = 1;
  cairo_font_options_t *options = cairo_font_options_create();
  int rc = 0;
  if (cairo_font_options_status(options) != CAIRO_STATUS_SUCCESS) rc = RC_NO_MEMORY;
  for (int i = 0; rc == 0 && i < FONTS_COUNT; i++) {
    snprintf(path, size, "%s/fonts/%s", folder, confFonts[i].file);
    rc = fonts_open_row(i, path, options);
  }
  if (rc == 0) {
    if (pthread_mutex_init(&text_lock, nullptr) == 0)
      text_lock_made = 1;
    else
      rc = RC_NO_MEMORY;
  }
  cairo_font_options_destroy(options);
  free(path);
  return rc;
}

int FontsFree(void) {
  if (Fonts) {
    for (int i = 0; i < FONTS_COUNT; i++) {
      // Destroying the scaled font lets cairo close the face behind it (ft_face_release).
      if (Fonts[i]) cairo_scaled_font_destroy(Fonts[i]);
    }
  }
  free(Fonts);
  Fonts = nullptr;
  free(ft_face_arr);
  ft_face_arr = nullptr;
  if (ft_library_ref) ft_lib_unref(ft_library_ref);
  ft_library_ref = nullptr;
  ft_library = nullptr;
  if (text_lock_made) pthread_mutex_destroy(&text_lock);
  text_lock_made = 0;
  return 0;
}
