// Stand-in for the instrument windows: keeps the instrument layout of the settings file.
#include "stubs/main_dials.h"

#include "stubs/main_keep.h"

static mxml_node_t *kept_frameset;

bool dialFrame::all_hidden = true;

void dialFrame::dialConfLoad(mxml_node_t *frameset) {
  if (!frameset) return;
  if (kept_frameset) mxmlDelete(kept_frameset);
  kept_frameset = StubXmlClone(frameset);
}

void dialFrame::dialConfSave(mxml_node_t *frameset) {
  if (frameset && kept_frameset) StubXmlCopyChildren(frameset, kept_frameset);
}

void dialFrame::dialShow(bool) {}

void dialFrame::dialClose() {
  if (kept_frameset) mxmlDelete(kept_frameset);
  kept_frameset = nullptr;
}

void dialFrame::dialRefresh() {}
