// XML helper layer over Mini-XML (values by element name) and the program's XML writer.
#ifndef NAUTIVA_BASE_XML_H
#define NAUTIVA_BASE_XML_H

#include <mxml.h>
#include <stdint.h>
#include <stdio.h>

// Indentation state of one save; the caller owns it, clears it before the save and frees buffer
// after the last call. A cleared context gives three blanks per level.
struct mxml_save_ctx_st {
  int32_t flags;   // bit 0: the first whitespace was produced; later ones begin with a line end
  int32_t depth;   // current nesting level
  char *buffer;    // whitespace text, allocated and grown by the callback
  int32_t size;    // bytes allocated in buffer
  int32_t indent;  // blanks per level; below 1 means 3
};

// Whitespace callback of the writer; where is one of MXML_WS_BEFORE_OPEN (0), MXML_WS_AFTER_OPEN
// (1), MXML_WS_BEFORE_CLOSE (2), MXML_WS_AFTER_CLOSE (3). Returns the text to write (never null
// from mxmlDefaultSaveCB); a null callback means no whitespace.
typedef const char *(*mxml_save_ctx_cb_t)(mxml_node_t *node, int where, mxml_save_ctx_st *ctx);
// Output of one byte for mxml_write_node; negative on failure.
typedef int (*mxml_putc_cb_t)(int ch, void *output);

// ---- Text of an element (direct children only).

// New heap text joining the element's non-empty text children (a child marked with leading
// white space adds one blank before it, except at the start) and its CDATA contents (each
// followed by a blank unless it is the last child). Null when empty, for null, or out of
// memory. Caller frees.
char *mxmlGetNodeText(mxml_node_t *element);
// Deletes the element's text and CDATA children, then adds one text node holding a copy of text
// with the leading-blank flag whitespace. 0; RC_BAD_ARGUMENT for a null element, a null text or when the node
// cannot be made.
int mxmlSetNodeText(mxml_node_t *element, int whitespace, const char *text);
// mxmlSetNodeText with a printf-formatted text; RC_BAD_ARGUMENT also for a null format.
int mxmlSetNodeTextf(mxml_node_t *element, int whitespace, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Deletes the element's text and CDATA children. 0; RC_BAD_ARGUMENT for null.
int mxmlDeleteNodeText(mxml_node_t *element);

// ---- Loading a document whole. The library frees a tree that stops at an error only when it
// hangs under a parent: these load under a holder no close tag can name, and return the document
// as a load without a parent gives it (its one top node; nodes after a declaration become the
// declaration's children). Null when the bytes are no document (a second top node included);
// the caller deletes the result.
mxml_node_t *mxmlLoadStringWhole(const char *text, mxml_load_cb_t callback);
mxml_node_t *mxmlLoadFileWhole(FILE *file, mxml_load_cb_t callback);

// ---- Named elements: the first descendant of node with that name, depth first; one that is
// created becomes the last child of node.

// The named element, created when missing; null for a null argument or when it cannot be made.
// (An overload of the library's one-argument name accessor.)
mxml_node_t *mxmlGetElement(mxml_node_t *node, const char *name);
// The attribute's value as stored in the tree (not a copy); null when the element or the
// attribute is missing.
const char *mxmlNEGetAttr(mxml_node_t *node, const char *name, const char *attribute);
// Sets the attribute to a copy of value on the named element, created when missing; a null
// value removes the attribute. Does nothing when node, name or attribute is null.
void mxmlNESetAttr(mxml_node_t *node, const char *name, const char *attribute, const char *value);
// mxmlNESetAttr with a printf-formatted value.
void mxmlNESetAttrf(mxml_node_t *node, const char *name, const char *attribute, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Replaces the text of the named element, created when missing (mxmlSetNodeText). Does nothing
// when node or name is null.
void mxmlNESetText(mxml_node_t *node, const char *name, int whitespace, const char *text);
// mxmlNESetText with a printf-formatted text.
void mxmlNESetTextf(mxml_node_t *node, const char *name, int whitespace, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// mxmlGetNodeText of the named element (never created); null when missing or empty. Caller frees.
char *mxmlNEGetText(mxml_node_t *node, const char *name);

// ---- Writer. Writes node, its following siblings and their descendants: elements with the
// callback's whitespace, attributes in order, text with & < > " escaped, CDATA as
// <![CDATA[text]]>. Control characters other than tab, LF and CR are left out, and a byte that
// does not begin a valid UTF-8 character is written as its Latin-1 character. Element and
// attribute names are written as XML names: a character that may not stand in a name where it
// stands is written as '_' (an empty name as "_"). So the output always loads again. Attribute lines are never wrapped.

// Writes to an open file and ends the output with a line end when the last line is not empty.
// 0; RC_BAD_ARGUMENT when writing fails or node is null.
int mxmlSaveFileCtx(mxml_node_t *node, FILE *file, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context);
// The same to a file descriptor. 0; RC_BAD_ARGUMENT when writing fails or node is null.
int mxmlSaveFdCtx(mxml_node_t *node, int fd, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context);
// The same into buffer: at most bufsize - 1 bytes and a terminator (when bufsize > 0). Returns the
// full length of the output (excluding the terminator), RC_BAD_ARGUMENT for a null node.
int mxmlSaveStringCtx(mxml_node_t *node, char *buffer, int bufsize, mxml_save_ctx_cb_t callback,
                      mxml_save_ctx_st *context);
// The same as a new heap text; null for a null node or out of memory. Caller frees.
char *mxmlSaveAllocStringCtx(mxml_node_t *node, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context);
// Writes node and its following siblings through putc starting at column col; returns the
// column reached, or RC_BAD_ARGUMENT when putc fails.
int mxml_write_node(mxml_node_t *node, void *output, mxml_save_ctx_cb_t callback, mxml_save_ctx_st *context,
                    int col, mxml_putc_cb_t putc);
// The indentation callback: one element per line, context->indent blanks per level (3 when
// below 1), no line end before the first. Returns a text in the context's buffer, valid until
// the next call, or "" (always "" for a null context or when the buffer cannot grow).
const char *mxmlDefaultSaveCB(mxml_node_t *node, int where, mxml_save_ctx_st *context);

// ---- Checked reading. The SAX loader under a top node of the caller lets some faults pass: text
// outside the root element, a second root element, a root still open at the end and a document
// without any element. The checked load finds these as well and keeps the loader's own message.

#define XML_FAULT_LOADER 1       // the loader stopped at an error
#define XML_FAULT_NO_ELEMENT 2   // not one element in the document
#define XML_FAULT_TEXT 3         // text outside the root element
#define XML_FAULT_SECOND_ROOT 4  // an element after the root element
#define XML_FAULT_NOT_CLOSED 5   // the document ends inside the root element

// State of one checked load; cleared by xmlSAXLoadChecked.
struct xml_check_st {
  int32_t depth;     // elements open
  int32_t elements;  // elements opened
  int32_t roots;     // elements opened at the top level
  int32_t fault;     // the first fault, XML_FAULT_*; 0 none (the callback may test it)
  int32_t line;      // after the load: the line (from 1) where reading stopped at the fault
  long long offset;  // bytes read when the fault was seen
  char what[160];    // the fault in words
  FILE *fp;          // the stream being read
};

// Reads fp from its position to its end with the SAX loader under top, passing every event to cb
// as the loader does (cb may be null); check tells the first fault with its line, counted from
// the start of the stream (a stream that cannot seek gets line 0 and no check for text after
// the root element's end). The loader prints nothing. 0 for a well-formed document; RC_MALFORMED for a
// fault; RC_BAD_ARGUMENT for a null argument.
int xmlSAXLoadChecked(mxml_node_t *top, FILE *fp, mxml_sax_cb_t cb, void *data, xml_check_st *check);

#endif
