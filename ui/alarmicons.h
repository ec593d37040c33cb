// The alarm light pictures as toolkit bitmaps, drawn once at start-up and kept for the whole run.
#ifndef NAUTIVA_UI_ALARMICONS_H
#define NAUTIVA_UI_ALARMICONS_H

class wxBitmap;

// 21 entries (uirules/alarmpaint.h has the table); entry 0 and any picture that could not be made are
// null. Owned by this module; the alarm window only reads it.
extern wxBitmap *AlarmIcons[21];

// Sets every entry null, then draws the six alarms' pictures. Returns 0.
int AlarmIconsInit(void);
// Deletes every entry and sets it null; harmless twice. Returns 0.
int AlarmIconsFree(void);
// Draw one alarm's pictures into its entries. Each returns 0.
int AlarmIconsArrival(void);
int AlarmIconsDepth(void);
int AlarmIconsAnchor(void);
int AlarmIconsXTE(void);
int AlarmIconsCPA(void);
int AlarmIconsData(void);

#endif
