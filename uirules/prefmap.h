// Window-free mapping of the preferences dialog's controls onto the copies of the settings, and the depth-contour text.
#ifndef NAUTIVA_UIRULES_PREFMAP_H
#define NAUTIVA_UIRULES_PREFMAP_H

#include <stddef.h>
#include <stdint.h>

#include "uirules/prefapply.h"

// Control kinds.
enum { PREF_CHECK = 1, PREF_CHOICE, PREF_SPIN, PREF_SLIDER, PREF_CONTOUR };

// One control of the dialog that shows a setting: window id, kind, label (as the dialog builds
// it, before the toolkit's translation), range of a spin control or slider, entries of a choice.
struct pref_control_st {
  int id;
  int kind;
  const char *label;
  int min, max;
  const char *const *entries;  // null-terminated, choices only
};

// The controls in table order: check boxes, choices, sliders and spin controls, the contour field.
extern const pref_control_st prefControls[];
#define PREF_CONTROL_COUNT 51

// The controls' states: check box 0 or 1, a choice's entry, a spin control's or slider's number;
// the contour field's text, the unit it shows (1 metres, 2 feet), the contour in metres the text
// gave and whether the text reads as a contour; whether choice 11936 is enabled.
struct pref_ui_st {
  int value[PREF_CONTROL_COUNT];
  char contourText[16];
  int contourUnit;
  double contourMetres;
  bool contourValid;
  bool apChoiceEnabled;
};

// Index of the control with window id in prefControls, -1 when none.
int PrefsControlIndex(int id);

// Sets every control from the copies (the dialog's opening). Never fails.
void PrefsFill(const pref_values_st *copies, pref_ui_st *ui);

// Writes every control but the contour field into the copies (OK). Bits a control does not own
// are carried through; no pointer field of the copies is touched. Never fails.
void PrefsWrite(const pref_ui_st *ui, pref_values_st *copies);

// Reads a contour text as strtod does from its start ("2.5x" is 2.5) in the unit (1 metres,
// 2 feet) and gives metres. RC_MALFORMED (metres set to 0) when the text does not begin with a
// number or reads as NaN, infinite or below 0; RC_BAD_ARGUMENT for a null argument or unknown unit.
int PrefsContourRead(const char *text, int unit, double *metres);

// The contour in metres as the field shows it in the unit: "%0.2f", locale-free. Never fails.
void PrefsContourFormat(double metres, int unit, char *out, size_t size);

// The contour field edited to text (at most 6 characters are kept): the contour in metres
// follows it, 0 for a text PrefsContourRead refuses. Never fails.
void PrefsContourEdited(pref_ui_st *ui, const char *text);

// The contour unit chosen (1 metres, 2 feet): the text is read as a number (0 when it is none),
// converted and shown "%0.2f"; the contour in metres does not change. The unit shown already
// changes nothing. Never fails.
void PrefsContourUnit(pref_ui_st *ui, int unit);

// OK: RC_MALFORMED when the contour text is refused (nothing written); else the contour and
// every control are written into the copies (PrefsWrite) and 0.
int PrefsOk(const pref_ui_st *ui, pref_values_st *copies);

// The shown state of the control at index as text: "true"/"false", the choice's entry, the
// number, the contour text. RC_BAD_ARGUMENT for a bad index or null argument, else 0.
int PrefsControlText(const pref_ui_st *ui, int index, char *out, size_t size);

// Sets the control with window id from text as the user could: "true"/"false" (or 1/0) for a
// check box, an entry's text for a choice, a whole number within range for a spin control or
// slider, a contour text the OK check accepts. 0; RC_NOT_FOUND for an unknown id; RC_MALFORMED for
// a value the control cannot take (nothing changed); RC_BAD_ARGUMENT for a null argument.
int PrefsControlSet(pref_ui_st *ui, int id, const char *text);

#endif
