// Stand-in for the system-wide hot keys the main window registers.
#ifndef NAUTIVA_STUBS_MAIN_PORTS_H
#define NAUTIVA_STUBS_MAIN_PORTS_H

// Stands for ui/ hotkeys: commHotKeysInit, commHotKeysFree. Registers nothing.
int commHotKeysInit(int mode);
int commHotKeysFree(bool all);

#endif
