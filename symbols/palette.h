// Chart and instrument palettes: colour tables addressed by colour id, and RGB/HSV conversion.
#pragma once

#include <stdint.h>

// One colour. A list of colours ends with an entry whose id is -1.
struct rgb_st {
  int32_t id;  // colour id; -1 ends a list
  float r;     // 0.0 to 1.0
  float g;
  float b;
  float a;  // opacity, 0.0 transparent to 1.0 opaque
};

// A set of built palettes.
struct palette_set_st {
  rgb_st *palettes[4];  // built palettes; slots beyond count are null
  int32_t count;        // 3 for the chart set, 4 for the instrument set
  uint32_t flags;       // PALETTE_SET_BUILT when built
};

#define PALETTE_SET_BUILT 0x2u

// Number of colour ids in a chart palette (ids 0..110) and in an instrument palette (0..12).
#define PALETTE_CHART_COLOURS 111
#define PALETTE_COM_COLOURS 13

// A colour in the hue/saturation/value model (the third component is the largest of r, g, b).
struct hsl_st {
  float h;  // degrees, 0 to below 360
  float s;  // 0.0 to 1.0
  float v;  // 0.0 to 1.0
};

// Chart palettes: slot 0 day, 1 night, 2 traditional (the chart palette index of the settings).
// Entry k of a built palette has colour id k, so drawing code reads colour k as palettes[i][k].
extern palette_set_st Palettes;
// Instrument palettes: slot 0 day, 1 night, 2 night red, 3 day white.
extern palette_set_st PalettesCOM;

// Built-in colour lists behind the sets, each ended by {-1, -1, -1, -1, 1}. The chart lists
// are stored out of id order; the instrument lists in id order.
extern const rgb_st intPaletteDay[];
extern const rgb_st intPaletteNight[];
extern const rgb_st intPaletteTraditional[];
extern const rgb_st intPaletteCOMDay[];
extern const rgb_st intPaletteCOMNight[];
extern const rgb_st intPaletteCOMNightRed[];
extern const rgb_st intPaletteCOMDayWhite[];

// Builds the three chart palettes into Palettes unless already built. Returns 0; RC_NO_MEMORY when
// memory runs out (nothing stays built).
int PaletteInit(void);
// Frees the chart palettes of a built set and clears it; does nothing on an unbuilt set.
// Returns 0. Free the chart symbol sets first: they point at the palettes.
int PaletteFree(void);
// As PaletteInit for the four instrument palettes into PalettesCOM.
int PaletteCOMInit(void);
// As PaletteFree for PalettesCOM.
int PaletteCOMFree(void);

// Returns a heap copy of a colour list including its terminator; the caller frees it with
// free(). Null for a null list or when memory runs out.
rgb_st *PaletteDup(const rgb_st *list);
// Reorders a colour list in place so that entry i has id i. Returns 0 (also for an empty
// list); RC_BAD_ARGUMENT for a null list; RC_MALFORMED when the ids before the terminator are not each of
// 0..n-1 exactly once (the list is then left as it was); RC_NO_MEMORY when memory runs out.
int PaletteSort(rgb_st *list);

// RGB to HSV in single precision. Returns 0; RC_BAD_ARGUMENT when either pointer is null (nothing written).
int PalRGB2hsl(const rgb_st *in, hsl_st *out);
// HSV to RGB. Writes only r, g and b of out (id and a keep their values). Returns 0; RC_BAD_ARGUMENT
// when either pointer is null.
int PalHSL2rgb(const hsl_st *in, rgb_st *out);
