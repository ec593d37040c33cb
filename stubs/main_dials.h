// Stand-in for the alarm icons the main window drives.
#ifndef NAUTIVA_STUBS_MAIN_DIALS_H
#define NAUTIVA_STUBS_MAIN_DIALS_H

#include <mxml.h>

// Stands for ui/ alarmicons: AlarmIconsInit, AlarmIconsFree.
int AlarmIconsInit(void);
void AlarmIconsFree(void);

#endif
