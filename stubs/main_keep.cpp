// Deep copies of settings elements for the stand-ins.
#include "stubs/main_keep.h"

#include <string.h>

// Copies mxml trees node by node so a settings section can outlive the document it came from.
// auxCopyNode adds a copy of one node under a given parent and calls itself for the children; both
// public functions build on it. A failure leaves the partial copy attached to the parent.
static int auxCopyNode(mxml_node_t *parent, mxml_node_t *node) {
  switch (mxmlGetType(node)) {
    case MXML_ELEMENT: {
      const char *name = mxmlGetElement(node);
      // mxml keeps a CDATA section as an element with this name prefix, so it must be caught
      // before the plain element copy.
      if (name && name[0] == '!' && strncmp(name, "![CDATA[", 8) == 0) {
        return mxmlNewCDATA(parent, mxmlGetCDATA(node)) ? 0 : -9;
      }
      mxml_node_t *copy = mxmlNewElement(parent, name);
      if (!copy) return -9;
      int n = mxmlElementGetAttrCount(node);
      for (int i = 0; i < n; i++) {
        const char *an = nullptr;
        const char *av = mxmlElementGetAttrByIndex(node, i, &an);
        if (an) mxmlElementSetAttr(copy, an, av);
      }
      for (mxml_node_t *c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
        if (auxCopyNode(copy, c) != 0) return -9;
      }
      return 0;
    }
    case MXML_TEXT: {
      int ws = 0;
      const char *t = mxmlGetText(node, &ws);
      return mxmlNewText(parent, ws, t ? t : "") ? 0 : -9;
    }
    case MXML_OPAQUE:
      return mxmlNewOpaque(parent, mxmlGetOpaque(node) ? mxmlGetOpaque(node) : "") ? 0 : -9;
    case MXML_INTEGER:
      return mxmlNewInteger(parent, mxmlGetInteger(node)) ? 0 : -9;
    case MXML_REAL:
      return mxmlNewReal(parent, mxmlGetReal(node)) ? 0 : -9;
    // Other node types are left out without an error.
    default:
      return 0;
  }
}

mxml_node_t *StubXmlClone(mxml_node_t *element) {
  if (!element || mxmlGetType(element) != MXML_ELEMENT) return nullptr;
  // auxCopyNode needs a parent to attach to; deleting this temporary one also discards a
  // half-built copy.
  mxml_node_t *holder = mxmlNewElement(MXML_NO_PARENT, "holder");
  if (!holder) return nullptr;
  if (auxCopyNode(holder, element) != 0) {
    mxmlDelete(holder);
    return nullptr;
  }
  mxml_node_t *copy = mxmlGetFirstChild(holder);
  // Detach first, because mxmlDelete frees the whole subtree and would take the copy with it.
  mxmlRemove(copy);
  mxmlDelete(holder);
  return copy;
}

int StubXmlCopyChildren(mxml_node_t *target, mxml_node_t *source) {
  if (!target || !source) return -1;
  for (mxml_node_t *c = mxmlGetFirstChild(source); c; c = mxmlGetNextSibling(c)) {
    if (auxCopyNode(target, c) != 0) return -9;
  }
  return 0;
}
