// Stand-in for the hot keys: nothing is registered.
#include "stubs/main_ports.h"

int commHotKeysInit(int mode) { return mode >= 0 && mode <= 5 ? 0 : -1; }
int commHotKeysFree(bool) { return 0; }
