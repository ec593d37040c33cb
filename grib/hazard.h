// NDFD hazard keys: watches, warnings, advisories and statements with a simple ranking code.
#ifndef NAUTIVA_GRIB_HAZARD_H
#define NAUTIVA_GRIB_HAZARD_H

#include <stdint.h>

#define NUM_HAZARD_WORD 5
#define HAZ_NONE 59

struct hazard_string_st {
  uint8_t numValid;
  uint8_t haz[NUM_HAZARD_WORD];
  uint8_t sig[NUM_HAZARD_WORD];  // 0 watch, 1 statement, 2 advisory, 3 warning, 4 none
  char *english[NUM_HAZARD_WORD];
  int32_t SimpleCode;
  int32_t valid_index;  // index in the grid's compacted table, -1 unused
};

// Parses a key (modified and restored) into haz (freed by the caller first); cannot fail.
void ParseHazardString(hazard_string_st *haz, char *data, int simpleVer);
void Hazard2English(hazard_string_st *haz);
int HazTable1(const hazard_string_st *haz);
// Frees the texts and returns the record to its initial state.
void FreeHazardString(hazard_string_st *haz);
void PrintHazardString(const hazard_string_st *haz);

#endif
