// The AIS list's cells, row colours, sorts and detail HTML without a window.
#ifndef NAUTIVA_UIRULES_AISROWS_H
#define NAUTIVA_UIRULES_AISROWS_H

#include <stdint.h>

#include <string>

struct ais_entry_st;
struct ais_ship_st;
struct conf_st;

#define AIS_COLUMNS 7

// Row colours.
#define AIS_ROW_PLAIN 0
#define AIS_ROW_RED 1   // a dangerous target
#define AIS_ROW_BLUE 2  // the ignored vessel

// The text of one cell (columns MMSI, Name, LOA, Distance, Bearing, CPA, TCPA). magvar (west
// positive) is added to the bearing when the settings show magnetic courses. Empty for a null
// entry or another column.
std::string AisCellText(const conf_st *conf, const ais_entry_st *entry, int column, double magvar);
// The TCPA cell of a time in seconds: "Now", "%02dm:%02ds", or "%02dm" from 600 s on.
std::string AisTcpaText(int32_t seconds);
// AIS_ROW_* of an entry.
int AisRowColour(const ais_entry_st *entry);

// The list's sort state: column 0 to 6 and direction.
struct ais_sort_st {
  int32_t column;
  int32_t desc;
};
// Applies a heading click (keep false) or a re-sort (column -1 or keep true) to the state.
void AisSortChoose(ais_sort_st *state, int column, bool keep);
// Sorts the row index (entry numbers) stably by the state's column and direction. 0; -1 for a
// null argument or no memory (the index is then unchanged).
int AisSortRows(const ais_entry_st *entries, int32_t *rows, int n, const ais_sort_st *state);

// Escapes &, <, > and " of a text from the radio for HTML.
std::string AisHtmlEscape(const char *text);
// The detail HTML of a target; site is the ship-information page's address (empty or null: the
// MMSI is shown without a link). A null target gives "<body></body>".
std::string AisDetailHtml(const conf_st *conf, const ais_ship_st *target, const char *site);
// The link the detail pane shows for an MMSI under site, or empty when site is not an http or
// https address.
std::string AisInfoLink(const char *site, uint32_t mmsi);
// True when a clicked link may be opened: it is the MMSI link of site for some MMSI.
bool AisLinkAllowed(const char *site, const char *href);

#endif
