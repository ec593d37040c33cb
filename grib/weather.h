// NDFD weather keys ("ugly strings"): parsing, English wording and simple weather codes.
#ifndef NAUTIVA_GRIB_WEATHER_H
#define NAUTIVA_GRIB_WEATHER_H

#include <stdint.h>

#include "grib/griberr.h"

#define NUM_UGLY_WORD 5
#define NUM_UGLY_ATTRIB 5

struct ugly_string_st {
  uint8_t numValid;
  uint8_t wx[NUM_UGLY_WORD];
  uint8_t cover[NUM_UGLY_WORD];
  uint8_t intens[NUM_UGLY_WORD];
  uint8_t vis[NUM_UGLY_WORD];  // 1/32 statute mile, 255 none
  uint8_t attrib[NUM_UGLY_WORD][NUM_UGLY_ATTRIB];
  uint8_t minVis;
  char *english[NUM_UGLY_WORD];
  uint8_t wx_inten[NUM_UGLY_WORD];
  int32_t HazCode[NUM_UGLY_WORD];
  int32_t SimpleCode;
  char *errors;
  int32_t valid_index;  // index in the grid's compacted table, -1 unused
};

// Parses a key (modified and restored) into ugly (freed by the caller first). 0, or GRIB_E_FAIL with
// ugly->errors saying why; the record is filled in either case.
int ParseUglyString(ugly_string_st *ugly, char *wxData, int simpleVer);
// Looks one word up in the table of its field; 0, or GRIB_E_FAIL for a word not in it or a place
// or word out of range.
int UglyLookUp(ugly_string_st *ugly, char *data, uint8_t word, uint8_t place, uint8_t attNum);
// English texts and per-group codes.
void Ugly2English(ugly_string_st *ugly);
int NDFD_WxTable1(const ugly_string_st *ugly);
int NDFD_WxTable2(const ugly_string_st *ugly);
int NDFD_WxTable3(const ugly_string_st *ugly);
int NDFD_WxTable4(const ugly_string_st *ugly);
// Frees the English texts and the errors text.
void FreeUglyString(ugly_string_st *ugly);
void PrintUglyString(const ugly_string_st *ugly);

#endif
