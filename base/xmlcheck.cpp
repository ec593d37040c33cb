// Checked XML reading: the SAX loader with the well-formedness checks it leaves out under a top node, and the line of a fault.
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <string>

#include "base/rc.h"
#include "base/xml.h"

namespace {

struct Trampoline {
  xml_check_st *check;
  mxml_sax_cb_t cb;
  void *data;
  char root[64];
};

// The loader's last message on this thread (the error callback is the thread's own).
thread_local char t_loader_msg[160];

void auxKeepMessage(const char *msg) { snprintf(t_loader_msg, sizeof t_loader_msg, "%s", msg ? msg : ""); }

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Records the first fault; back: bytes read past it (the '<' that ended a text).
void Fault(xml_check_st *c, int kind, const char *what, int back = 0) {
  if (c->fault) return;
  c->fault = kind;
  long long at = c->fp ? (long long)ftello(c->fp) : -1;
  c->offset = at > back ? at - back : at;
  snprintf(c->what, sizeof c->what, "%s", what);
}

void auxCheckedCB(mxml_node_t *node, mxml_sax_event_t event, void *data) {
  Trampoline *t = (Trampoline *)data;
  xml_check_st *c = t->check;
  switch (event) {
    case MXML_SAX_ELEMENT_OPEN:
      if (c->depth == 0) {
        c->roots++;
        if (c->roots == 1) {
          snprintf(t->root, sizeof t->root, "%s", mxmlGetElement(node));
        } else {
          char w[160];
          snprintf(w, sizeof w, "a second root element <%.60s>", mxmlGetElement(node));
          Fault(c, XML_FAULT_SECOND_ROOT, w);
        }
      }
      c->elements++;
      c->depth++;
      break;
    case MXML_SAX_ELEMENT_CLOSE:
      c->depth--;
      break;
    case MXML_SAX_DATA:
    case MXML_SAX_CDATA:
      if (c->depth == 0) {
        const char *s = event == MXML_SAX_DATA ? mxmlGetOpaque(node) : mxmlGetCDATA(node);
        bool text = event == MXML_SAX_CDATA;
        for (; s && *s && !text; s++) text = !Blank((unsigned char)*s);
        if (text) Fault(c, XML_FAULT_TEXT, "text outside the root element", 1);
      }
      break;
    default:
      break;
  }
  if (t->cb) t->cb(node, event, t->data);
}

// The loader's message without its " on line N" (the line is counted here) and without the
// caller's top node as a parent.
void LoaderWords(mxml_node_t *top, char *out, size_t size) {
  std::string m = t_loader_msg;
  size_t p = m.find(" on line ");
  if (p != std::string::npos) {
    size_t e = p + 9;
    while (e < m.size() && m[e] >= '0' && m[e] <= '9') e++;
    m.erase(p, e - p);
  }
  std::string under = std::string(" under parent <") + mxmlGetElement(top) + ">";
  if ((p = m.find(under)) != std::string::npos) m.erase(p, under.size());
  while (!m.empty() && (m.back() == '.' || m.back() == '\n')) m.pop_back();
  if (m.empty()) m = "not well-formed XML";
  snprintf(out, size, "%s", m.c_str());
}

// The last byte that is not blank before end, searching back to start: its offset, or -1.
long long LastNonBlank(FILE *fp, long long start, long long end) {
  unsigned char buf[4096];
  while (end > start) {
    long long from = end - (long long)sizeof buf < start ? start : end - (long long)sizeof buf;
    size_t n = (size_t)(end - from);
    if (fseeko(fp, (off_t)from, SEEK_SET) != 0 || fread(buf, 1, n, fp) != n) return -1;
    for (size_t i = n; i-- > 0;)
      if (!Blank(buf[i])) return from + (long long)i;
    end = from;
  }
  return -1;
}

// The line (from 1) of the last byte that is not blank before offset; 0 when the stream cannot
// be read again.
int LineBefore(FILE *fp, long long offset) {
  if (fseeko(fp, 0, SEEK_SET) != 0) return 0;
  unsigned char buf[1 << 15];
  long long pos = 0;
  int line = 1, at = 1;
  while (pos < offset) {
    size_t want = offset - pos < (long long)sizeof buf ? (size_t)(offset - pos) : sizeof buf;
    size_t n = fread(buf, 1, want, fp);
    if (n == 0) break;
    for (size_t i = 0; i < n; i++) {
      if (buf[i] == '\n') line++;
      else if (!Blank(buf[i])) at = line;
    }
    pos += (long long)n;
  }
  return at;
}

}  // namespace

int xmlSAXLoadChecked(mxml_node_t *top, FILE *fp, mxml_sax_cb_t cb, void *data, xml_check_st *check) {
  if (!check) return RC_BAD_ARGUMENT;
  memset(check, 0, sizeof *check);
  if (!top || !fp) return RC_BAD_ARGUMENT;
  check->fp = fp;
  long long start = (long long)ftello(fp);
  Trampoline t = {check, cb, data, {0}};
  t_loader_msg[0] = 0;
  mxmlSetErrorCallback(auxKeepMessage);
  mxml_node_t *r = mxmlSAXLoadFile(top, fp, MXML_OPAQUE_CALLBACK, auxCheckedCB, &t);
  mxmlSetErrorCallback(nullptr);
  if (!r) {
    char w[160];
    LoaderWords(top, w, sizeof w);
    Fault(check, XML_FAULT_LOADER, w);
  } else if (check->depth > 0) {
    char w[160];
    snprintf(w, sizeof w, "the document ends before <%.60s> is closed", t.root);
    Fault(check, XML_FAULT_NOT_CLOSED, w);
  } else if (check->elements == 0) {
    Fault(check, XML_FAULT_NO_ELEMENT, "no XML element in the document");
  }
  // Text after the root element's end, with no markup behind it, reaches no event: everything
  // after the root ends with '>' (comments, instructions) or is blank.
  if (!check->fault && start >= 0 && fseeko(fp, 0, SEEK_END) == 0) {
    long long end = (long long)ftello(fp), last = LastNonBlank(fp, start, end);
    int ch = -1;
    if (last >= 0 && fseeko(fp, (off_t)last, SEEK_SET) == 0) ch = fgetc(fp);
    if (last >= 0 && ch != '>') {
      check->fault = XML_FAULT_TEXT;
      check->offset = last + 1;
      snprintf(check->what, sizeof check->what, "text outside the root element");
    }
  }
  if (!check->fault) return 0;
  if (check->offset >= 0) check->line = LineBefore(fp, check->offset);
  return RC_MALFORMED;
}
