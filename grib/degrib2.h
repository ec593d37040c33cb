// GRIB decoder exchange records, file scanning and inventory, and the one-message reader.
#ifndef NAUTIVA_GRIB_DEGRIB2_H
#define NAUTIVA_GRIB_DEGRIB2_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "grib/griberr.h"
#include "grib/meta.h"

// Largest grid the readers accept, in points.
#define GRIB_MAX_POINTS 50000000u

// One inventory entry: a GRIB1 message, a TDLPACK record or one field of a GRIB2 message.
struct grib_inventory_st {
  int8_t grib_version;  // 1, 2, or -1 for TDLPACK
  int32_t start;        // offset where the search for the message began
  int32_t offset;       // offset of the message's header (start plus stray bytes)
  uint16_t msg_num;     // from 1
  uint16_t subg_num;    // field in a GRIB2 message, from 0
  double ref_time;
  double valid_time;
  char *element;
  char *comment;
  char *unit_name;
  double fore_sec;
  char *level_short;
  char *level_long;
};

// Arrays of the message being read (one per reader, owned by the caller).
struct grib_sections_st {
  int32_t sect_len[8];
  int32_t *sect[8];
  int32_t grid_cap;
  int32_t *grid;
  int32_t *bitmap;
  int32_t local_int_cap;
  int32_t *local_int;
  int32_t local_real_cap;
  float *local_real;
  int32_t packed_cap;
  int32_t *packed;  // the GRIB2 message held, its bytes as read, zero-padded to whole words
  int32_t packed_words;
  uint32_t packed_len;  // bytes of the message held in packed
};

// Frees the five texts of one entry and sets them to null; the caller frees the array.
void GRIB2InventoryFree(grib_inventory_st *inv);
// Sets the initial section array sizes and allocates them. 0, or RC_NO_MEMORY.
int IS_Init(grib_sections_st *is);
// Frees every array; pointers null, lengths 0. Safe to call twice.
void IS_Free(grib_sections_st *is);

// Grows the packed buffer of is to at least words 32-bit words. 0, or RC_NO_MEMORY.
int IS_GrowPacked(grib_sections_st *is, size_t words);

// Finds the next message header from the current position (limit -1: none). On success the file
// stands after the header (8 bytes, 16 for GRIB2), sect0 holds the header bytes as read, *gribLen
// the message length (checked against the bytes left in the file), *buffLen the stray bytes
// before it and *version 1, 2 or -1. *buff is a scratch buffer the caller frees.
// 0, GRIB_E_NO_HEADER (not found, end of file), GRIB_E_HEADER (bad GRIB2 header or TDLP version),
// GRIB_E_HUGE (GRIB2 length over 2^31), GRIB_E_LENGTH (length below the minimum or past the end
// of the file).
int ReadSECT0(FILE *fp, char **buff, uint32_t *buffLen, int32_t limit, uint32_t sect0[4], uint32_t *gribLen,
              int *version);
// Positions fp on message msgNum by its byte offset from the inventory (offset >= 0), or by
// skipping messages from the file's start (offset < 0). 0; GRIB_E_FIND_HEADER (header error);
// GRIB_E_FIND_END (end of file).
// *curMsg gets the message number reached.
int FindGRIBMsg(FILE *fp, int msgNum, int32_t offset, int *curMsg);
// Appends one entry per field of the file fn (null: standard input) to *Inv/*LenInv (grown by
// the call, owned by the caller). numMsg 0 reads all. Returns the number of messages, or one of
// the GRIB_E_OPEN and GRIB_E_INV_ codes (entries found so far stay in the array).
int GRIB2Inventory(const char *filename, grib_inventory_st **Inv, uint32_t *LenInv, int numMsg, int *MsgNum);
// Reads a whole GRIB2 section into *buff (grown, from octet 5 on). *secNum 255 accepts any and
// returns the number. 0, GRIB_E_SECT_SHORT (out of file), GRIB_E_SECT_LABEL (wrong number or a
// length below 5 or past msgEnd, the message's end offset in the file; -1 unchecked).
int GRIB2SectToBuffer(FILE *fp, long msgEnd, uint8_t *secNum, uint32_t *secLen, uint32_t *buffLen, char **buff);
// Skips a GRIB2 section: 0, GRIB_E_SECT_SHORT (out of file), GRIB_E_SECT_LABEL (wrong number or a
// length below 5 or past msgEnd).
int GRIB2SectJump(FILE *fp, long msgEnd, uint8_t *secNum, uint32_t *secLen);
// Seconds since 1970 of the seven date octets; 0, or GRIB_E_FAIL for a value out of range.
int InventoryParseTime(const uint8_t *is, double *AnsTime);
// Prints the inventory as text lines.
void GRIB2InventoryPrint(const grib_inventory_st *Inv, uint32_t LenInv);
// Earliest reference time of the messages of a file (seconds since 1970): 0; GRIB_E_OPEN,
// GRIB_E_INV_EMPTY (no message), GRIB_E_INV_MESSAGE (damaged GRIB2 section 1), GRIB_E_INV_GRIB1,
// GRIB_E_INV_TDLP, with the error text.
// Damage after a good message ends the scan with a warning, as the inventory does.
int GRIB2RefTime(const char *filename, double *refTime);

// Reads the next message from fp (end-of-message flag 1) into meta and *Grib_Data (grown, owned by
// the caller). Unit choice 0 keeps the message's units. 0, or GRIB_E_REC_READ, GRIB_E_REC_SECTIONS,
// GRIB_E_REC_UNPACK, GRIB_E_REC_META with the error text; 1 when the sub-grid cannot be computed.
int ReadGrib2Record(FILE *fp, int8_t f_unit, double **Grib_Data, uint32_t *grib_DataLen, grib_meta_st *meta,
                    grib_sections_st *IS, int subgNum, double majEarth, double minEarth, int simpVer,
                    int simpWWA, int32_t *f_endMsg, const double lwlf[2], const double uprt[2]);

#endif
