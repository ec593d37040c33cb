// Rules of the chart download page's run without a window: why a chart failed, in words, and the summary of what a run installed and what it did not.
#ifndef NAUTIVA_UIRULES_ENCRULES_H
#define NAUTIVA_UIRULES_ENCRULES_H

#include <stdint.h>

struct enc_entry_st;

// The reason of a failed chart download in words (no capital, no full stop), from the result code
// and the step that failed (enc_entry_st.failure, ENC_FAIL_*; 0 when unknown). Never null.
const char *EncFailReason(int rc, int failure);

// The text of the message box of a failed chart: the log line of the failure (ENCFetchErrorText,
// without its line break), ": ", the reason and the code in parentheses, into buf (n bytes,
// always terminated).
void EncFailText(int rc, int failure, const char *name, char *buf, int n);

// The summary after a run over count entries with their results (enc_run_st.rcs: ENCGetCell's
// failure, else ENCAddEnc's result; RC_INCOMPLETE for an entry not reached): a first line, then
// "Installed: " with the names installed, "Not installed: " with each failed name and its reason,
// "Not tried: " with the names a cancel left, each list on its own line and left out when empty.
// Into buf (n bytes, always terminated). 1 when the summary is to be shown (a chart failed), else
// 0 (buf then empty).
int EncRunSummary(enc_entry_st *const *entries, const int32_t *rcs, int count, char *buf, int n);

#endif
