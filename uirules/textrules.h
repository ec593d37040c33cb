// Window-free rules of the text viewer: a local text file read as the viewer shows it, without ever blocking on a file that is not a regular one.
#ifndef NAUTIVA_UIRULES_TEXTRULES_H
#define NAUTIVA_UIRULES_TEXTRULES_H

#include <stddef.h>

// Largest file the viewer shows, in bytes.
#define TEXT_VIEW_MAX 1000000

// What the viewer shows of a file. Zero-filled by the caller; TextViewFree releases it.
struct text_view_st {
  char *title;      // heap: the file's name (UTF-8, "" when the name is not UTF-8); null: unchanged
  char *text;       // heap: the text (UTF-8 or plain ASCII); null: no text to show
  size_t text_len;  // bytes in text
  int utf8;         // 1 when the file was well-formed UTF-8, 0 when its high bytes were blanked
};

// The name part of path: behind its last '/', else behind its last '\\', else the whole path.
// Null for null.
const char *TextViewName(const char *path);

// Reads path as the viewer shows it: carriage returns dropped, the text ended at the first zero
// byte, and, when the bytes are not well-formed UTF-8, every byte of 0x80 and above a blank. The
// file is opened non-blocking and checked on the open descriptor: a folder, FIFO, device or socket
// gives the title and no text, as does a file larger than TEXT_VIEW_MAX, one that cannot be opened,
// or a short read. Returns 0 with the text; RC_NOT_FOUND with the title only (those cases);
// RC_FILE with nothing set when the file's status cannot be read; -9 out of memory (title may be
// set); -1 for a null argument.
int TextViewLoad(const char *path, text_view_st *view);

// The same rules on bytes already in memory (data need not be terminated): a new heap text in
// *out (*len its length, *utf8 as above). 0; -9 out of memory; -1 for a null argument.
int TextViewPrepare(const char *data, size_t size, char **out, size_t *len, int *utf8);

// Frees the texts and zero-fills the record. Null is ignored.
void TextViewFree(text_view_st *view);

#endif
