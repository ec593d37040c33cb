// XML helper layer over Mini-XML (values by element name) and the program's XML writer.
#include "base/xml.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "base/rc.h"

// ---- Node kinds

static bool auxIsCdataName(const char *name) { return name && !strncmp(name, "![CDATA[", 8); }
// Reading and deleting text accept the CDATA marker in any letter case through this test; the
// writer uses the exact-case test above.
static bool auxIsCdataNameNoCase(const char *name) { return name && !strncasecmp(name, "![CDATA[", 8); }
static bool auxIsCommentName(const char *name) { return name && !strncmp(name, "!--", 3); }

// Never returns null, so callers can look at the first character of the name without a check.
static const char *auxName(mxml_node_t *node) {
  const char *name = mxmlGetElement(node);
  return name ? name : "";
}

// ---- Growable heap text

struct auxBuf {
  // Owned by whoever declared the buffer: there is no destructor, so each path must free it or
  // hand it on.
  char *text = nullptr;
  size_t len = 0;
  size_t cap = 0;
  // Stays set after one failed growth. Later additions are dropped, so callers need to check it
  // only once at the end.
  bool oom = false;
};

static void auxBufAdd(auxBuf *b, const char *s, size_t n) {
  if (b->oom || n == 0) return;
  // The extra byte is for the terminator. With 60 bytes held in 64 and 10 more to add, 71 are
  // needed and the capacity doubles to 128.
  if (b->len + n + 1 > b->cap) {
    size_t cap = b->cap ? b->cap : 64;
    while (cap < b->len + n + 1) cap *= 2;
    // The result goes to a temporary first; on failure the old block still belongs to b->text and
    // can be freed.
    char *t = (char *)realloc(b->text, cap);
    if (!t) {
      b->oom = true;
      return;
    }
    b->text = t;
    b->cap = cap;
  }
  memcpy(b->text + b->len, s, n);
  b->len += n;
  b->text[b->len] = 0;
}

// ---- Text of an element

char *mxmlGetNodeText(mxml_node_t *element) {
  // Collects only the element's direct text and CDATA children, not text inside nested elements.
  // The result is heap memory the caller frees; null stands for no text as well as for lack of
  // memory.
  if (!element) return nullptr;
  auxBuf b;
  bool after_cdata = false;
  for (mxml_node_t *c = mxmlGetFirstChild(element); c; c = mxmlGetNextSibling(c)) {
    mxml_type_t type = mxmlGetType(c);
    if (type == MXML_TEXT) {
      int ws = 0;
      const char *t = mxmlGetText(c, &ws);
      if (!t || !*t) continue;
      // Mini-XML splits text at white space into words marked "blank before"; keep one blank
      // between them so "Old Harbour" reads back as it was written.
      if (ws && b.len > 0 && !after_cdata) auxBufAdd(&b, " ", 1);
      auxBufAdd(&b, t, strlen(t));
      after_cdata = false;
    } else if (type == MXML_ELEMENT && auxIsCdataNameNoCase(mxmlGetElement(c))) {
      const char *t = mxmlGetElement(c) + 8;
      auxBufAdd(&b, t, strlen(t));
      after_cdata = false;
      // A CDATA section is set off from a following sibling by one blank. after_cdata keeps the
      // next text node from adding its own, so CDATA "a" before text "b" gives "a b" with a single
      // blank.
      if (mxmlGetNextSibling(c)) {
        auxBufAdd(&b, " ", 1);
        after_cdata = true;
      }
    }
  }
  if (b.oom || b.len == 0) {
    free(b.text);
    return nullptr;
  }
  return b.text;
}

// Takes over the holder and deletes it on every path. Returns the first loaded node, detached,
// with any later top-level nodes moved below it, or null when the text does not form one tree.
static mxml_node_t *auxXmlUnhold(mxml_node_t *holder, mxml_node_t *loaded) {
  mxml_node_t *first = loaded ? mxmlGetFirstChild(holder) : nullptr;
  const char *name = first && mxmlGetType(first) == MXML_ELEMENT ? mxmlGetElement(first) : nullptr;
  mxml_node_t *next = first ? mxmlGetNextSibling(first) : nullptr;
  // a declaration or a document type holds what follows it; a comment or CDATA does not
  bool holds = name && (name[0] == '?' || (name[0] == '!' && strncmp(name, "!--", 3) != 0 &&
                                           strncmp(name, "![CDATA[", 8) != 0));
  // A second top-level node is accepted only after a declaration or document type. Two plain
  // elements side by side are refused, and deleting the holder frees both.
  if (!first || (next && !holds)) {
    mxmlDelete(holder);
    return nullptr;
  }
  // Always takes the node right after first, because removing it brings the following one into
  // that place. Appending at the end keeps the document order.
  for (; next; next = mxmlGetNextSibling(first)) {
    mxmlRemove(next);
    mxmlAdd(first, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, next);
  }
  // Must come before the holder is deleted, since mxmlDelete frees all children of a node.
  mxmlRemove(first);
  mxmlDelete(holder);
  return first;
}

// The text is loaded below a temporary element so that several top-level nodes become its
// children, where auxXmlUnhold can inspect them.
mxml_node_t *mxmlLoadStringWhole(const char *text, mxml_load_cb_t callback) {
  mxml_node_t *holder = text ? mxmlNewElement(MXML_NO_PARENT, ">") : nullptr;
  return holder ? auxXmlUnhold(holder, mxmlLoadString(holder, text, callback)) : nullptr;
}

// Same path as mxmlLoadStringWhole. The file stays open for the caller to close.
mxml_node_t *mxmlLoadFileWhole(FILE *file, mxml_load_cb_t callback) {
  mxml_node_t *holder = file ? mxmlNewElement(MXML_NO_PARENT, ">") : nullptr;
  return holder ? auxXmlUnhold(holder, mxmlLoadFile(holder, file, callback)) : nullptr;
}

int mxmlDeleteNodeText(mxml_node_t *element) {
  if (!element) return RC_BAD_ARGUMENT;
  mxml_node_t *c = mxmlGetFirstChild(element);
  while (c) {
    // The sibling is fetched first because c may be freed in this step. Child elements and
    // comments stay in place.
    mxml_node_t *next = mxmlGetNextSibling(c);
    mxml_type_t type = mxmlGetType(c);
    if (type == MXML_TEXT || (type == MXML_ELEMENT && auxIsCdataNameNoCase(mxmlGetElement(c)))) mxmlDelete(c);
    c = next;
  }
  return 0;
}

int mxmlSetNodeText(mxml_node_t *element, int whitespace, const char *text) {
  if (!element || !text) return RC_BAD_ARGUMENT;
  // The old text is freed before the new one is copied, so text must not point into this element's
  // own text nodes. The new node lands after any children that remain.
  mxmlDeleteNodeText(element);
  return mxmlNewText(element, whitespace, text) ? 0 : RC_BAD_ARGUMENT;
}

int mxmlSetNodeTextf(mxml_node_t *element, int whitespace, const char *format, ...) {
  if (!element || !format) return RC_BAD_ARGUMENT;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  // The text is fully formatted before the old nodes are deleted, so arguments that point into the
  // element's present text are allowed here.
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  if (n < 0) return RC_BAD_ARGUMENT;
  int rc = mxmlSetNodeText(element, whitespace, text);
  free(text);
  return rc;
}

// ---- Named elements

static mxml_node_t *auxFind(mxml_node_t *node, const char *name) {
  // Searches the whole subtree below node, not only its direct children, and gives the first
  // match.
  return mxmlFindElement(node, node, name, nullptr, nullptr, MXML_DESCEND);
}

// Overloads the library's one-argument mxmlGetElement. It finds the named element or creates it as
// a direct child of node; the setters below go through it, while the getters use auxFind and
// create nothing.
mxml_node_t *mxmlGetElement(mxml_node_t *node, const char *name) {
  if (!node || !name) return nullptr;
  mxml_node_t *e = auxFind(node, name);
  return e ? e : mxmlNewElement(node, name);
}

const char *mxmlNEGetAttr(mxml_node_t *node, const char *name, const char *attribute) {
  if (!node || !name || !attribute) return nullptr;
  mxml_node_t *e = auxFind(node, name);
  return e ? mxmlElementGetAttr(e, attribute) : nullptr;
}

void mxmlNESetAttr(mxml_node_t *node, const char *name, const char *attribute, const char *value) {
  if (!node || !name || !attribute) return;
  // The element is created even when value is null and there is only an attribute to delete.
  mxml_node_t *e = mxmlGetElement(node, name);
  if (!e) return;
  if (value) mxmlElementSetAttr(e, attribute, value);
  else mxmlElementDeleteAttr(e, attribute);
}

void mxmlNESetAttrf(mxml_node_t *node, const char *name, const char *attribute, const char *format, ...) {
  if (!node || !name || !attribute || !format) return;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  if (n < 0) return;
  mxmlNESetAttr(node, name, attribute, text);
  free(text);
}

void mxmlNESetText(mxml_node_t *node, const char *name, int whitespace, const char *text) {
  if (!node || !name) return;
  mxml_node_t *e = mxmlGetElement(node, name);
  // With a null text the element is still created, but mxmlSetNodeText refuses the text and leaves
  // existing content alone.
  if (e) mxmlSetNodeText(e, whitespace, text);
}

void mxmlNESetTextf(mxml_node_t *node, const char *name, int whitespace, const char *format, ...) {
  if (!node || !name || !format) return;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  if (n < 0) return;
  mxmlNESetText(node, name, whitespace, text);
  free(text);
}

// Returns a new heap string for the caller to free, in contrast to mxmlNEGetAttr, which returns
// the library's own pointer.
char *mxmlNEGetText(mxml_node_t *node, const char *name) {
  if (!node || !name) return nullptr;
  mxml_node_t *e = auxFind(node, name);
  return e ? mxmlGetNodeText(e) : nullptr;
}

// ---- Indentation callback

const char *mxmlDefaultSaveCB(mxml_node_t *node, int where, mxml_save_ctx_st *context) {
  (void)node;
  if (!context) return "";
  int depth;
  // For an ordinary element the writer asks for whitespace before the open tag and then either
  // before or after the close tag, not both. Each opening step up is thus matched by one step
  // down.
  switch (where) {
    case MXML_WS_BEFORE_OPEN:
      depth = context->depth;
      context->depth++;
      break;
    case MXML_WS_BEFORE_CLOSE:
      context->depth--;
      depth = context->depth;
      break;
    case MXML_WS_AFTER_CLOSE:
      context->depth--;
      return "";
    default:
      return "";
  }
  if (depth < 0) depth = 0;
  int indent = context->indent < 1 ? 3 : context->indent;
  // Room for a newline, the blanks and the terminator: depth 2 with an indent of 3 needs 8 bytes.
  long long need = (long long)depth * indent + 2;
  if (need > INT_MAX) return "";
  // The buffer belongs to the context and only grows. The returned text lasts until the next call
  // with the same context.
  if (!context->buffer || context->size < need) {
    char *b = (char *)realloc(context->buffer, (size_t)need);
    if (!b) return "";
    context->buffer = b;
    context->size = (int32_t)need;
  }
  char *p = context->buffer;
  // Bit 0 of flags records that a line was already started, so output does not begin with an empty
  // line. A context used again for another document keeps the bit and starts with a newline.
  if (context->flags & 1) *p++ = '\n';
  context->flags |= 1;
  memset(p, ' ', (size_t)depth * indent);
  p[(size_t)depth * indent] = 0;
  return context->buffer;
}

// ---- Writer

namespace {
struct auxOut {
  void *output;
  mxml_putc_cb_t putc;
  // Counts bytes, not characters, since the last newline. It decides whether a separating blank or
  // a final newline is needed.
  int col;
  // Once set, auxPutByte writes nothing more, so the writing functions need no checks after each
  // call.
  bool fail;
};
}  // namespace

static void auxPutByte(auxOut *o, int ch) {
  if (o->fail) return;
  if (o->putc(ch, o->output) < 0) {
    o->fail = true;
    return;
  }
  if (ch == '\n') o->col = 0;
  else o->col++;
}

static void auxPutLit(auxOut *o, const char *s) {
  for (; *s; s++) auxPutByte(o, (unsigned char)*s);
}

// Length of the valid UTF-8 character (an XML character) at p, or 0 when p[0] begins none.
static int auxUtf8Len(const unsigned char *p) {
  unsigned c = p[0];
  int len;
  uint32_t v;
  // Lead bytes C0, C1 and those above F4 are left out, as no valid character starts with them. C3
  // A9 gives v = 3, then 3 * 64 + 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07;
  else return 0;
  for (int k = 1; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;  // the terminator stops here too
    v = (v << 6) | (p[k] & 0x3F);
  }
  // The smallest value that needs each length, indexed by len. It rejects overlong forms such as
  // E0 80 80, which decodes to 0.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF) return 0;
  // Surrogate halves, and the two values below, are not XML characters even when their bytes are
  // well formed.
  if (v >= 0xD800 && v <= 0xDFFF) return 0;
  if (v == 0xFFFE || v == 0xFFFF) return 0;
  return len;
}

// Writes text so that it loads again: control characters other than tab, LF and CR are left
// out, a byte that begins no valid UTF-8 character goes out as its Latin-1 character, and with
// escape the four special characters become entities.
static void auxPutText(auxOut *o, const char *text, bool escape) {
  const unsigned char *p = (const unsigned char *)text;
  while (*p && !o->fail) {
    unsigned c = *p;
    if (c < 0x80) {
      p++;
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
      if (escape) {
        if (c == '&') { auxPutLit(o, "&amp;"); continue; }
        if (c == '<') { auxPutLit(o, "&lt;"); continue; }
        if (c == '>') { auxPutLit(o, "&gt;"); continue; }
        if (c == '"') { auxPutLit(o, "&quot;"); continue; }
      }
      auxPutByte(o, (int)c);
      continue;
    }
    int len = auxUtf8Len(p);
    if (len) {
      for (int k = 0; k < len; k++) auxPutByte(o, p[k]);
      p += len;
    } else {
      // Turns a stray byte into the two-byte form of the same Latin-1 character: E9 becomes C3 A9,
      // and 93 becomes C2 93.
      auxPutByte(o, c < 0xC0 ? 0xC2 : 0xC3);
      auxPutByte(o, c < 0xC0 ? (int)c : (int)(c - 0x40));
      p++;
    }
  }
}

// An element or attribute name as an XML name into out: a byte that may not stand where it
// stands (markup characters, blanks, a digit, '-' or '.' first, a broken UTF-8 byte) becomes
// '_', and an empty name "_". Other UTF-8 characters are kept. True when anything changed.
static bool auxXmlName(const char *name, std::string *out) {
  const unsigned char *p = (const unsigned char *)name;
  out->clear();
  bool changed = !*p;
  if (!*p) out->push_back('_');
  bool first = true;
  while (*p) {
    unsigned c = *p;
    if (c >= 0x80) {
      int len = auxUtf8Len(p);
      if (len) {
        out->append((const char *)p, (size_t)len);
        p += len;
      } else {
        out->push_back('_');
        changed = true;
        p++;
      }
    } else {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
      bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
      // Digits, '-' and '.' are replaced, not prefixed, when they come first: "2nd leg" becomes
      // "_nd_leg".
      bool ok = letter || (later && !first);
      out->push_back(ok ? (char)c : '_');
      changed |= !ok;
      p++;
    }
    first = false;
  }
  return changed;
}

// Start and end tags both pass through here, so a name that had to be changed still matches in the
// two tags.
static void auxPutName(auxOut *o, const char *name) {
  std::string n;
  auxXmlName(name, &n);
  auxPutText(o, n.c_str(), false);
}

static void auxPutWs(auxOut *o, mxml_save_ctx_cb_t cb, mxml_node_t *node, int where, mxml_save_ctx_st *ctx) {
  if (!cb) return;
  // The call matters even if it yields no text, because the callback may track the depth in the
  // context.
  const char *ws = cb(node, where, ctx);
  if (ws) auxPutText(o, ws, false);
}

// Writes an element's start (or all of it when it has no children); true when its children
// come next.
static bool auxOpenElement(auxOut *o, mxml_node_t *node, mxml_save_ctx_cb_t cb, mxml_save_ctx_st *ctx) {
  const char *name = auxName(node);
  bool cdata = auxIsCdataName(name);
  bool comment = auxIsCommentName(name);
  // CDATA and comments are left out here and get no after-close call either, so they do not move
  // the callback's depth.
  if (!cdata && !comment) auxPutWs(o, cb, node, MXML_WS_BEFORE_OPEN, ctx);
  // Names starting with '?' or '!' hold markup content, not an XML name, so they are written as
  // they are. For a comment only '<' and '>' are added around it.
  bool special = name[0] == '?' || name[0] == '!';
  auxPutByte(o, '<');
  if (special)
    auxPutText(o, name, false);
  else
    auxPutName(o, name);
  if (cdata) {
    // The library keeps a CDATA section as "![CDATA[" plus its text.
    auxPutLit(o, "]]>");
  } else {
    int count = mxmlElementGetAttrCount(node);
    // Names as written; a name that had to change may meet an earlier one, and XML allows an
    // attribute only once: the first is kept.
    std::vector<std::string> written;
    bool changed = false;
    std::string an;
    for (int i = 0; i < count; i++) {
      const char *attr = nullptr;
      const char *value = mxmlElementGetAttrByIndex(node, i, &attr);
      if (!attr) continue;
      if (special) {
        an = attr;
      } else {
        changed |= auxXmlName(attr, &an);
        // The search is needed only once some name has changed. With attributes "a b" and "a_b"
        // both come out as "a_b", and the second one is dropped.
        if (changed && std::find(written.begin(), written.end(), an) != written.end()) continue;
        written.push_back(an);
      }
      auxPutByte(o, ' ');
      auxPutText(o, an.c_str(), false);
      // An attribute without a value is written as its bare name.
      if (value) {
        auxPutLit(o, "=\"");
        auxPutText(o, value, true);
        auxPutByte(o, '"');
      }
    }
  }
  if (!mxmlGetFirstChild(node)) {
    if (special) {
      if (!cdata) auxPutByte(o, '>');
      auxPutWs(o, cb, node, MXML_WS_AFTER_OPEN, ctx);
    } else {
      // The after-close call undoes the depth step made before the open tag, since auxCloseElement
      // is not called for a childless element.
      auxPutLit(o, " />");
      auxPutWs(o, cb, node, MXML_WS_AFTER_CLOSE, ctx);
    }
    return false;
  }
  if (!cdata) auxPutByte(o, '>');
  auxPutWs(o, cb, node, MXML_WS_AFTER_OPEN, ctx);
  return true;
}

// Writes the end tag of an element whose children were written.
static void auxCloseElement(auxOut *o, mxml_node_t *node, mxml_save_ctx_cb_t cb, mxml_save_ctx_st *ctx) {
  const char *name = auxName(node);
  // Declarations and document types have no end tag; their children simply follow them.
  if (name[0] == '?' || name[0] == '!') return;
  mxml_node_t *first = mxmlGetFirstChild(node);
  // The first child decides the layout. If it is an ordinary element the end tag gets its own
  // line; if it is text, a comment or CDATA the tag follows directly, so no whitespace is added to
  // the content.
  bool ordinary = first && mxmlGetType(first) == MXML_ELEMENT && !auxIsCommentName(auxName(first)) &&
                  !auxIsCdataName(auxName(first));
  if (ordinary) auxPutWs(o, cb, node, MXML_WS_BEFORE_CLOSE, ctx);
  auxPutLit(o, "</");
  auxPutName(o, name);
  auxPutByte(o, '>');
  if (!ordinary) auxPutWs(o, cb, node, MXML_WS_AFTER_CLOSE, ctx);
}

// Writes one node that is not an element.
static void auxWriteValue(auxOut *o, mxml_node_t *node) {
  char num[64];
  switch (mxmlGetType(node)) {
    case MXML_TEXT: {
      int ws = 0;
      const char *t = mxmlGetText(node, &ws);
      // The blank is left out at the start of a line, where a newline already separates the words.
      if (ws && o->col > 0) auxPutByte(o, ' ');
      if (t) auxPutText(o, t, true);
      break;
    }
    case MXML_INTEGER:
      if (mxmlGetPrevSibling(node) && o->col > 0) auxPutByte(o, ' ');
      snprintf(num, sizeof num, "%d", mxmlGetInteger(node));
      auxPutLit(o, num);
      break;
    case MXML_REAL: {
      if (mxmlGetPrevSibling(node) && o->col > 0) auxPutByte(o, ' ');
      // "%f" without the locale's decimal mark.
      std::to_chars_result r = std::to_chars(num, num + sizeof num - 1, mxmlGetReal(node), std::chars_format::fixed, 6);
      if (r.ec == std::errc()) {
        *r.ptr = 0;
        auxPutLit(o, num);
      } else {
        // Reached when the fixed form does not fit in the buffer, as for 1e300 with its 301 digits
        // before the point.
        snprintf(num, sizeof num, "%g", mxmlGetReal(node));
        auxPutLit(o, num);
      }
      break;
    }
    case MXML_OPAQUE: {
      const char *t = mxmlGetOpaque(node);
      if (t) auxPutText(o, t, true);
      break;
    }
    case MXML_CUSTOM: {
      // The library writes a lone custom node through its custom save callback, escaped.
      char *t = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
      if (t) {
        size_t n = strlen(t);
        // Drops the line end that the library adds after the saved node; the text is already
        // escaped and goes out unchanged.
        if (n && t[n - 1] == '\n') t[n - 1] = 0;
        auxPutText(o, t, false);
        free(t);
      }
      break;
    }
    default:
      break;
  }
}

// Writes node, its subtree and the siblings that follow it. Returns the column reached, which
// callers use to decide on a final newline, or a negative value on failure.
int mxml_write_node(mxml_node_t *node, void *output, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context,
                    int col, mxml_putc_cb_t putc) {
  if (!putc) return RC_BAD_ARGUMENT;
  auxOut o = {output, putc, col, false};
  // The climb stops at this parent, so an element that encloses the start node does not get its
  // end tag written.
  mxml_node_t *limit = node ? mxmlGetParent(node) : nullptr;
  mxml_node_t *cur = node;
  // Walks the tree without recursion, so deeply nested documents cannot exhaust the stack.
  while (cur && !o.fail) {
    if (mxmlGetType(cur) == MXML_ELEMENT) {
      if (auxOpenElement(&o, cur, callback, context)) {
        cur = mxmlGetFirstChild(cur);
        continue;
      }
    } else {
      auxWriteValue(&o, cur);
    }
    while (cur && !o.fail) {
      // After a finished node the walk goes to its next sibling. With none left it closes the
      // parent and repeats the step from there, so several end tags can follow in one run.
      mxml_node_t *next = mxmlGetNextSibling(cur);
      if (next) {
        cur = next;
        break;
      }
      mxml_node_t *parent = mxmlGetParent(cur);
      if (!parent || parent == limit) {
        cur = nullptr;
        break;
      }
      auxCloseElement(&o, parent, callback, context);
      cur = parent;
    }
  }
  return o.fail ? -1 : o.col;
}

// ---- Save variants

static int auxFilePutc(int ch, void *output) { return fputc(ch, (FILE *)output) == EOF ? -1 : 0; }

int mxmlSaveFileCtx(mxml_node_t *node, FILE *file, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context) {
  if (!node || !file) return RC_BAD_ARGUMENT;
  int col = mxml_write_node(node, file, callback, context, 0, auxFilePutc);
  if (col < 0) return RC_BAD_ARGUMENT;
  // Adds a line end only when the output does not already finish with one.
  if (col > 0 && fputc('\n', file) == EOF) return RC_BAD_ARGUMENT;
  // Buffered bytes may fail only now, so the flush is part of the result. The file stays open.
  return fflush(file) == 0 ? 0 : RC_BAD_ARGUMENT;
}

namespace {
struct auxFdOut {
  int fd;
  int len;
  bool fail;
  char buf[4096];
};
}  // namespace

static bool auxFdFlush(auxFdOut *f) {
  int off = 0;
  while (off < f->len) {
    // write may take only part of the data, so off moves on by what was accepted and the loop
    // sends the rest. An interrupted call is repeated.
    ssize_t n = write(f->fd, f->buf + off, (size_t)(f->len - off));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->fail = true;
      return false;
    }
    off += (int)n;
  }
  f->len = 0;
  return true;
}

static int auxFdPutc(int ch, void *output) {
  auxFdOut *f = (auxFdOut *)output;
  // The full buffer is emptied before the byte is stored, so there is room for it. auxPutByte
  // treats only negative results as failure, so RC_BAD_ARGUMENT must stay negative.
  if (f->len == (int)sizeof f->buf && !auxFdFlush(f)) return RC_BAD_ARGUMENT;
  f->buf[f->len++] = (char)ch;
  return 0;
}

int mxmlSaveFdCtx(mxml_node_t *node, int fd, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context) {
  if (!node || fd < 0) return RC_BAD_ARGUMENT;
  auxFdOut *f = (auxFdOut *)calloc(1, sizeof(auxFdOut));
  if (!f) return RC_BAD_ARGUMENT;
  f->fd = fd;
  int col = mxml_write_node(node, f, callback, context, 0, auxFdPutc);
  int rc = col < 0 ? RC_BAD_ARGUMENT : 0;
  if (rc == 0 && col > 0) rc = auxFdPutc('\n', f);
  // The last partial buffer leaves here; without this call up to 4096 bytes would be lost. The
  // descriptor stays open.
  if (rc == 0 && !auxFdFlush(f)) rc = RC_BAD_ARGUMENT;
  free(f);
  return rc;
}

namespace {
struct auxStrOut {
  char *buffer;
  int size;
  // Counts each byte offered, stored or not, in a type wide enough to pass INT_MAX without
  // wrapping.
  long long len;
};
}  // namespace

static int auxStrPutc(int ch, void *output) {
  auxStrOut *s = (auxStrOut *)output;
  // Keeps the last byte of the buffer free for the terminator. A null buffer just measures the
  // text.
  if (s->buffer && s->len < (long long)s->size - 1) s->buffer[s->len] = (char)ch;
  s->len++;
  return 0;
}

int mxmlSaveStringCtx(mxml_node_t *node, char *buffer, int bufsize, mxml_save_ctx_cb_t callback,
                      mxml_save_ctx_st *context) {
  if (!node) return RC_BAD_ARGUMENT;
  auxStrOut s = {buffer, bufsize, 0};
  int col = mxml_write_node(node, &s, callback, context, 0, auxStrPutc);
  if (col > 0) auxStrPutc('\n', &s);
  // With a size of 8 and a 20-byte text, 7 bytes are kept and 20 is returned; a result of bufsize
  // or more therefore means the text was cut.
  if (buffer && bufsize > 0) buffer[s.len < bufsize - 1 ? s.len : bufsize - 1] = 0;
  return s.len > INT_MAX ? INT_MAX : (int)s.len;
}

static int auxBufPutc(int ch, void *output) {
  auxBuf *b = (auxBuf *)output;
  char c = (char)ch;
  auxBufAdd(b, &c, 1);
  return b->oom ? RC_BAD_ARGUMENT : 0;
}

char *mxmlSaveAllocStringCtx(mxml_node_t *node, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context) {
  if (!node) return nullptr;
  auxBuf b;
  int col = mxml_write_node(node, &b, callback, context, 0, auxBufPutc);
  if (col > 0) auxBufPutc('\n', &b);
  // oom is tested as well because the final newline may have been the addition that failed.
  if (col < 0 || b.oom) {
    free(b.text);
    return nullptr;
  }
  // When nothing was written the caller still gets a heap string to free, so null is left to mean
  // failure or a null node.
  if (!b.text) return strdup("");
  return b.text;
}
