// Finding messages in a weather file, positioning on one, and the inventory of its fields.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "grib/clock.h"
#include "grib/degrib1.h"
#include "grib/degrib2.h"
#include "grib/metaname.h"
#include "grib/myerror.h"
#include "grib/tdlpack.h"
#include "grib/tendian.h"

// Bytes from the current position to the end of a regular file; -1 when unknown (a pipe).
static long bytesLeft(FILE *fp) {
  struct stat st;
  long pos = ftell(fp);
  // ReadSECT0 leaves out its end-of-file check on -1, so input that cannot be measured is still
  // accepted.
  if (pos < 0 || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return (long)st.st_size - pos;
}

// Slides an 8-byte window over the file until it holds a message header, then checks the length.
// On success the file stands behind the header: 16 bytes for GRIB2, 8 for GRIB1 and TDLPACK
// (version -1). *buffLen receives the number of bytes skipped before the header, not the size of
// *buff, which is 8 bytes and is freed by the caller. *gribLen is written only on success.
int ReadSECT0(FILE *fp, char **buff, uint32_t *buffLen, int32_t limit, uint32_t sect0[4], uint32_t *gribLen,
              int *version) {
  if (!*buff) {
    *buff = (char *)malloc(8);
    if (!*buff) {
      errSprintf("ERROR: out of memory in SECT0\n");
      return GRIB_E_NO_HEADER;
    }
  }
  uint8_t w[8];
  if (fread(w, 1, 8, fp) != 8) {
    errSprintf("ERROR: Couldn't find 'GRIB' or 'TDLP'\n");
    return GRIB_E_NO_HEADER;
  }
  uint32_t stray = 0;
  long examined = 8;
  for (;;) {
    // Asking for the edition byte as well keeps the letters "GRIB" in a text before the message
    // from being taken for a header.
    if (!memcmp(w, "GRIB", 4) && (w[7] == 1 || w[7] == 2)) break;
    if (!memcmp(w, "TDLP", 4)) break;
    // The first 8 bytes count as examined, so a limit of 300 allows 292 stray bytes before the
    // header. A negative limit searches to the end of the file.
    if (limit >= 0 && examined + 1 > limit) {
      errSprintf("ERROR: Couldn't find type in %ld bytes\n", (long)limit);
      return GRIB_E_NO_HEADER;
    }
    int c = fgetc(fp);
    if (c == EOF) {
      errSprintf("ERROR: Ran out of file reading SECT0\n");
      return GRIB_E_NO_HEADER;
    }
    memmove(w, w + 1, 7);
    w[7] = (uint8_t)c;
    examined++;
    stray++;
  }
  memcpy((*buff), w, 8);
  *buffLen = stray;
  memcpy(&sect0[0], w, 4);
  memcpy(&sect0[1], w + 4, 4);
  sect0[2] = sect0[3] = 0;
  uint64_t len;
  uint32_t header = 8;
  if (!memcmp(w, "TDLP", 4)) {
    if (w[7] != 0) {
      errSprintf("ERROR: unexpected version of TDLP in SECT0\n");
      return GRIB_E_HEADER;
    }
    *version = -1;
    len = GRIB_U24(w + 4);
    if (len < 59) {
      errSprintf("TDLP length %ld was < 59?\n", (long)len);
      return GRIB_E_LENGTH;
    }
  } else if (w[7] == 1) {
    *version = 1;
    len = GRIB_U24(w + 4);
    if (len < 52) {
      errSprintf("GRIB1 length %ld was < 52?\n", (long)len);
      return GRIB_E_LENGTH;
    }
  } else {
    *version = 2;
    uint8_t l8[8];
    if (fread(l8, 1, 8, fp) != 8) {
      errSprintf("ERROR: Ran out of file reading SECT0\n");
      return GRIB_E_HEADER;
    }
    memcpy(&sect0[2], l8, 4);
    memcpy(&sect0[3], l8 + 4, 4);
    // GRIB2 stores its length in 8 bytes. The upper four must be 0 because lengths are kept in 32
    // bits from here on.
    if (GRIB_U32(l8) != 0) {
      errSprintf("Most significant sInt4 of GRIB length was not 0?\n");
      errSprintf("This is either an error, or we have a single GRIB message which is larger than 2^31 = "
                 "2,147,283,648 bytes.\n");
      return GRIB_E_HUGE;
    }
    len = GRIB_U32(l8 + 4);
    header = 16;
    if (len < 16 || len > 0x7FFFFFFF) {
      errSprintf("GRIB2 length %ld is not a message length\n", (long)len);
      return GRIB_E_LENGTH;
    }
  }
  long left = bytesLeft(fp);
  // The header has already been read, so only the rest must still be there: a GRIB2 message of 100
  // bytes needs 84 more. The subtraction cannot wrap, since each minimum length checked above is
  // at least the header size.
  if (left >= 0 && len - header > (uint64_t)left) {
    errSprintf("Message length %ld runs past the end of the file (%ld bytes left): truncated\n", (long)len,
               left + (long)header);
    return GRIB_E_LENGTH;
  }
  *gribLen = (uint32_t)len;
  return 0;
}

// With an offset of 0 or more it seeks there and takes msgNum as given. Otherwise it walks from
// the current position, with *curMsg as the number of the last message passed, and hops from
// header to header. A msgNum not above *curMsg is therefore never met and ends in GRIB_E_FIND_END.
// In the walk *curMsg is updated on failure too.
int FindGRIBMsg(FILE *fp, int msgNum, int32_t offset, int *curMsg) {
  if (offset >= 0) {
    if (fseek(fp, offset, SEEK_SET) != 0) return GRIB_E_FIND_END;
    // Seeking past the end of a file succeeds, so only reading a byte shows that something is
    // there; ungetc puts it back.
    int c = fgetc(fp);
    if (c == EOF) return GRIB_E_FIND_END;
    ungetc(c, fp);
    *curMsg = msgNum;
    return 0;
  }
  char *buff = nullptr;
  uint32_t buffLen = 0;
  int cur = *curMsg;
  for (;;) {
    int c = fgetc(fp);
    if (c == EOF) break;
    ungetc(c, fp);
    cur++;
    // The test comes before the header is read, so the file is left where the previous message
    // ended, in front of any stray bytes. ReadSECT0 skips those when the message is read.
    if (cur == msgNum) {
      free(buff);
      *curMsg = cur;
      return 0;
    }
    uint32_t sect0[4], gribLen;
    int version;
    if (ReadSECT0(fp, &buff, &buffLen, -1, sect0, &gribLen, &version) < 0) {
      preErrSprintf("Inside FindGRIBMsg\n");
      free(buff);
      *curMsg = cur;
      return GRIB_E_FIND_HEADER;
    }
    long skip = (long)gribLen - (version == 2 ? 16 : 8);
    // A TDLPACK record is padded to a multiple of 8 bytes and followed by 4 more. With gribLen 61
    // the padding is 3, so the skip is 61 - 8 + 3 + 4 = 60.
    if (version == -1) skip += (long)(8 * ((gribLen + 7) / 8) - gribLen) + 4;
    if (fseek(fp, skip, SEEK_CUR) != 0) break;
  }
  free(buff);
  *curMsg = cur;
  return GRIB_E_FIND_END;
}

// Reads a whole section into a buffer that is reused between calls, grows when needed and is freed
// by the caller. The 4 length bytes are not stored: (*buff)[0] is the section number and octet N
// is at index N - 5, while *secLen counts the full section. *secNum 255 accepts any section and
// returns its number; another value must match. A negative msgEnd turns off the check against the
// end of the message.
int GRIB2SectToBuffer(FILE *fp, long msgEnd, uint8_t *secNum, uint32_t *secLen, uint32_t *buffLen, char **buff) {
  uint8_t l4[4];
  if (fread(l4, 1, 4, fp) != 4) {
    if (*secNum == 255)
      errSprintf("ERROR: Ran out of file in GRIB2SectToBuffer\n");
    else
      errSprintf("ERROR: Ran out of file in Section %d\n", *secNum);
    return GRIB_E_SECT_SHORT;
  }
  uint32_t len = GRIB_U32(l4);
  long pos = ftell(fp) - 4;
  // Measured from the first length byte. The minimum of 5 guarantees that at least the section
  // number is read below, and keeps len - 4 from wrapping.
  if (len < 5 || (msgEnd >= 0 && pos + (long)len > msgEnd)) {
    errSprintf("ERROR: Section length %ld is below 5 or runs past the message\n", (long)len);
    return GRIB_E_SECT_LABEL;
  }
  *secLen = len;
  if (*buffLen < len) {
    // Held in a temporary so that on failure the caller still owns the old buffer and can free it.
    char *p = (char *)realloc(*buff, len);
    if (!p) {
      errSprintf("ERROR: out of memory for a section of %ld bytes\n", (long)len);
      return GRIB_E_SECT_SHORT;
    }
    *buff = p;
    *buffLen = len;
  }
  if (fread(*buff, 1, len - 4, fp) != len - 4) {
    if (*secNum == 255)
      errSprintf("ERROR: Ran out of file in GRIB2SectToBuffer\n");
    else
      errSprintf("ERROR: Ran out of file in Section %d\n", *secNum);
    return GRIB_E_SECT_SHORT;
  }
  uint8_t got = (uint8_t)(*buff)[0];
  if (*secNum == 255) {
    *secNum = got;
  } else if (got != *secNum) {
    errSprintf("ERROR: Section %d misslabeled\n", *secNum);
    return GRIB_E_SECT_LABEL;
  }
  return 0;
}

// Applies the same length and label rules as GRIB2SectToBuffer but reads only the 5 header bytes
// and seeks over the rest, so large data sections cost no memory.
int GRIB2SectJump(FILE *fp, long msgEnd, uint8_t *secNum, uint32_t *secLen) {
  uint8_t h[5];
  if (fread(h, 1, 5, fp) != 5) {
    if (*secNum == 255)
      errSprintf("ERROR: Ran out of file in GRIB2SectSkip\n");
    else
      errSprintf("ERROR: Ran out of file in Section %d\n", *secNum);
    return GRIB_E_SECT_SHORT;
  }
  uint32_t len = GRIB_U32(h);
  long pos = ftell(fp) - 5;
  if (len < 5 || (msgEnd >= 0 && pos + (long)len > msgEnd)) {
    errSprintf("ERROR: Section length %ld is below 5 or runs past the message\n", (long)len);
    return GRIB_E_SECT_LABEL;
  }
  if (*secNum == 255) {
    *secNum = h[4];
  } else if (h[4] != *secNum) {
    errSprintf("ERROR: Section %d misslabeled\n", *secNum);
    return GRIB_E_SECT_LABEL;
  }
  *secLen = len;
  if (fseek(fp, (long)len - 5, SEEK_CUR) != 0) {
    errSprintf("ERROR: Ran out of file in Section %d\n", *secNum);
    return GRIB_E_SECT_SHORT;
  }
  // The seek succeeds even past the end of the file. A whole section is always followed by another
  // one or by "7777", so a missing byte here means the file was cut short.
  int c = fgetc(fp);
  if (c == EOF) {
    errSprintf("ERROR: Ran out of file in Section %d\n", *secNum);
    return GRIB_E_SECT_SHORT;
  }
  ungetc(c, fp);
  return 0;
}

// Reads seven octets: the year in two, then month, day, hour, minute and second. *AnsTime is left
// untouched on failure, and inventoryGrib2 relies on that for its default.
int InventoryParseTime(const uint8_t *is, double *AnsTime) {
  int year = (int)GRIB_U16(is);
  if (year < 1900 || year > 2100) return GRIB_E_FAIL;
  // Hour 24, minute 60 and seconds up to 61 are let through and carry over in the sum below: hour
  // 24 on the 3rd becomes 00:00 on the 4th.
  if (is[2] > 12 || is[3] < 1 || is[3] > 31 || is[4] > 24 || is[5] > 60 || is[6] > 61) return GRIB_E_FAIL;
  Clock_ScanDate(AnsTime, year, is[2], is[3]);
  *AnsTime += is[4] * 3600.0 + is[5] * 60.0 + is[6];
  return 0;
}

// The array may move, so pointers to entries taken before this call are no longer valid. On
// failure the old array and its length remain as they were.
static int appendEntry(grib_inventory_st **Inv, uint32_t *LenInv) {
  grib_inventory_st *p = (grib_inventory_st *)realloc(*Inv, (*LenInv + 1) * sizeof **Inv);
  if (!p) return GRIB_E_NO_MEMORY;
  *Inv = p;
  // Zeroed text pointers let inventorySect4 and GRIB2InventoryFree free them without knowing
  // whether they were ever filled.
  memset(&p[*LenInv], 0, sizeof **Inv);
  (*LenInv)++;
  return 0;
}

// Highest section 4 octet each accepted template reads.
static int template4Need(int t) {
  switch (t) {
    case 0:
    case 1:
    case 2: return 34;
    case 5: return 47;
    case 6: return 35;
    // For template 8 the last octet read belongs to the interval length, octets 50 to 53. This
    // table must grow with any octet that inventorySect4 starts to read.
    case 8: return 53;
    case 9: return 66;
    case 10: return 54;
    case 11: return 56;
    case 12: return 55;
    case 20:
    case 30: return 12;
    default: return 0;
  }
}

// Decodes section 4 (octet N at buf[N-5], secLen octets) into the entry. 0, GRIB_E_INV_SECT4 or
// GRIB_E_INV_TEMPLATE4.
static int inventorySect4(const uint8_t *buf, uint32_t secLen, double refTime, uint16_t center, uint16_t subcenter,
                          uint8_t prodType, grib_inventory_st *inv) {
  // These take the octet numbers of the GRIB2 tables and hide the shift of 5 left by
  // GRIB2SectToBuffer. They check nothing themselves; the length tests below cover them.
  auto O = [&](int n) { return buf[n - 5]; };
  auto U16 = [&](int n) { return GRIB_U16(buf + n - 5); };
  auto U32 = [&](int n) { return GRIB_U32(buf + n - 5); };
  // Covers the octets all templates share, so the template number can be read before its own
  // minimum is known.
  if (secLen < 12) {
    errSprintf("ERROR: Section 4 of %ld octets is too short\n", (long)secLen);
    return GRIB_E_INV_SECT4;
  }
  int templat = (int)U16(8);
  int need = template4Need(templat);
  if (need == 0) {
    errSprintf("This was only designed for templates 0, 1, 2, 5, 6, 8, 9, 10, 11, 12, 20, 30\n");
    return GRIB_E_INV_TEMPLATE4;
  }
  if (secLen < (uint32_t)need) {
    errSprintf("ERROR: Section 4 of %ld octets is shorter than template %d needs (%d)\n", (long)secLen, templat,
               need);
    return GRIB_E_INV_SECT4;
  }
  int cat = O(10), subcat = O(11), genProcess = O(12);
  uint8_t genID = 0, probType = 0, timeRangeUnit = 1, timeIncrType = 255;
  double lowerProb = 0, upperProb = 0, foreSec = 0;
  int8_t percentile = 0;
  int32_t lenTime = 0;
  bool surfaces = templat != 20 && templat != 30;
  if (!surfaces) {
    // Templates 20 and 30 are read without a forecast time or surfaces, so the field is valid at
    // its reference time and fore_sec stays 0.
    inv->valid_time = refTime;
  } else {
    genID = O(14);
    if (ParseSect4Time2sec(refTime, (int32_t)U32(19), O(18), &foreSec) != 0) {
      errSprintf("unable to convert TimeUnit: %d \n", O(18));
      return GRIB_E_INV_TEMPLATE4;
    }
    // Written as a negated comparison so that a NaN is refused too. It must come before the
    // conversion to int32_t below, which is undefined for values out of range.
    if (!(fabs(foreSec / 3600) < INT32_MAX)) {  // hours beyond the int range are no time
      errSprintf("forecast time out of range\n");
      return GRIB_E_INV_TEMPLATE4;
    }
    inv->valid_time = refTime + foreSec;
    lenTime = (int32_t)(foreSec / 3600);
    // Reads the probability type and two limits, each a scale factor and a value in
    // sign-and-magnitude form. Factor 1 with value 25 gives 25 * 10^-1 = 2.5.
    auto probLimits = [&](int at) {
      probType = O(at);
      int8_t f1 = sbit_2Comp_oneByte((int8_t)O(at + 1));
      int32_t v1 = sbit_2Comp_fourByte((int32_t)U32(at + 2));
      int8_t f2 = sbit_2Comp_oneByte((int8_t)O(at + 6));
      int32_t v2 = sbit_2Comp_fourByte((int32_t)U32(at + 7));
      lowerProb = v1 * pow(10.0, -f1);
      upperProb = v2 * pow(10.0, -f2);
    };
    if (templat == 5) probLimits(37);
    if (templat == 6) percentile = (int8_t)O(35);
    // endAt is the first octet of the seven-octet interval end time and incrAt that of the time
    // range description. endAt 0 marks a template for a single point in time.
    int endAt = 0, incrAt = 0;
    const char *warn = nullptr;
    switch (templat) {
      case 8: endAt = 35; incrAt = 48; warn = "Warning: Investigate Template 4.8 bytes 35-41"; break;
      case 9: endAt = 48; incrAt = 61; warn = "Warning: Investigate Template 4.9 bytes 48-54"; probLimits(37); break;
      case 10: endAt = 36; incrAt = 49; warn = "Warning: Investigate Template 4.10 bytes 36-42"; percentile = (int8_t)O(35); break;
      case 11: endAt = 38; incrAt = 51; warn = "Warning: Investigate Template 4.11 bytes 38-44"; break;
      case 12: endAt = 37; incrAt = 50; warn = "Warning: Investigate Template 4.12 bytes 37-43"; break;
      default: break;
    }
    if (endAt) {
      double end;
      // An end time that is no date only prints the warning; valid_time then keeps the start of
      // the interval set above.
      if (InventoryParseTime(buf + endAt - 5, &end) == 0)
        inv->valid_time = end;
      else
        printf("%s\n", warn);
      timeIncrType = O(incrAt);
      timeRangeUnit = O(incrAt + 1);
      lenTime = (int32_t)U32(incrAt + 2);
      // Brings the length to hours (1), months (3) or years (4), the units handed to
      // ParseElemName. Unit 11 with length 2 becomes 12 hours. The divisions drop the remainder,
      // so 90 minutes count as 1 hour.
      switch (timeRangeUnit) {
        case 0: lenTime /= 60; timeRangeUnit = 1; break;
        case 1:
        case 3:
        case 4: break;
        case 2: lenTime *= 24; timeRangeUnit = 1; break;
        case 5: lenTime *= 10; timeRangeUnit = 4; break;
        case 6: lenTime *= 30; timeRangeUnit = 4; break;
        case 7: lenTime *= 100; timeRangeUnit = 4; break;
        case 10: lenTime *= 3; timeRangeUnit = 1; break;
        case 11: lenTime *= 6; timeRangeUnit = 1; break;
        case 12: lenTime *= 12; timeRangeUnit = 1; break;
        case 13: lenTime /= 3600; timeRangeUnit = 1; break;
        case 255:
          // With the unit missing, the length is taken from the times: a forecast of 6 hours and
          // an end 12 hours after the reference time give 6. If the end time was not usable, this
          // yields 0.
          lenTime = (int32_t)((inv->valid_time - foreSec - refTime) / 3600);
          timeRangeUnit = 1;
          break;
        default: printf("Can't handle this timeRangeUnit\n"); break;
      }
    }
  }
  inv->fore_sec = foreSec;
  uint8_t fstType = 255, sndType = 255;
  double fstVal = 0, sndVal = 0;
  uint8_t f_snd = 0;
  if (surfaces) {
    fstType = O(23);
    int8_t f1 = (int8_t)O(24);
    int32_t v1 = (int32_t)U32(25);
    // all octets set (the GRIB2 missing value) count as missing too
    bool miss1 = fstType == 255 || f1 == -127 || v1 == -2147483647 || (uint8_t)f1 == 0xFF || (uint32_t)v1 == 0xFFFFFFFFu;
    if (!miss1) fstVal = v1 * pow(10.0, -f1);
    sndType = O(29);
    int8_t f2 = (int8_t)O(30);
    int32_t v2 = (int32_t)U32(31);
    // f_snd is set only when type, factor and value are all present, so a second surface at value
    // 0 can be told from none at all.
    if (!(sndType == 255 || f2 == -127 || v2 == -2147483647 || (uint8_t)f2 == 0xFF || (uint32_t)v2 == 0xFFFFFFFFu)) {
      sndVal = v2 * pow(10.0, -f2);
      f_snd = 1;
    }
  }
  int convert;
  free(inv->element);
  free(inv->comment);
  free(inv->unit_name);
  ParseElemName(center, subcenter, prodType, templat, cat, subcat, lenTime, timeRangeUnit, timeIncrType, genID,
                probType, lowerProb, upperProb, &inv->element, &inv->comment, &inv->unit_name, &convert, percentile,
                (uint8_t)genProcess, surfaces ? 1 : 0, fstVal, f_snd, sndVal);
  if (surfaces) {
    ParseLevelName(center, subcenter, fstType, fstVal, (int8_t)f_snd, sndVal, &inv->level_short, &inv->level_long);
  } else {
    // No surface was read for these templates, so the entry gets fixed level texts and its
    // level_short is not left null for GRIB2InventoryPrint.
    free(inv->level_short);
    free(inv->level_long);
    mallocSprintf(&inv->level_short, "0 undefined");
    mallocSprintf(&inv->level_long, "0.000[-] undefined ()");
  }
  return 0;
}

// The fields of one GRIB2 message whose 16-byte header was just read (msgEnd its end offset).
static int inventoryGrib2(FILE *fp, long msgEnd, const uint32_t sect0[4], char **buff, uint32_t *buffLen,
                          grib_inventory_st **Inv, uint32_t *LenInv) {
  uint8_t secNum = 1;
  uint32_t secLen;
  if (GRIB2SectToBuffer(fp, msgEnd, &secNum, &secLen, buffLen, buff) != 0) {
    errSprintf("ERROR: Problems with section 1\n");
    return GRIB_E_INV_MESSAGE;
  }
  // The reference time reaches octet 19, so this length also covers all reads from section 1
  // below.
  if (secLen < 21) {
    errSprintf("ERROR: Problems with section 1\n");
    return GRIB_E_INV_MESSAGE;
  }
  const uint8_t *b = (const uint8_t *)*buff;
  double refTime = 0;
  // The result is not tested: a reference time out of range leaves refTime at 0 and the listing
  // goes on, whereas GRIB2RefTime fails on such a message.
  InventoryParseTime(b + 13 - 5, &refTime);
  uint16_t center = (uint16_t)GRIB_U16(b + 6 - 5), subcenter = (uint16_t)GRIB_U16(b + 8 - 5);
  // sect0 holds the header bytes in file order, so index 6 is octet 7 of the message, the
  // discipline.
  uint8_t prodType = ((const uint8_t *)sect0)[6];
  grib_inventory_st *inv = &(*Inv)[*LenInv - 1];
  inv->ref_time = refTime;
  uint8_t next = 0;
  {
    // Looks at the length and number of the next section and steps back, because sections 2 and 3
    // can only be handled once it is known which comes first.
    uint8_t h[5];
    if (fread(h, 1, 5, fp) != 5) {
      errSprintf("ERROR: Problems Jumping past section 2 || 3\n");
      return GRIB_E_INV_SKIP23;
    }
    fseek(fp, -5, SEEK_CUR);
    next = h[4];
  }
  // Each turn handles one field and fills the last entry of the list. Sections 2 and 3 may be left
  // out when a field repeats from section 4 on; a section 2 must be followed by a section 3.
  // Section 4 is decoded, and 5 to 7 are only skipped.
  for (;;) {
    if (next == 2 || next == 3) {
      uint8_t n = 255;
      if (GRIB2SectJump(fp, msgEnd, &n, &secLen) != 0) {
        errSprintf("ERROR: Problems Jumping past section 2 || 3\n");
        return GRIB_E_INV_SKIP23;
      }
      if (n != 2 && n != 3) {
        errSprintf("ERROR: Section 2 or 3 misslabeled\n");
        return GRIB_E_INV_SECT23;
      }
      if (n == 2) {
        n = 3;
        if (GRIB2SectJump(fp, msgEnd, &n, &secLen) != 0) {
          errSprintf("ERROR: Problems Jumping past section 3\n");
          return GRIB_E_INV_SKIP23;
        }
      }
    } else if (next != 4) {
      errSprintf("ERROR: Section 2 or 3 misslabeled\n");
      return GRIB_E_INV_SECT23;
    }
    secNum = 4;
    if (GRIB2SectToBuffer(fp, msgEnd, &secNum, &secLen, buffLen, buff) != 0) {
      errSprintf("ERROR: Problems with section 4\n");
      return GRIB_E_INV_SECT4;
    }
    inv = &(*Inv)[*LenInv - 1];
    int r = inventorySect4((const uint8_t *)*buff, secLen, refTime, center, subcenter, prodType, inv);
    if (r) return r;
    static const int jumpCode[3] = {GRIB_E_INV_SKIP5, GRIB_E_INV_SKIP6, GRIB_E_INV_SKIP7};
    for (int s = 5; s <= 7; s++) {
      uint8_t n = (uint8_t)s;
      if (GRIB2SectJump(fp, msgEnd, &n, &secLen) != 0) {
        errSprintf("ERROR: Problems Jumping past section %d\n", s);
        return jumpCode[s - 5];
      }
    }
    uint8_t e[5];
    // The end marker is just 4 bytes, so a fifth may not exist yet. If these are not "7777" they
    // are the length of a repeated section, and the next byte is its number.
    if (fread(e, 1, 4, fp) != 4) {
      errSprintf("ERROR: Ran out of file looking for Sect 8.\n");
      return GRIB_E_INV_MESSAGE;
    }
    if (!memcmp(e, "7777", 4)) return 0;
    if (fread(e + 4, 1, 1, fp) != 1) {
      errSprintf("ERROR: Ran out of file looking for subMessage.\n");
      return GRIB_E_INV_MESSAGE;
    }
    // Numbers 5 to 7 pass this test but are refused at the top of the loop, where a field has to
    // start with section 2, 3 or 4.
    if (e[4] < 2 || e[4] > 7) {
      errSprintf("ERROR (GRIB2Inventory): Couldn't find the end of message\n");
      errSprintf("and it doesn't appear to repeat sections.\n");
      errSprintf("so it is probably an ASCII / binary bug\n");
      return GRIB_E_INV_MESSAGE;
    }
    fseek(fp, -5, SEEK_CUR);
    next = e[4];
    if (appendEntry(Inv, LenInv)) {
      errSprintf("ERROR: out of memory for the inventory\n");
      return GRIB_E_INV_MESSAGE;
    }
    // Both pointers are taken after appendEntry because it may have moved the array. The fields of
    // one message share its number, position and reference time and differ in subg_num.
    grib_inventory_st *prev = &(*Inv)[*LenInv - 2];
    inv = &(*Inv)[*LenInv - 1];
    inv->grib_version = prev->grib_version;
    inv->msg_num = prev->msg_num;
    inv->start = prev->start;
    inv->offset = prev->offset;
    inv->subg_num = (uint16_t)(prev->subg_num + 1);
    inv->ref_time = prev->ref_time;
  }
}

// Appends the fields of the file to *Inv, counting messages on from *MsgNum, and returns the last
// message number or a negative code. Entries added before a failure stay in the list, including
// the one being filled, so the caller has to free them in that case too. A null filename reads one
// message from standard input; numMsg of 0 or less reads all messages.
int GRIB2Inventory(const char *filename, grib_inventory_st **Inv, uint32_t *LenInv, int numMsg, int *MsgNum) {
  FILE *fp;
  if (filename) {
    fp = fopen(filename, "rb");
    if (!fp) {
      errSprintf("ERROR: Problems opening %s for read.", filename);
      return GRIB_E_OPEN;
    }
  } else {
    fp = stdin;
  }
  int32_t limit = 300;
  if (filename) {
    // An archive puts its own header blocks before the first message, so a ".tar" name gets a
    // wider search. The dot must come after the last slash, so a directory named "x.tar" does not
    // count.
    const char *dot = strrchr(filename, '.');
    const char *slash = strrchr(filename, '/');
    if (dot && (!slash || dot > slash) && !strcmp(dot, ".tar")) limit = 5000;
  }
  char *buff = nullptr, *secBuff = nullptr;
  uint32_t buffLen = 0, secBuffLen = 0;
  long offset = 0;
  int msgNum = *MsgNum;
  int result = 0;
  // Every return after the file is open goes through here, which frees both buffers and closes the
  // file, but not standard input.
  auto done = [&](int r) {
    free(buff);
    free(secBuff);
    if (fp != stdin) fclose(fp);
    return r;
  };
  for (;;) {
    if (fp != stdin) {
      int c = fgetc(fp);
      // The regular end: the previous message ended exactly at the end of the file. A file of zero
      // bytes also stops here and returns *MsgNum unchanged.
      if (c == EOF) break;
      ungetc(c, fp);
    }
    uint32_t sect0[4], gribLen;
    int version;
    int r = ReadSECT0(fp, &buff, &buffLen, limit, sect0, &gribLen, &version);
    if (r < 0) {
      // Without any message read in this call, a missing header is an error. After at least one it
      // only means trailing bytes, which are reported as a warning.
      if (msgNum == *MsgNum) {
        if (feof(fp) && r == GRIB_E_NO_HEADER && ftell(fp) == offset) {
          // nothing at all in the file
        }
        preErrSprintf("Inside GRIB2Inventory, Message # %d\n", msgNum + 1);
        return done(GRIB_E_INV_EMPTY);
      }
      // Takes over the collected error text, which is printed with the warning and freed here.
      char *msg = errSprintf(nullptr);
      printf("Warning: Inside GRIB2Inventory, Message # %ld\n", (long)(msgNum + 1));
      if (msg) printf("%s", msg);
      free(msg);
      long size = -1;
      struct stat st;
      if (fp != stdin && fstat(fileno(fp), &st) == 0) size = (long)st.st_size;
      printf("There were %ld trailing bytes in the file.\n", size - offset);
      // This path returns one more than the last message number and leaves *MsgNum as it was.
      return done(msgNum + 1);
    }
    // The limit guards only the search for the first header; later gaps may have any length.
    limit = -1;
    msgNum++;
    if (appendEntry(Inv, LenInv)) {
      errSprintf("ERROR: out of memory for the inventory\n");
      return done(GRIB_E_INV_MESSAGE);
    }
    grib_inventory_st *inv = &(*Inv)[*LenInv - 1];
    inv->grib_version = (int8_t)version;
    inv->msg_num = (uint16_t)msgNum;
    inv->subg_num = 0;
    inv->start = (int32_t)offset;
    // start is where the previous message ended and offset is where the header begins. If the last
    // message ended at 1000 and 21 stray bytes follow, they are 1000 and 1021.
    inv->offset = (int32_t)(offset + buffLen);
    long msgStart = offset + buffLen;
    if (version == -1) {
      if (TDLP_Inventory(fp, gribLen, inv) != 0) {
        preErrSprintf("Inside GRIB2Inventory \n");
        return done(GRIB_E_INV_TDLP);
      }
      // Includes the padding and the 4 trailing bytes, as in FindGRIBMsg: a length of 61 puts the
      // next search 68 bytes after msgStart.
      offset = msgStart + 8 * (((long)gribLen + 7) / 8) + 4;
    } else if (version == 1) {
      if (GRIB1_Inventory(fp, gribLen, inv) != 0) {
        preErrSprintf("Inside GRIB2Inventory \n");
        return done(GRIB_E_INV_GRIB1);
      }
      offset = msgStart + gribLen;
    } else {
      r = inventoryGrib2(fp, msgStart + (long)gribLen, sect0, &secBuff, &secBuffLen, Inv, LenInv);
      if (r) return done(r);
      offset = msgStart + gribLen;
    }
    if (numMsg > 0 && msgNum - *MsgNum >= numMsg) break;
    if (fp == stdin) {
      // a pipe cannot seek: read up to the next message
      long pos = msgStart + (version == 2 ? 16 : 8);
      (void)pos;
      break;
    }
    // Seeks to the computed offset, so the next message is found wherever the code above stopped
    // reading.
    if (fseek(fp, offset, SEEK_SET) != 0) break;
  }
  *MsgNum = msgNum;
  result = msgNum;
  return done(result);
}

// Finds the earliest reference time of all messages, reading only the start of each one and
// seeking on. *refTime is written only on success. Unlike in GRIB2Inventory, a file of zero bytes
// is an error here.
int GRIB2RefTime(const char *filename, double *refTime) {
  FILE *fp = fopen(filename, "rb");
  if (!fp) {
    errSprintf("ERROR: Problems opening %s for read.", filename);
    return GRIB_E_OPEN;
  }
  int32_t limit = 300;
  const char *dot = strrchr(filename, '.');
  const char *slash = strrchr(filename, '/');
  if (dot && (!slash || dot > slash) && !strcmp(dot, ".tar")) limit = 5000;
  char *buff = nullptr, *secBuff = nullptr;
  uint32_t buffLen = 0, secBuffLen = 0;
  long offset = 0;
  int msgNum = 0;
  bool found = false;
  double earliest = 0;
  auto done = [&](int r) {
    free(buff);
    free(secBuff);
    fclose(fp);
    if (r == 0) *refTime = earliest;
    return r;
  };
  for (;;) {
    int c = fgetc(fp);
    if (c == EOF) break;
    ungetc(c, fp);
    uint32_t sect0[4], gribLen;
    int version;
    if (ReadSECT0(fp, &buff, &buffLen, limit, sect0, &gribLen, &version) < 0) {
      // Trailing bytes after at least one message end the search with a warning, and the earliest
      // time found so far is still returned.
      if (msgNum == 0) {
        preErrSprintf("Inside GRIB2RefTime, Message # %d\n", msgNum + 1);
        return done(GRIB_E_INV_EMPTY);
      }
      char *msg = errSprintf(nullptr);
      printf("Warning: Inside GRIB2RefTime, Message # %ld\n", (long)(msgNum + 1));
      if (msg) printf("%s", msg);
      free(msg);
      break;
    }
    limit = -1;
    msgNum++;
    long msgStart = offset + buffLen;
    double t = 0;
    if (version == -1) {
      if (TDLP_RefTime(fp, gribLen, &t) != 0) {
        preErrSprintf("Inside GRIB2RefTime\n");
        return done(GRIB_E_INV_TDLP);
      }
      offset = msgStart + 8 * (((long)gribLen + 7) / 8) + 4;
    } else if (version == 1) {
      if (GRIB1_RefTime(fp, gribLen, &t) != 0) {
        preErrSprintf("Inside GRIB2RefTime\n");
        return done(GRIB_E_INV_GRIB1);
      }
      offset = msgStart + gribLen;
    } else {
      uint8_t secNum = 1;
      uint32_t secLen;
      // The tests depend on their order: the buffer holds a section only after the first succeeds,
      // and the time octets exist only after the length test.
      if (GRIB2SectToBuffer(fp, msgStart + (long)gribLen, &secNum, &secLen, &secBuffLen, &secBuff) != 0 ||
          secLen < 21 || InventoryParseTime((const uint8_t *)secBuff + 13 - 5, &t) != 0) {
        errSprintf("ERROR: Problems with section 1\n");
        return done(GRIB_E_INV_MESSAGE);
      }
      offset = msgStart + gribLen;
    }
    // A separate flag marks the first time, since any number, negative ones included, could be a
    // real time.
    if (!found || t < earliest) earliest = t;
    found = true;
    if (fseek(fp, offset, SEEK_SET) != 0) break;
  }
  if (!found) {
    errSprintf("ERROR: Couldn't find 'GRIB' or 'TDLP'\n");
    return done(GRIB_E_INV_EMPTY);
  }
  return done(0);
}

// Frees the texts of one entry, not the array, so the caller runs it over all entries before
// freeing the list. The null pointers allow a repeated call.
void GRIB2InventoryFree(grib_inventory_st *inv) {
  free(inv->element);
  inv->element = nullptr;
  free(inv->comment);
  inv->comment = nullptr;
  free(inv->unit_name);
  inv->unit_name = nullptr;
  free(inv->level_short);
  inv->level_short = nullptr;
  free(inv->level_long);
  inv->level_long = nullptr;
}

// Prints one line per field. The Byte column is start, so it includes stray bytes before the
// message, and a fore_sec of 5400 shows as 1.50 hours.
void GRIB2InventoryPrint(const grib_inventory_st *Inv, uint32_t LenInv) {
  printf("MsgNum, Byte, GRIB-Version, elem, level, reference(UTC), valid(UTC), Proj(hr)\n");
  fflush(stdout);
  for (uint32_t i = 0; i < LenInv; i++) {
    char ref[25], val[25];
    Clock_Print(ref, 25, "%m/%d/%Y %H:%M", Inv[i].ref_time, 0);
    Clock_Print(val, 25, "%m/%d/%Y %H:%M", Inv[i].valid_time, 0);
    double proj = Inv[i].fore_sec / 3600.0;
    // The comment is optional in the output, but element and level_short are printed in both forms
    // and must have been filled.
    if (Inv[i].comment)
      printf("%d.%d, %ld, %d, %s=\"%s\", %s, %s, %s, %.2f\n", Inv[i].msg_num, Inv[i].subg_num, (long)Inv[i].start,
             Inv[i].grib_version, Inv[i].element, Inv[i].comment, Inv[i].level_short, ref, val, proj);
    else
      printf("%d.%d, %ld, %d, %s, %s, %s, %s, %.2f\n", Inv[i].msg_num, Inv[i].subg_num, (long)Inv[i].start,
             Inv[i].grib_version, Inv[i].element, Inv[i].level_short, ref, val, proj);
    fflush(stdout);
  }
}
