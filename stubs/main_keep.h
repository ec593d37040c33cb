// Keeps a settings element for the stand-ins of the main window, so sections they own survive a save.
#ifndef NAUTIVA_STUBS_MAIN_KEEP_H
#define NAUTIVA_STUBS_MAIN_KEEP_H

#include <mxml.h>

// Deep copy of an element (attributes, elements, text, CDATA and opaque children) as a new
// parentless tree; null for a null element or out of memory. Caller deletes it.
mxml_node_t *StubXmlClone(mxml_node_t *element);

// Appends deep copies of the children of source to target. 0; -1 for a null argument; -9 out of
// memory.
int StubXmlCopyChildren(mxml_node_t *target, mxml_node_t *source);

#endif
