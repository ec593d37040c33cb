// Stand-in for the alarm icons.
#include "stubs/main_dials.h"

int AlarmIconsInit(void) { return 0; }
void AlarmIconsFree(void) {}
