// Sections record life cycle and the reader of the next message of a weather file.
#include "grib/degrib2.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "grib/clock.h"
#include "grib/degrib1.h"
#include "grib/g2unpack.h"
#include "grib/hazard.h"
#include "grib/metaname.h"
#include "grib/mymapf.h"
#include "grib/myerror.h"
#include "grib/tdlpack.h"
#include "grib/tendian.h"
#include "grib/weather.h"

// Holds one message's working buffers and decodes one field of it per call. ReadGrib2Record reads
// a new message into the packed buffer when *f_endMsg is 1 and otherwise returns to the message
// still held there, so a multi-field message is read from the file once. For GRIB2, FindSectLen
// measures the bytes first, the arrays are grown to fit, one field is unpacked, and its metadata
// is parsed before the grid is converted. GRIB1 and TDLP messages go to their own readers. IS_Init
// must run before the reader, and IS_Free releases what both have allocated.
int IS_Init(grib_sections_st *is) {
  // Starting capacities in int32 elements, not bytes. ReadGrib2Record enlarges sections 0 to 6
  // when a message needs more.
  static const int32_t sizes[8] = {16, 21, 7, 96, 130, 49, 6, 8};
  // Clearing the record first lets the failure path below call IS_Free, since the pointers not yet
  // allocated are null.
  memset(is, 0, sizeof *is);
  for (int i = 0; i < 8; i++) {
    is->sect[i] = (int32_t *)calloc((size_t)sizes[i], sizeof(int32_t));
    if (!is->sect[i]) {
      IS_Free(is);
      return RC_NO_MEMORY;
    }
    is->sect_len[i] = sizes[i];
  }
  return RC_OK;
}

// Pointers go back to null and capacities to zero, so a second call has nothing to free and a
// later growth starts from an empty buffer.
void IS_Free(grib_sections_st *is) {
  for (int i = 0; i < 8; i++) {
    free(is->sect[i]);
    is->sect[i] = nullptr;
    is->sect_len[i] = 0;
  }
  free(is->grid);
  free(is->bitmap);
  free(is->local_int);
  free(is->local_real);
  free(is->packed);
  is->grid = is->bitmap = is->local_int = is->packed = nullptr;
  is->local_real = nullptr;
  is->grid_cap = is->local_int_cap = is->local_real_cap = is->packed_cap = is->packed_words = 0;
  is->packed_len = 0;
}

// Grows the message buffer to at least the given number of 4-byte words and does not shrink it.
// Added words are left uninitialised, and on failure the old buffer and its capacity stay valid.
int IS_GrowPacked(grib_sections_st *is, size_t words) {
  if (words == 0) words = 1;
  if ((size_t)is->packed_cap >= words) return RC_OK;
  // The limit of 536870911 words keeps the byte size within a signed 32-bit value.
  if (words > 0x7FFFFFFF / 4) return RC_NO_MEMORY;
  int32_t *p = (int32_t *)realloc(is->packed, words * 4);
  if (!p) return RC_NO_MEMORY;
  is->packed = p;
  is->packed_cap = (int32_t)words;
  return RC_OK;
}

namespace {

// Largest section lengths (-1: none) and point count over the fields of one message.
struct sect_lens_st {
  int32_t max_len[8];
  uint32_t max_pts;
  int drt_last;   // representation template of the last section 5
  int drt_field;  // that of the field asked for (-1 when the message has fewer fields)
  // Number of complete fields, counted by their section 7.
  int32_t fields;
};

// Measures the sections of the message msg (len bytes); 0, or GRIB_E_REC_SECTIONS with the error
// text.
// full: also check every field's data against what its sections declare (a message read anew).
int FindSectLen(const uint8_t *msg, uint32_t len, int32_t field, bool full, sect_lens_st *out) {
  for (int i = 0; i < 8; i++) out->max_len[i] = -1;
  out->max_len[0] = 16;
  out->max_pts = 0;
  out->drt_last = out->drt_field = -1;
  auto fail = [](const char *fmt, long v) {
    errSprintf(fmt, v);
    return GRIB_E_REC_SECTIONS;
  };
  // 21 bytes are the 16 of section 0 plus the length and number that open section 1. The check
  // also keeps len - 16 below from wrapping.
  if (len < 21) return fail("ERROR: Ran out of data in Section 1\n", 0);
  if (msg[20] != 1) return fail("ERROR: Section 1 labeled as %d\n", msg[20]);
  // The offset is 64 bits wide so that adding a 32-bit section length to it cannot wrap around
  // before it is compared with len.
  uint64_t pos = GRIB_U32(msg + 16);
  if (pos < 21 || pos > len - 16) return fail("ERROR: Ran out of data in Section 1\n", 0);
  out->max_len[1] = (int32_t)pos;
  pos += 16;
  // a section is (length, number); every one must lie inside the message
  auto sect = [&](uint64_t at, uint32_t *sl) -> int {
    // Yields the section number, or -1 if the header or the declared length runs past the message.
    // The minimum length of 5 also guarantees that the walk moves forward.
    if (at + 5 > len) return -1;
    *sl = GRIB_U32(msg + at);
    if (*sl < 5 || *sl > len - at) return -1;
    return msg[at + 4];
  };
  auto note = [&](int n, uint32_t sl) {
    if ((int32_t)sl > out->max_len[n]) out->max_len[n] = (int32_t)sl;
  };
  // Section number at which the next field starts. A field starting at 2 or 3 brings its own grid;
  // one starting at 4 reuses the last grid, so the block for sections 2 and 3 is skipped.
  int expect = 2;
  int32_t sevens = 0;
  for (;;) {
    uint32_t sl = 0;
    int n;
    if (expect == 2 || expect == 3) {
      if (pos + 5 > len) return fail("ERROR: Ran out of data in Section 2 or 3\n", 0);
      n = sect(pos, &sl);
      if (n == 2) {
        note(2, sl);
        pos += sl;
        if (pos + 5 > len) return fail("ERROR: Ran out of data in Section 3\n", 0);
        n = sect(pos, &sl);
      }
      if (n != 3) return fail(n < 0 ? "ERROR: Ran out of data in Section 3\n" : "ERROR: Section 3 labeled as %d\n", n);
      // The point count is read from bytes 6 to 9 of the section, so a shorter section must be
      // refused before that read.
      if (sl < 14) return fail("ERROR: Ran out of data in Section 3\n", 0);
      note(3, sl);
      uint32_t pts = GRIB_U32(msg + pos + 6);
      if (pts > out->max_pts) out->max_pts = pts;
      pos += sl;
    }
    n = sect(pos, &sl);
    if (n < 0) return fail("ERROR: Ran out of data in Section 4\n", 0);
    if (n != 4) return fail("ERROR: Section 4 labeled as %d\n", n);
    note(4, sl);
    if (pos + sl + 5 > len) return fail("ERROR: Ran out of data in Section 5\n", 0);
    pos += sl;
    n = sect(pos, &sl);
    // The template number occupies bytes 9 and 10, hence the minimum length of 11.
    if (n != 5 || sl < 11) return fail(n < 0 || sl < 11 ? "ERROR: Ran out of data in Section 5\n" : "ERROR: Section 5 labeled as %d\n", n);
    note(5, sl);
    out->drt_last = (int)GRIB_U16(msg + pos + 9);
    // sevens counts the fields already finished, so here it is the zero-based index of the current
    // one.
    if (sevens == field) out->drt_field = out->drt_last;
    if (pos + sl + 5 > len) return fail("ERROR: Ran out of data in Section 6\n", 0);
    pos += sl;
    n = sect(pos, &sl);
    if (n != 6) return fail(n < 0 ? "ERROR: Ran out of data in Section 6\n" : "ERROR: Section 6 labeled as %d\n", n);
    note(6, sl);
    if (pos + sl + 5 > len) return fail("ERROR: Ran out of data in Section 7\n", 0);
    pos += sl;
    n = sect(pos, &sl);
    if (n != 7) return fail(n < 0 ? "ERROR: Ran out of data in Section 7\n" : "ERROR: Section 7 labeled as %d\n", n);
    note(7, sl);
    pos += sl;
    sevens++;
    // The end marker is tested before a section header is assumed, because only 4 bytes need to
    // remain for it while a header takes 5.
    if (pos + 4 <= len && memcmp(msg + pos, "7777", 4) == 0) break;
    int next = pos + 5 <= len ? msg[pos + 4] : -1;
    if (next < 2 || next > 7 || (next != 2 && next != 3 && next != 4)) {
      errSprintf("ERROR (FindSectLen): Couldn't find the end of the message\n");
      errSprintf("and it doesn't appear to repeat sections.\n");
      errSprintf("so it is probably an ASCII / binary bug\n");
      errSprintf("Max Sect Lengths: %ld %ld %ld %ld %ld %ld %ld %ld\n", (long)out->max_len[0], (long)out->max_len[1],
                 (long)out->max_len[2], (long)out->max_len[3], (long)out->max_len[4], (long)out->max_len[5],
                 (long)out->max_len[6], (long)out->max_len[7]);
      return GRIB_E_REC_SECTIONS;
    }
    expect = next;
  }
  // Refusing the count here, before the caller sizes its grid and bitmap from max_pts, keeps a
  // damaged header from causing a huge allocation.
  if (out->max_pts > GRIB_MAX_POINTS) {
    errSprintf("ERROR: %ld grid points are more than the %ld this decoder accepts\n", (long)out->max_pts,
               (long)GRIB_MAX_POINTS);
    return GRIB_E_REC_SECTIONS;
  }
  out->fields = sevens;
  const char *why;
  // Runs only for a message just read; later fields of the same held message skip this pass over
  // the data.
  if (full && unpk_g2check(msg, len, &why) != 0) {
    errSprintf("ERROR: %s\n", why);
    return GRIB_E_REC_SECTIONS;
  }
  return 0;
}

// Grows an int32/float array to n words (zero-filled growth). 0 or RC_NO_MEMORY.
int growWords(void **p, int32_t *cap, size_t n, size_t elem) {
  // A request for 0 elements returns here, so realloc is not called with size zero. When realloc
  // fails, the old array and capacity are unchanged.
  if ((size_t)*cap >= n) return RC_OK;
  void *q = realloc(*p, n * elem);
  if (!q) return RC_NO_MEMORY;
  memset((char *)q + (size_t)*cap * elem, 0, (n - (size_t)*cap) * elem);
  *p = q;
  *cap = (int32_t)n;
  return RC_OK;
}

// Section 5 templates that are passed on to the unpacker; ReadGrib2Record rejects the others with
// GRIB_E_REC_META.
bool isPacking(int drt) {
  return drt == 0 || drt == 2 || drt == 3 || drt == 40 || drt == 41 || drt == 50 || drt == 40000 || drt == 40010;
}

}  // namespace

// Decodes field subgNum (zero-based) into meta and *Grib_Data. *f_endMsg is both input and output:
// 1 on entry reads the next message from fp, another value decodes from the held one, and on
// return it tells the caller which of the two comes next. Failures give a GRIB_E_ code, except a
// failed subgrid computation, which returns 1.
int ReadGrib2Record(FILE *fp, int8_t f_unit, double **Grib_Data, uint32_t *grib_DataLen, grib_meta_st *meta,
                    grib_sections_st *IS, int subgNum, double majEarth, double minEarth, int simpVer,
                    int simpWWA, int32_t *f_endMsg, const double lwlf[2], const double uprt[2]) {
  uint32_t gribLen;
  if (*f_endMsg == 1) {
    char *buff = nullptr;
    uint32_t buffLen = 0, sect0[4];
    int version;
    int r = ReadSECT0(fp, &buff, &buffLen, -1, sect0, &gribLen, &version);
    free(buff);
    if (r < 0) {
      preErrSprintf("Inside ReadGrib2Record\n");
      return GRIB_E_REC_READ;
    }
    meta->grib_version = (int8_t)version;
    IS->packed_len = 0;  // no GRIB2 message held until this one is read whole
    if (version == -1) {
      if (ReadTDLPRecord(fp, Grib_Data, grib_DataLen, meta, IS, sect0, gribLen, majEarth, minEarth) != 0) {
        preErrSprintf("Problems with ReadTDLPRecord called by ReadGrib2Record\n");
        return GRIB_E_REC_READ;
      }
      return 0;
    }
    if (version == 1) {
      if (ReadGrib1Record(fp, f_unit, Grib_Data, grib_DataLen, meta, IS, sect0, gribLen, majEarth, minEarth) != 0) {
        preErrSprintf("Problems with ReadGrib1Record called by ReadGrib2Record\n");
        return GRIB_E_REC_READ;
      }
      *f_endMsg = 1;
      return 0;
    }
    // the whole message, read in steps so that a length the file cannot back costs nothing
    IS->packed_words = 0;
    // Rounds up to whole words: 17 bytes need 5.
    size_t words = ((size_t)gribLen + 3) / 4;
    if (gribLen < 16 || IS_GrowPacked(IS, 8) != RC_OK) {
      errSprintf("GribLen = %ld, SECT0Len_WORD = %d\n", (long)gribLen, 4);
      errSprintf("Ran out of file\n");
      return GRIB_E_REC_READ;
    }
    memcpy(IS->packed, sect0, 16);
    size_t got = 16;
    while (got < gribLen) {
      size_t step = gribLen - got;
      // Each step is at most 16777216 bytes. A 40000000-byte message, with 16 bytes already
      // copied, takes two full steps and one of 6445552.
      if (step > ((size_t)1 << 24)) step = (size_t)1 << 24;
      // two words of zeros behind the message: padding of its last word and of g2c's bit reads
      if (IS_GrowPacked(IS, (got + step + 3) / 4 + 2) != RC_OK) {
        errSprintf("ERROR: out of memory for a message of %ld bytes\n", (long)gribLen);
        return GRIB_E_REC_READ;
      }
      size_t n = fread((char *)IS->packed + got, 1, step, fp);
      got += n;
      if (n != step) {
        errSprintf("GribLen = %ld, SECT0Len_WORD = %d\n", (long)gribLen, 4);
        errSprintf("Ran out of file\n");
        return GRIB_E_REC_READ;
      }
    }
    if (IS_GrowPacked(IS, words + 2) != RC_OK) return GRIB_E_REC_READ;
    // Clears the tail of the last word and the two words behind it. For 17 bytes that is 7 words,
    // or 28 bytes, so 11 bytes are zeroed.
    memset((char *)IS->packed + gribLen, 0, (words + 2) * 4 - gribLen);
    IS->packed_words = (int32_t)words;
    // Set only after the whole message has arrived. A failed read leaves it at 0, and a later
    // request for a held field is then refused.
    IS->packed_len = gribLen;
  } else {
    if (IS->packed_len == 0) {
      errSprintf("ERROR: no GRIB2 message held to decode field %d of\n", subgNum);
      return GRIB_E_REC_READ;
    }
    gribLen = IS->packed_len;
    meta->grib_version = 2;
  }
  sect_lens_st sl;
  // the held message stays in file order: the unpacker reads its bytes
  if (FindSectLen((const uint8_t *)IS->packed, gribLen, subgNum, *f_endMsg == 1, &sl) != 0) {
    preErrSprintf("Inside ReadGrib2Record.. Calling FindSectLen\n");
    IS->packed_words = 0;
    IS->packed_len = 0;
    return GRIB_E_REC_SECTIONS;
  }
  // drt_field is -1 when subgNum is beyond the last field; that case passes here and is left to
  // the seek below.
  if (sl.drt_field >= 0 && !isPacking(sl.drt_field)) {
    // refused by name before any value is unpacked
    errSprintf("Un-supported Packing? %ld\n", (long)sl.drt_field);
    preErrSprintf("Parse error Section 5\n");
    preErrSprintf("Inside ReadGrib2Record.. Problems in MetaParse\n");
    *f_endMsg = subgNum + 1 >= sl.fields ? 1 : 0;
    return GRIB_E_REC_META;
  }
  {
    bool grown = true;
    // A section's length in bytes is used as a count of int32 elements, which leaves room for one
    // element per byte. An absent section has length -1 and asks for no growth, but section 2 gets
    // at least 7 elements.
    for (int i = 0; i < 7; i++) {
      size_t need = sl.max_len[i] > 0 ? (size_t)sl.max_len[i] : 0;
      if (i == 2 && need < 7) need = 7;
      grown = grown && growWords((void **)&IS->sect[i], &IS->sect_len[i], need, sizeof(int32_t)) == RC_OK;
    }
    // Without a section 2, 10 elements do. Otherwise it is 32 per byte with a floor of 4000: 100
    // bytes give 4000, 200 bytes give 6400.
    size_t loc = sl.max_len[2] <= 0 ? 10 : (size_t)(32 * (size_t)sl.max_len[2] > 4000 ? 32 * (size_t)sl.max_len[2] : 4000);
    grown = grown && growWords((void **)&IS->local_int, &IS->local_int_cap, loc, sizeof(int32_t)) == RC_OK;
    grown = grown && growWords((void **)&IS->local_real, &IS->local_real_cap, loc, sizeof(float)) == RC_OK;
    // Grid and bitmap share one stored capacity, so each grows against its own copy. grid_cap is
    // raised only if both succeed; after a partial failure it still holds a size that both arrays
    // have.
    int32_t gcap = IS->grid_cap, bcap = IS->grid_cap;
    grown = grown && growWords((void **)&IS->grid, &gcap, sl.max_pts ? sl.max_pts : 1, sizeof(int32_t)) == RC_OK;
    grown = grown && growWords((void **)&IS->bitmap, &bcap, sl.max_pts ? sl.max_pts : 1, sizeof(int32_t)) == RC_OK;
    if (grown) IS->grid_cap = gcap < bcap ? gcap : bcap;
    if (!grown) {
      errSprintf("ERROR: out of memory for a grid of %ld points\n", (long)sl.max_pts);
      IS->packed_words = 0;
      IS->packed_len = 0;
      return GRIB_E_REC_READ;
    }
  }
  // field k is unpacked alone: the unpacker goes straight to it, never through fields 0..k-1
  int32_t jer[44], kjer = 0, ndjer = 22, kfildo = 5, iclean = 0, l3264b = 32, ibitmap = 0, inew = 1;
  float xmissp = 0, xmisss = 0;
  if (subgNum > 0) {
    int r = unpk_g2seek((const unsigned char *)IS->packed, IS->packed_words, subgNum);
    if (r != 0) {
      errSprintf("ERROR: Unpack library error code (%ld %ld)\n", 0L, 2L);
      *f_endMsg = 1;
      return GRIB_E_REC_UNPACK;
    }
    // The seek has already positioned the unpacker at the wanted field, so the call below must not
    // be told that this is a new message.
    inew = 0;
  }
  unpk_g2ncep(&kfildo, (float *)IS->grid, IS->grid, &IS->grid_cap, IS->local_int, &IS->local_int_cap, IS->local_real,
             &IS->local_real_cap, IS->sect[0], &IS->sect_len[0], IS->sect[1], &IS->sect_len[1], IS->sect[2],
             &IS->sect_len[2], IS->sect[3], &IS->sect_len[3], IS->sect[4], &IS->sect_len[4], IS->sect[5],
             &IS->sect_len[5], IS->sect[6], &IS->sect_len[6], IS->sect[7], &IS->sect_len[7], IS->bitmap, &ibitmap,
             (unsigned char *)IS->packed, &IS->packed_words, &xmissp, &xmisss, &inew, &iclean, &l3264b, f_endMsg, jer, &ndjer, &kjer);
  // jer holds two columns of 22: the code of entry i is at jer[i] and its severity at jer[22 + i].
  // Severities 0 and 1 are tolerated.
  for (int32_t i = 0; i < kjer; i++) {
    if (jer[ndjer + i] > 1) {
      errSprintf("ERROR: Unpack library error code (%ld %ld)\n", (long)jer[i], (long)jer[ndjer + i]);
      return GRIB_E_REC_UNPACK;
    }
  }
  // Must follow the unpacking, which fills the section arrays, the local data and the missing
  // values that are parsed here.
  if (MetaParse(meta, IS->sect[0], IS->sect_len[0], IS->sect[1], IS->sect_len[1], IS->sect[2], IS->sect_len[2],
                IS->local_real, IS->local_real_cap, IS->local_int, IS->local_int_cap, IS->sect[3], IS->sect_len[3],
                IS->sect[4], IS->sect_len[4], IS->sect[5], IS->sect_len[5], (int32_t)gribLen, xmissp, xmisss,
                simpVer, simpWWA) != 0) {
    preErrSprintf("Inside ReadGrib2Record.. Problems in MetaParse\n");
    return GRIB_E_REC_META;
  }
  meta->grib_version = 2;
  // Caller-supplied earth axes replace those of the message only when strictly between 6000 and
  // 7000. With 6378.137 and 6356.752 the earth is an ellipsoid; with 6371.2 and 0 it is a sphere
  // with both axes 6371.2.
  if (majEarth > 6000 && majEarth < 7000) {
    if (minEarth > 6000 && minEarth < 7000) {
      meta->gds.is_sphere = 0;
      meta->gds.maj_earth = majEarth;
      meta->gds.min_earth = minEarth;
    } else {
      meta->gds.is_sphere = 1;
      meta->gds.maj_earth = meta->gds.min_earth = majEarth;
    }
  }
  double unitM = 1, unitB = 0;
  char *unitName = nullptr;
  // On success meta takes ownership of the new unit name and the old one is freed; otherwise the
  // new name is freed and meta keeps its own.
  if (ComputeUnit(meta->convert, meta->unit_name, f_unit, &unitM, &unitB, &unitName) == 0) {
    free(meta->unit_name);
    meta->unit_name = unitName;
  } else {
    free(unitName);
  }
  // Taken before a subgrid can replace meta->gds, because ParseGrid needs the dimensions of the
  // full unpacked grid along with the window to cut from it.
  uint32_t Nx = meta->gds.nx, Ny = meta->gds.ny;
  int x1 = 1, y1 = 1, x2 = (int)Nx, y2 = (int)Ny;
  uint8_t f_subGrid = 0;
  // A first coordinate of -100 in either corner means no subgrid, and the window stays 1..Nx by
  // 1..Ny, counted from 1 with both ends included.
  if (!(lwlf[0] == -100 || uprt[0] == -100)) {
    double lw[2] = {lwlf[0], lwlf[1]}, ur[2] = {uprt[0], uprt[1]};
    grib_gds_st newGds;
    if (computeSubGrid(lw, &x1, &y1, ur, &x2, &y2, &meta->gds, &newGds) != 0) {
      preErrSprintf("ERROR: In compute subgrid.\n");
      return 1;
    }
    // Checked before newGds is copied, so on this error meta still describes the full grid.
    if (newGds.scan != 64) {
      errSprintf("Can not do a subgrid of non scanmode 64 grid yet.\n");
      return GRIB_E_REC_UNPACK;
    }
    meta->gds = newGds;
    f_subGrid = 1;
  }
  grib_sect2_st *s2 = &meta->pds2.sect2;
  const char *el = meta->element ? meta->element : "";
  // For these two elements ParseGrid also receives the section 2 entry count and validity flags;
  // for others it gets 0 and null.
  uint8_t f_txt = (strcmp(el, "Wx") == 0 || strcmp(el, "WWA") == 0) ? 1 : 0;
  ParseGrid(&meta->grid_attrib, Grib_Data, grib_DataLen, Nx, Ny, meta->gds.scan, IS->grid, ibitmap, IS->bitmap, unitM,
            unitB, f_txt, f_txt ? (uint32_t)s2->count : 0, f_txt ? s2->valid : nullptr, f_subGrid, x1, y1, x2, y2);
  if (f_txt && s2->parsed) {
    int32_t k = 0;
    // Entries flagged 2 or 3 are numbered consecutively and the rest get -1, with 3 then reset to
    // 0. Flags 2, 0, 3, 1 give indexes 0, -1, 1, -1 and leave flags 2, 0, 0, 1. It has to run
    // after ParseGrid, which is given the same flags.
    for (int32_t i = 0; i < s2->count; i++) {
      // parsed is an untyped array, and sect2_kind decides which structure it holds; the wrong
      // cast would write at the wrong offset.
      int32_t *vi = s2->sect2_kind == 1 ? &((ugly_string_st *)s2->parsed)[i].valid_index
                                        : &((hazard_string_st *)s2->parsed)[i].valid_index;
      if (s2->valid[i] == 2) {
        *vi = k++;
      } else if (s2->valid[i] == 3) {
        *vi = k++;
        s2->valid[i] = 0;
      } else {
        *vi = -1;
      }
    }
  }
  Clock_Print(meta->ref_time_text, 20, "%Y%m%d%H%M", meta->pds2.ref_time, 0);
  Clock_Print(meta->valid_time_text, 20, "%Y%m%d%H%M", meta->pds2.sect4.valid_time, 0);
  // a forecast time beyond 68 years (damaged units) is held at the ends of the range
  double delta = meta->pds2.sect4.valid_time - meta->pds2.ref_time;
  // The range is tested before the cast because converting an out-of-range double to int32_t is
  // undefined. Six hours give 21600, while 3000000000 seconds give 2147483647.
  meta->delta_sec = delta >= 2147483647.0 ? INT32_MAX : delta <= -2147483648.0 ? INT32_MIN : (int32_t)delta;
  return 0;
}
