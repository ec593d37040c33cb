// NDFD hazard keys ("HW.W^GL.Y"): hazards, significances, English and the ranking code.
#include "grib/hazard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grib/myerror.h"

// Turns a hazard key such as "HW.W^GL.Y" into table rows, significances, English texts and one
// ranking code. ParseHazardString splits the key and stores the HazCode row of each word with its
// significance; Hazard2English and HazTable1 then work from those stored numbers. The row number
// is the stored value, so the rows must keep their order and "None" must stay at row 59, which is
// HAZ_NONE. The texts belong to the record, and FreeHazardString must release them before the
// record is parsed into again.
static const struct {
  const char *abrev, *name;
} HazCode[60] = {
    {"FA", "Areal Flood"}, {"BZ", "Blizzard"}, {"CF", "Coastal Flood"}, {"EH", "Excessive Heat"},
    {"EC", "Extreme Cold"}, {"FW", "Fire Weather"}, {"FF", "Flash Flood"}, {"FZ", "Freeze"}, {"GL", "Gale"},
    {"HZ", "Hard Freeze"}, {"SE", "Hazardous Seas"}, {"UP", "Heavy Freezing Spray"}, {"HW", "High Wind"},
    {"HF", "Hurricane Force"}, {"HU", "Hurricane"}, {"HI", "Hurricane Wind"}, {"LE", "Lake Effect Snow"},
    {"LS", "Lakeshore Flood"}, {"SV", "Severe Thunderstorm"}, {"SR", "Storm"}, {"TO", "Tornado"},
    {"TR", "Tropical Storm"}, {"TI", "Tropical Storm Wind"}, {"TS", "Tsunami"}, {"TY", "Typhoon"},
    {"WC", "Wind Chill"}, {"WS", "Winter Storm"}, {"DS", "Dust Storm"}, {"HS", "Heavy Snow"}, {"SU", "High Surf"},
    {"IS", "Ice Storm"}, {"IP", "Sleet"}, {"AS", "Air Stagnation"}, {"AF", "Ashfall"}, {"MH", "Ashfall"},
    {"DU", "Blowing Dust"}, {"BS", "Blowing Snow"}, {"BW", "Brisk Wind"}, {"FG", "Dense Fog"},
    {"MF", "Dense Fog"}, {"SM", "Dense Smoke"}, {"MS", "Dense Smoke"}, {"ZF", "Freezing Fog"},
    {"ZR", "Freezing Rain"}, {"ZY", "Heavy Freezing Spray"}, {"FR", "Frost"}, {"HT", "Heat"},
    {"LB", "Lake Effect Snow and Blowing Snow"}, {"LW", "Lake Wind"}, {"LO", "Low Water"}, {"SC", "Small Craft"},
    {"SW", "Small Craft for Hazardous Seas"}, {"RB", "Small Craft for Rough Bar"}, {"SI", "Small Craft for Winds"},
    {"SN", "Snow"}, {"SB", "Snow and Blowing Snow"}, {"WI", "Wind"}, {"WW", "Winter Weather"},
    {"MA", "Special Marine"}, {"None", "None"},
};

// Overwrites the text pointers without freeing them, so it may only run on a new record or after
// the texts were freed. valid_index is left as the caller set it.
static void initRecord(hazard_string_st *h) {
  h->numValid = 0;
  for (int i = 0; i < NUM_HAZARD_WORD; i++) {
    h->haz[i] = HAZ_NONE;
    h->sig[i] = 4;
    h->english[i] = nullptr;
  }
  h->SimpleCode = 0;
}

// The reset to null pointers makes a second call on the same record harmless.
void FreeHazardString(hazard_string_st *h) {
  for (int i = 0; i < NUM_HAZARD_WORD; i++) free(h->english[i]);
  initRecord(h);
}

// Rebuilds the texts of the first numValid entries from haz and sig, replacing older ones. Row 12
// with significance 3 gives "High Wind Warning"; a significance of 4 or more adds no suffix.
void Hazard2English(hazard_string_st *h) {
  static const char *const sigName[5] = {" Watch", " Statement", " Advisory", " Warning", ""};
  for (int i = 0; i < h->numValid; i++) {
    free(h->english[i]);
    h->english[i] = nullptr;
    if (h->haz[i] == HAZ_NONE)
      mallocSprintf(&h->english[i], "<None>");
    else
      mallocSprintf(&h->english[i], "%s%s", HazCode[h->haz[i]].name, sigName[h->sig[i] > 4 ? 4 : h->sig[i]]);
  }
}

// The lowest rank among the entries wins. "HW.W^WI.Y" finds 28 in the warnings and 98 in the
// advisories and returns 28.
int HazTable1(const hazard_string_st *h) {
  struct rank_st {
    const char *abrev;
    int rank;
  };
  static const rank_st warn[] = {{"HF", 15}, {"HI", 16}, {"HU", 17}, {"TY", 20}, {"BZ", 23}, {"IS", 24}, {"TI", 25},
                                 {"HS", 26}, {"WS", 27}, {"HW", 28}, {"TR", 29}, {"SR", 31}, {"CF", 36}, {"LS", 37},
                                 {"SU", 40}, {"IP", 41}, {"LE", 42}, {"EH", 43}, {"DS", 44}, {"GL", 53}, {"WC", 57},
                                 {"EC", 58}, {"HZ", 59}, {"FZ", 60}, {"FW", 61}, {"UP", 88}, {"SE", 95}};
  static const rank_st watch[] = {{"TO", 46},  {"SV", 48},  {"FF", 49},  {"HU", 62},  {"TY", 64},  {"BZ", 108},
                                  {"TI", 109}, {"TR", 110}, {"HI", 112}, {"WS", 113}, {"CF", 114}, {"LS", 115},
                                  {"FA", 117}, {"HW", 118}, {"EH", 119}, {"EC", 120}, {"WC", 121}, {"LE", 122},
                                  {"FZ", 123}, {"FW", 124}};
  static const rank_st adv[] = {{"SB", 68},  {"ZR", 69},  {"IP", 71},  {"WW", 72},  {"LB", 73},  {"LE", 74},
                                {"WC", 75},  {"HT", 76},  {"LS", 82},  {"CF", 83},  {"SU", 85},  {"BS", 86},
                                {"SN", 87},  {"SM", 89},  {"SW", 90},  {"RB", 91},  {"SI", 92},  {"SC", 93},
                                {"BW", 94},  {"FG", 96},  {"LW", 97},  {"WI", 98},  {"DU", 99},  {"FR", 100},
                                {"AF", 101}, {"ZF", 102}, {"UP", 103}, {"AS", 104}, {"LO", 105}};
  int best = 9999;
  for (int i = 0; i < h->numValid; i++) {
    if (h->haz[i] >= HAZ_NONE) continue;
    // A statement (significance 1) has no table, so n stays 0 and the entry adds nothing to the
    // ranking.
    const rank_st *t = nullptr;
    size_t n = 0;
    if (h->sig[i] == 3) {
      t = warn;
      n = sizeof warn / sizeof *warn;
    } else if (h->sig[i] == 0) {
      t = watch;
      n = sizeof watch / sizeof *watch;
    } else if (h->sig[i] == 2) {
      t = adv;
      n = sizeof adv / sizeof *adv;
    }
    for (size_t k = 0; k < n; k++)
      if (!strcmp(t[k].abrev, HazCode[h->haz[i]].abrev) && t[k].rank < best) best = t[k].rank;
  }
  // The highest rank in the tables is 124, so this turns the start value 9999, meaning that
  // nothing was ranked, into 0.
  return best >= 132 ? 0 : best;
}

void ParseHazardString(hazard_string_st *h, char *data, int simpleVer) {
  initRecord(h);
  if (!strcmp(data, "<None>")) {
    h->numValid = 1;
    mallocSprintf(&h->english[0], "<None>");
    return;
  }
  int n = 0;
  // Words after the fifth valid one are dropped. A word that is not recognised does not advance n,
  // so the valid entries stay packed from index 0.
  for (char *w = data; *w && n < NUM_HAZARD_WORD;) {
    char *end = strchr(w, '^');
    size_t len = end ? (size_t)(end - w) : strlen(w);
    const char *dot = (const char *)memchr(w, '.', len);
    // The word needs a character after the dot, and at most 7 before it so that the abbreviation
    // and its terminator fit in ab.
    if (dot && dot + 1 < w + len && dot - w < 8) {
      char ab[8];
      memcpy(ab, w, (size_t)(dot - w));
      ab[dot - w] = '\0';
      int sig = -1;
      switch (dot[1]) {
        case 'A': sig = 0; break;
        case 'S': sig = 1; break;
        case 'Y': sig = 2; break;
        case 'W': sig = 3; break;
        default: break;
      }
      int row = -1;
      for (int k = 0; k < 60; k++)
        if (!strcmp(HazCode[k].abrev, ab)) row = k;
      if (row >= 0 && sig >= 0) {
        h->haz[n] = (uint8_t)row;
        h->sig[n] = (uint8_t)sig;
        n++;
      }
    }
    if (!end) break;
    w = end + 1;
  }
  // A key without one recognised word is kept as its own English text, with haz[0] still HAZ_NONE,
  // so callers always find at least one entry.
  if (n == 0) {
    h->numValid = 1;
    mallocSprintf(&h->english[0], "%s", data);
  } else {
    h->numValid = (uint8_t)n;
    Hazard2English(h);
  }
  // For other values of simpleVer the code stays 0 from initRecord.
  if (simpleVer == 1) h->SimpleCode = HazTable1(h);
}

void PrintHazardString(const hazard_string_st *h) {
  printf("numValid %d\n", h->numValid);
  for (int i = 0; i < h->numValid; i++) {
    printf("Haz=%d, Sig=%d ::", h->haz[i], h->sig[i]);
    printf("HazName=%s ::", HazCode[h->haz[i] < 60 ? h->haz[i] : 59].name);
    printf("SimpleHazCode=%d ::", h->SimpleCode);
    printf("English=%s\n", h->english[i] ? h->english[i] : "");
  }
  printf("\n");
}
