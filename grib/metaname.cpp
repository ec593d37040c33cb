// Names of GRIB2 elements, levels and units from the product numbers, and unit conversions.
#include "grib/metaname.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grib/myerror.h"
#include "grib/myutil.h"

#include "grib/metaname_tables.inc"

// Works only on real arrays: a pointer would give the size of the pointer over that of a row. The
// cast to int keeps comparisons with signed subcategories signed.
#define NROWS(t) (int)(sizeof(t) / sizeof((t)[0]))

// Ties a product type and category to its rows. The subcategory is the index into rows, so a row's
// position is part of its meaning, and count is the bound for that index.
struct parm_table_ref_st {
  int prodType, cat;
  const grib_parm_row_st *rows;
  int count;
};

// Each pair of product type and category may appear once, since the search stops at the first
// match. Categories 190 and 253 of product type 0 share one table.
static const parm_table_ref_st ParmTables[] = {
    {0, 0, MeteoTemp, NROWS(MeteoTemp)},
    {0, 1, MeteoMoist, NROWS(MeteoMoist)},
    {0, 2, MeteoMoment, NROWS(MeteoMoment)},
    {0, 3, MeteoMass, NROWS(MeteoMass)},
    {0, 4, MeteoShortRadiate, NROWS(MeteoShortRadiate)},
    {0, 5, MeteoLongRadiate, NROWS(MeteoLongRadiate)},
    {0, 6, MeteoCloud, NROWS(MeteoCloud)},
    {0, 7, MeteoStability, NROWS(MeteoStability)},
    {0, 13, MeteoAerosols, NROWS(MeteoAerosols)},
    {0, 14, MeteoGases, NROWS(MeteoGases)},
    {0, 15, MeteoRadar, NROWS(MeteoRadar)},
    {0, 18, MeteoNuclear, NROWS(MeteoNuclear)},
    {0, 19, MeteoAtmos, NROWS(MeteoAtmos)},
    {0, 190, MeteoText, NROWS(MeteoText)},
    {0, 253, MeteoText, NROWS(MeteoText)},
    {0, 191, MeteoMisc, NROWS(MeteoMisc)},
    {1, 0, HydroBasic, NROWS(HydroBasic)},
    {1, 1, HydroProb, NROWS(HydroProb)},
    {2, 0, LandVeg, NROWS(LandVeg)},
    {2, 3, LandSoil, NROWS(LandSoil)},
    {3, 0, SpaceImage, NROWS(SpaceImage)},
    {3, 1, SpaceQuantitative, NROWS(SpaceQuantitative)},
    {10, 0, OceanWaves, NROWS(OceanWaves)},
    {10, 1, OceanCurrents, NROWS(OceanCurrents)},
    {10, 2, OceanIce, NROWS(OceanIce)},
    {10, 3, OceanSurface, NROWS(OceanSurface)},
    {10, 191, OceanMisc, NROWS(OceanMisc)},
};

// Replacement names for rows of the parameter tables. Despite the name they are applied to MOS
// data as well as NDFD data.
static const struct {
  const char *name, *repl;
} NDFD_Overide[] = {{"TMP", "T"},       {"TMAX", "MaxT"},   {"TMIN", "MinT"},       {"DPT", "Td"},
                    {"APCP", "QPF"},    {"WDIR", "WindDir"}, {"WIND", "WindSpd"},   {"TCDC", "Sky"},
                    {"WVHGT", "WaveHeight"}, {"ASNOW", "SnowAmt"}, {"GUST", "WindGust"}};

// Indexes the table directly instead of searching it. Null means an unlisted category, a
// subcategory outside the table or a gap (a row without a name); findRow then turns to the local
// tables.
const grib_parm_row_st *Choose_GRIB2ParmTable(int prodType, int cat, int subcat) {
  for (const auto &t : ParmTables) {
    if (t.prodType == prodType && t.cat == cat) {
      if (subcat < 0 || subcat >= t.count || !t.rows[subcat].name) return nullptr;
      return &t.rows[subcat];
    }
  }
  return nullptr;
}

// 65535 is a 16-bit field with all bits set, the GRIB2 form of a missing subcentre, and is
// accepted like 0.
int IsData_NDFD(uint16_t center, uint16_t subcenter) {
  return center == 8 && (subcenter == 0 || subcenter == 65535);
}

int IsData_MOS(uint16_t center, uint16_t subcenter) { return center == 7 && subcenter == 14; }

// The local-table row for a parameter not in the parameter tables, by centre.
static const grib_local_row_st *localRow(uint16_t center, uint16_t subcenter, int prodType, int cat, int subcat) {
  // A null table goes with a count of 0, so for other centres the loop never touches it. Centre 8
  // with a subcentre other than 0 or 65535 also ends up here without a table.
  const grib_local_row_st *tab = nullptr;
  int n = 0;
  if (IsData_NDFD(center, subcenter)) {
    tab = NDFD_LclTable;
    n = NROWS(NDFD_LclTable);
  } else if (center == 7) {
    // Subcentre 5 is looked up in its own table alone; a miss there does not fall back to the NCEP
    // table. MOS data (centre 7, subcentre 14) uses the NCEP table.
    if (subcenter == 5) {
      tab = HPC_LclTable;
      n = NROWS(HPC_LclTable);
    } else {
      tab = NCEP_LclTable;
      n = NROWS(NCEP_LclTable);
    }
  }
  for (int i = 0; i < n; i++) {
    if (tab[i].prodType == prodType && tab[i].cat == cat && tab[i].subcat == subcat) return &tab[i];
  }
  return nullptr;
}

// A found row, from either kind of table.
struct found_row_st {
  // The texts are borrowed from the tables and must not be freed; callers format them into new
  // strings.
  const char *name, *comment, *unit;
  int convert;
  bool parm;  // from the parameter tables
};

// The parameter tables win, so a local row counts only where they have no entry. On false, *r is
// not written and must not be read. The parm flag matters later: replacement names apply only to
// rows from the parameter tables.
static bool findRow(uint16_t center, uint16_t subcenter, int prodType, int cat, int subcat, found_row_st *r) {
  const grib_parm_row_st *p = Choose_GRIB2ParmTable(prodType, cat, subcat);
  if (p) {
    *r = {p->name, p->comment, p->unit, p->convert, true};
    return true;
  }
  const grib_local_row_st *l = localRow(center, subcenter, prodType, cat, subcat);
  if (l) {
    *r = {l->name, l->comment, l->unit, l->convert, false};
    return true;
  }
  return false;
}

// Exact, case-sensitive match; null tells the caller to keep the table name.
static const char *overide(const char *name) {
  for (const auto &o : NDFD_Overide)
    if (!strcmp(o.name, name)) return o.repl;
  return nullptr;
}

// "%s%02d", "%s%02dy" or "%s%02dm" by the time range unit.
static void nameLen(char **out, const char *base, int32_t len, uint8_t unit) {
  // Two digits are a minimum, not a limit: base "QPF" gives "QPF06" for 6 in unit 1, "QPF03m" for
  // 3 in unit 3 and "QPF120" for 120 in unit 1.
  if (unit == 4)
    mallocSprintf(out, "%s%02dy", base, (int)len);
  else if (unit == 3)
    mallocSprintf(out, "%s%02dm", base, (int)len);
  else
    mallocSprintf(out, "%s%02d", base, (int)len);
}

// Every unit other than 3 and 4 is worded as hours; the length itself is not converted here.
static const char *lenWord(uint8_t unit) { return unit == 4 ? "yr" : unit == 3 ? "mon" : "hr"; }

// Names a field that is neither a probability nor a percentile. The special cases come first
// because they bypass the tables, and every path sets all four outputs. The unit is not added to
// the comment here; ParseElemName appends it.
static void ElemNameNorm(uint16_t center, uint16_t subcenter, int prodType, int templat, int cat, int subcat,
                         int32_t lenTime, uint8_t timeRangeUnit, char **name, char **comment, char **unit,
                         int *convert, uint8_t f_fstValue, double fstSurfValue, uint8_t f_sndValue,
                         double sndSurfValue) {
  bool ndfd = IsData_NDFD(center, subcenter), mos = IsData_MOS(center, subcenter);
  // A length of 8 in unit 1 gives "Ozone08" and "8 hr Average Ozone Concentration"; without a
  // positive length the name has no number.
  if (prodType == 0 && templat == 8 && cat == 14 && subcat == 193) {
    if (lenTime <= 0) {
      mallocSprintf(name, "AVGOZCON");
      mallocSprintf(comment, "Average Ozone Concentration");
    } else {
      nameLen(name, "Ozone", lenTime, timeRangeUnit);
      mallocSprintf(comment, "%d %s Average Ozone Concentration", (int)lenTime, lenWord(timeRangeUnit));
    }
    mallocSprintf(unit, "[PPB]");
    *convert = 0;
    return;
  }
  // The distance between the two surfaces tells surface smoke from column smoke: 0 to 100 gives
  // "smokes", 0 to 5000 gives "smokec". The narrow range must be tested first, as it lies within
  // the wide one. A larger distance falls through to the table lookup.
  if (f_fstValue && f_sndValue && center == 7 && prodType == 0 && cat == 13 && subcat == 195) {
    float d = (float)sndSurfValue - (float)fstSurfValue;
    if (d >= -100 && d <= 100) {
      mallocSprintf(name, "smokes");
      mallocSprintf(comment, "Surface level smoke from fires");
      mallocSprintf(unit, "[log10(\xB5g/m^3)]");
      *convert = 6;
      return;
    }
    if (d >= -5000 && d <= 5000) {
      mallocSprintf(name, "smokec");
      mallocSprintf(comment, "Average vertical column smoke from fires");
      mallocSprintf(unit, "[log10(\xB5g/m^3)]");
      *convert = 6;
      return;
    }
  }
  found_row_st r;
  if (!findRow(center, subcenter, prodType, cat, subcat, &r)) {
    mallocSprintf(name, "unknown");
    mallocSprintf(comment, "(prodType %d, cat %d, subcat %d)", prodType, cat, subcat);
    mallocSprintf(unit, "[-]");
    *convert = 0;
    return;
  }
  const char *ov;
  // Must precede the replacement-name branch, which also matches APCP and ASNOW but would lose the
  // length: 6 in unit 1 has to become "QPF06", not "QPF".
  if (r.parm && mos && (!strcmp(r.name, "APCP") || !strcmp(r.name, "ASNOW"))) {
    nameLen(name, !strcmp(r.name, "APCP") ? "QPF" : "SnowAmt", lenTime, timeRangeUnit);
    mallocSprintf(comment, "%02d %s %s", (int)lenTime, lenWord(timeRangeUnit), r.comment);
  } else if (r.parm && (ndfd || mos) && (ov = overide(r.name)) != nullptr) {
    mallocSprintf(name, "%s", ov);
    mallocSprintf(comment, "%s", r.comment);
  } else if (lenTime > 0 && ((prodType == 1 && cat == 1 && subcat == 2) || (prodType == 0 && cat == 19 && subcat == 2) ||
                             (prodType == 0 && cat == 1 && subcat == 8))) {
    // Only these three parameters carry their length in the name; for other table rows reaching
    // this chain's end, lenTime is ignored. A row with a replacement name for NDFD or MOS has
    // already been taken above.
    nameLen(name, r.name, lenTime, timeRangeUnit);
    mallocSprintf(comment, "%02d %s %s", (int)lenTime, lenWord(timeRangeUnit), r.comment);
  } else {
    mallocSprintf(name, "%s", r.name);
    mallocSprintf(comment, "%s", r.comment);
  }
  mallocSprintf(unit, "[%s]", r.unit);
  *convert = r.convert;
}

// Length prefix of a probability description ("" with no time range).
static void probPrefix(char *buf, size_t n, int32_t len, uint8_t unit) {
  // The text ends in a space so that it can stand directly before the description.
  if (len < 1)
    buf[0] = '\0';
  else
    snprintf(buf, n, "%02d %s ", (int)len, lenWord(unit));
}

// Chooses the naming by product template: 5 and 9 are probabilities, 6 and 10 percentiles, the
// rest go to ElemNameNorm. The three texts are allocated for the caller to free. The pointers are
// cleared without being freed, so they must not hold the only reference to older texts on entry.
void ParseElemName(uint16_t center, uint16_t subcenter, int prodType, int templat, int cat, int subcat,
                   int32_t lenTime, uint8_t timeRangeUnit, uint8_t timeIncrType, uint8_t genID,
                   uint8_t probType, double lowerProb, double upperProb, char **name, char **comment,
                   char **unit, int *convert, int8_t percentile, uint8_t genProcess, uint8_t f_fstValue,
                   double fstSurfValue, uint8_t f_sndValue, double sndSurfValue) {
  (void)genID;
  *name = *comment = *unit = nullptr;
  *convert = 0;
  bool ndfd = IsData_NDFD(center, subcenter), mos = IsData_MOS(center, subcenter);
  char pre[40];
  // The branches run from special to general, and the last one handles any element by table
  // lookup. Probabilities are in percent, so convert stays 0 except where ElemNameNorm sets it.
  if (templat == 5 || templat == 9) {
    mallocSprintf(unit, "[%%]");
    // These fields keep their ordinary name and unit. The percent text is released first because
    // ElemNameNorm sets a unit on every path.
    if (ndfd && prodType == 0 && cat == 19) {
      free(*unit);
      *unit = nullptr;
      ElemNameNorm(center, subcenter, prodType, templat, cat, subcat, lenTime, timeRangeUnit, name, comment, unit,
                   convert, f_fstValue, fstSurfValue, f_sndValue, sndSurfValue);
    } else if ((ndfd || mos) && prodType == 0 && cat == 1 && subcat == 8) {
      if (probType == 0 || probType == 3) {
        const char *ab = probType == 0 ? "Blw" : "Abv";
        const char *word = probType == 0 ? "below average" : "above average";
        char base[20];
        snprintf(base, sizeof base, "ProbPrcp%s", ab);
        if (lenTime < 1) {
          mallocSprintf(name, "%s", base);
          mallocSprintf(comment, "Prob of precip %s", word);
        } else {
          nameLen(name, base, lenTime, timeRangeUnit);
          mallocSprintf(comment, "%02d %s Prob of Precip %s", (int)lenTime, lenWord(timeRangeUnit), word);
        }
      } else {
        // The limit is in millimetres, and 0.254 mm is 0.01 inch, which gets the plain "PoP" name.
        // The comparison is exact: a value that is only close takes the other branch and gets the
        // suffix 001.
        if (upperProb == 0.254) {
          if (lenTime < 1)
            mallocSprintf(name, "PoP");
          else
            nameLen(name, "PoP", lenTime, timeRangeUnit);
        } else {
          // Hundredths of an inch, rounded: 6.35 / 0.254 = 25, so a length of 12 in unit 1 gives
          // "PoP12-025" and no length gives "PoP-p025". The comment shows inches, here 0.25.
          int hund = (int)(upperProb / 0.254 + 0.5);
          if (lenTime < 1) {
            mallocSprintf(name, "PoP-p%03d", hund);
          } else {
            char *b = nullptr;
            nameLen(&b, "PoP", lenTime, timeRangeUnit);
            mallocSprintf(name, "%s-%03d", b, hund);
            free(b);
          }
        }
        probPrefix(pre, sizeof pre, lenTime, timeRangeUnit);
        mallocSprintf(comment, "%sProb of Precip > %g In.", pre, upperProb / 25.4);
      }
    } else if ((ndfd || mos) && prodType == 10 && cat == 3 && subcat == 192) {
      // Metres to whole feet: 3.048 m gives 10, hence "ProbSurge10i" for increment type 2 and
      // "ProbSurge10c" for any other. The comment keeps metres.
      int ft = (int)(upperProb / 0.3048 + 0.5);
      char b[24];
      snprintf(b, sizeof b, "ProbSurge%02d%c", ft, timeIncrType == 2 ? 'i' : 'c');
      mallocSprintf(name, "%s", b);
      mallocSprintf(comment, "%02d %s Prob of Hurricane Storm Surge > %g m", (int)lenTime, lenWord(timeRangeUnit),
                    upperProb);
    } else if (ndfd && prodType == 0 && cat == 2 && subcat == 1) {
      // Metres per second to whole knots (1852 m per nautical mile): 17.5 gives 34.02, so the name
      // has 34.
      int kt = (int)(3600 * upperProb / 1852 + 0.5);
      char b[24];
      snprintf(b, sizeof b, "ProbWindSpd%02d%c", kt, timeIncrType == 2 ? 'i' : 'c');
      mallocSprintf(name, "%s", b);
      mallocSprintf(comment, "%02d %s Prob of Wind speed > %g m/s", (int)lenTime, lenWord(timeRangeUnit), upperProb);
    } else {
      found_row_st r;
      if (!findRow(center, subcenter, prodType, cat, subcat, &r)) {
        mallocSprintf(name, "ProbUnknown");
        mallocSprintf(comment, "Prob of (prodType %d, cat %d, subcat %d)", prodType, cat, subcat);
      } else {
        const char *suffix = "";
        // For NDFD or MOS temperature the limits are replaced by above or below average. Type 2, a
        // range, has no such side, so its empty suffix switches avg off again and the limits are
        // printed.
        bool avg = r.parm && (ndfd || mos) && !strcmp(r.name, "TMP") && probType <= 4;
        if (avg) suffix = (probType == 1 || probType == 3) ? "Abv" : (probType == 0 || probType == 4) ? "Blw" : "";
        if (!*suffix) avg = false;
        char base[64];
        snprintf(base, sizeof base, "Prob%s%s", r.name, suffix);
        if (lenTime < 1)
          mallocSprintf(name, "%s", base);
        else
          nameLen(name, base, lenTime, timeRangeUnit);
        probPrefix(pre, sizeof pre, lenTime, timeRangeUnit);
        mallocSprintf(comment, "%sProb of %s ", pre, r.comment);
        if (avg) {
          reallocSprintf(comment, "%s", suffix[0] == 'A' ? "above average" : "below average");
        } else {
          // The type decides which limit is valid: 0 and 3 compare with the lower one, 1 and 4
          // with the upper one, and 2 uses both with the lower included. The limits are printed in
          // the table's unit, unconverted.
          switch (probType) {
            case 0: reallocSprintf(comment, "< %g %s", lowerProb, r.unit); break;
            case 1: reallocSprintf(comment, "> %g %s", upperProb, r.unit); break;
            case 2: reallocSprintf(comment, ">= %g, < %g %s", lowerProb, upperProb, r.unit); break;
            case 3: reallocSprintf(comment, "> %g %s", lowerProb, r.unit); break;
            case 4: reallocSprintf(comment, "< %g %s", upperProb, r.unit); break;
            default: reallocSprintf(comment, "%s", r.unit); break;
          }
        }
      }
      *convert = 0;
    }
  } else if (templat == 6 || templat == 10) {
    found_row_st r;
    if (!findRow(center, subcenter, prodType, cat, subcat, &r)) {
      mallocSprintf(name, "unknown");
      mallocSprintf(comment, "(prodType %d, cat %d, subcat %d)", prodType, cat, subcat);
      mallocSprintf(unit, "[-]");
      *convert = 0;
    } else {
      const char *n = r.name;
      const char *ov;
      if (r.parm && (center == 8 || center == 7) && (ndfd || mos) && (ov = overide(r.name)) != nullptr) n = ov;
      // The percentile is in the name but the time length only in the comment, so the 12 and 24
      // hour versions of an element share one name.
      mallocSprintf(name, "%s%02d", n, (int)percentile);
      if (lenTime < 1)
        mallocSprintf(comment, "%s Percentile(%d)", r.comment, (int)percentile);
      else
        mallocSprintf(comment, "%02d %s %s Percentile(%d)", (int)lenTime, lenWord(timeRangeUnit), r.comment,
                      (int)percentile);
      mallocSprintf(unit, "[%s]", r.unit);
      *convert = r.convert;
    }
  } else {
    ElemNameNorm(center, subcenter, prodType, templat, cat, subcat, lenTime, timeRangeUnit, name, comment, unit,
                 convert, f_fstValue, fstSurfValue, f_sndValue, sndSurfValue);
  }
  // An error is a difference, so an offset conversion would spoil it: 1 K would turn into 1.8 -
  // 459.67 = -457.87 F. Setting convert to 0 makes ComputeUnit leave the values alone.
  if (genProcess == 6 || genProcess == 7) {
    reallocSprintf(name, "ERR");
    *convert = 0;
    reallocSprintf(comment, " error %s", *unit ? *unit : "");
  } else {
    reallocSprintf(comment, " %s", *unit ? *unit : "");
  }
}

// Gives factor and offset for value * unitM + unitB: 300 K becomes 80.33 F or 26.85 C. Returns 0
// if a conversion was chosen. Otherwise it returns 1 with factor 1 and offset 0, which is the
// outcome for any pair of convert and f_unit not listed. unitName gets a new text either way, and
// its old value is not freed.
int ComputeUnit(int convert, char *origName, int8_t f_unit, double *unitM, double *unitB, char **unitName) {
  *unitName = nullptr;
  switch (convert) {
    case 1:
      if (f_unit == 1) {
        mallocSprintf(unitName, "[F]");
        *unitM = 1.8;
        *unitB = -459.67;
        return 0;
      }
      if (f_unit == 2) {
        mallocSprintf(unitName, "[C]");
        *unitM = 1;
        *unitB = -273.15;
        return 0;
      }
      break;
    case 2:
      // Starts from millimetres; case 4 also yields inches but starts from metres, hence the
      // different factors.
      if (f_unit == 1) {
        mallocSprintf(unitName, "[inch]");
        *unitM = 1 / 25.4;
        *unitB = 0;
        return 0;
      }
      break;
    case 3:
      if (f_unit == 1) {
        mallocSprintf(unitName, "[feet]");
        *unitM = 3.2808398950131235;
        *unitB = 0;
        return 0;
      }
      break;
    case 4:
      if (f_unit == 1) {
        mallocSprintf(unitName, "[inch]");
        *unitM = 39.37007874015748;
        *unitB = 0;
        return 0;
      }
      break;
    case 5:
      if (f_unit == 1) {
        mallocSprintf(unitName, "[knots]");
        *unitM = 3600.0 / 1852.0;
        *unitB = 0;
        return 0;
      }
      break;
    case 6:
      // Edits origName in place, so it must be writable. Dropping the last two characters and
      // skipping the first seven turns "[log10(X)]" into "[X]". The factor -10 marks a logarithmic
      // field rather than being a scale.
      if ((f_unit == 1 || f_unit == 2) && origName) {
        size_t len = strlen(origName);
        // Without this test a shorter text would make len - 2 wrap around and write far outside
        // the string.
        if (len >= 2) origName[len - 2] = '\0';
        if (strlen(origName) > 21) origName[21] = '\0';
        if (strlen(origName) >= 7) {
          mallocSprintf(unitName, "[%s]", origName + 7);
          *unitM = -10;
          *unitB = 0;
          return 0;
        }
      }
      break;
    default: break;
  }
  *unitM = 1;
  *unitB = 0;
  mallocSprintf(unitName, "[GRIB2 unit]");
  return 1;
}

// Maps the sparse surface codes onto the dense Surface table: 105 becomes row 11 + 5 = 16. Rows
// must keep this order, or codes get the wrong names. The result is never null. f_reserved starts
// as 1 and is cleared only for a code with a definite row, so it is also 1 for the missing code
// 255.
const grib_surface_row_st *Table45Index(int i, int *f_reserved, uint16_t center, uint16_t subcenter) {
  (void)subcenter;
  *f_reserved = 1;
  if (i <= 0 || i > 255) return &Surface[kSurfReserved];
  if (i >= 1 && i <= 9) {
    *f_reserved = 0;
    return &Surface[i];
  }
  if (i == 20) {
    *f_reserved = 0;
    return &Surface[10];
  }
  if (i >= 100 && i <= 109) {
    *f_reserved = 0;
    return &Surface[11 + (i - 100)];
  }
  if (i == 111) {
    *f_reserved = 0;
    return &Surface[21];
  }
  if (i == 117) {
    *f_reserved = 0;
    return &Surface[22];
  }
  if (i == 160) {
    *f_reserved = 0;
    return &Surface[23];
  }
  if (i == 255) return &Surface[kSurfMissing];
  if (i >= 192 && i <= 254) {
    // The local range 192 to 254 has meanings for centre 7 only; a code not found there, or from
    // another centre, gets the shared local row with f_reserved still 1.
    if (center == 7) {
      for (const auto &s : NCEP_Surface) {
        if (s.code == i) {
          *f_reserved = 0;
          return &s.row;
        }
      }
    }
    return &ReservedLocal;
  }
  return &Surface[kSurfReserved];
}

// "%f" without trailing zeros and point; values too long for the text are written with "%g".
static void valueText(char *buf, size_t n, double v) {
  // 850 is first "850.000000" and ends as "850", while 1e14 would take 22 characters and is
  // written "1e+14". The limit of 20 is tighter than the 40-byte buffers of the caller.
  int w = snprintf(buf, n, "%f", v);
  if (w < 0 || (size_t)w >= 20) {
    snprintf(buf, n, "%g", v);
    return;
  }
  // Trimming stops at the point, so the zeros of a whole number such as 100 survive; the bare
  // point is then removed.
  if (strchr(buf, '.')) {
    strTrimRight(buf, '0');
    size_t l = strlen(buf);
    if (l && buf[l - 1] == '.') buf[l - 1] = '\0';
  }
}

void ParseLevelName(uint16_t center, uint16_t subcenter, uint8_t surfType, double value, int8_t f_sndValue,
                    double sndValue, char **shortLevelName, char **longLevelName) {
  // Old texts are freed here, unlike in ParseElemName, so both pointers must be null or hold heap
  // strings on entry.
  free(*shortLevelName);
  *shortLevelName = nullptr;
  free(*longLevelName);
  *longLevelName = nullptr;
  int reserved;
  const grib_surface_row_st *s = Table45Index(surfType, &reserved, center, subcenter);
  char v1[40], v2[40];
  valueText(v1, sizeof v1, value);
  if (f_sndValue) {
    valueText(v2, sizeof v2, sndValue);
    // A reserved code gets its number in brackets after the name, because different codes share
    // the same table row and would otherwise read alike. With two surfaces the values are joined
    // first, as in "0-10-" followed by the name.
    if (reserved) {
      mallocSprintf(shortLevelName, "%s-%s-%s(%d)", v1, v2, s->name, (int)surfType);
      mallocSprintf(longLevelName, "%s-%s[%s] %s(%d) (%s)", v1, v2, s->unit, s->name, (int)surfType, s->comment);
    } else {
      mallocSprintf(shortLevelName, "%s-%s-%s", v1, v2, s->name);
      mallocSprintf(longLevelName, "%s-%s[%s] %s=\"%s\"", v1, v2, s->unit, s->name, s->comment);
    }
  } else {
    if (reserved) {
      mallocSprintf(shortLevelName, "%s-%s(%d)", v1, s->name, (int)surfType);
      mallocSprintf(longLevelName, "%s[%s] %s(%d) (%s)", v1, s->unit, s->name, (int)surfType, s->comment);
    } else {
      mallocSprintf(shortLevelName, "%s-%s", v1, s->name);
      mallocSprintf(longLevelName, "%s[%s] %s=\"%s\"", v1, s->unit, s->name, s->comment);
    }
  }
}
