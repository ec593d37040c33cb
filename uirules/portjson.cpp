// Reads one filled-in port editor written as a line of JSON.
#include "uirules/portjson.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

namespace {

// Read position and the end just past the text. The helpers compare against end, so no terminating
// NUL is needed; after a failed read p is not put back.
struct json_in_st {
  const char *p, *end;
};

void pjAuxBlanks(json_in_st *in) {
  while (in->p < in->end && (*in->p == ' ' || *in->p == '\t' || *in->p == '\r' || *in->p == '\n')) in->p++;
}

// Blanks are skipped even when c is not found, so a caller can try one character and then another.
bool pjAuxTake(json_in_st *in, char c) {
  pjAuxBlanks(in);
  if (in->p < in->end && *in->p == c) {
    in->p++;
    return true;
  }
  return false;
}

// Three bytes are enough, since four hex digits reach at most 0xFFFF. The degree sign 0xB0 becomes
// C2 B0.
void pjAuxUtf8(std::string *s, unsigned cp) {
  if (cp < 0x80) {
    *s += (char)cp;
  } else if (cp < 0x800) {
    *s += (char)(0xC0 | (cp >> 6));
    *s += (char)(0x80 | (cp & 0x3F));
  } else {
    *s += (char)(0xE0 | (cp >> 12));
    *s += (char)(0x80 | ((cp >> 6) & 0x3F));
    *s += (char)(0x80 | (cp & 0x3F));
  }
}

// Reads four bytes unconditionally, so the caller checks first that they are there. "00b0" gives
// 176; a non-hex digit gives -1.
int pjAuxHex4(const char *p) {
  int v = 0;
  for (int i = 0; i < 4; i++) {
    char c = p[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// On failure *out may hold the part read so far.
bool pjAuxString(json_in_st *in, std::string *out) {
  if (!pjAuxTake(in, '"')) return false;
  out->clear();
  while (in->p < in->end) {
    unsigned char c = (unsigned char)*in->p++;
    if (c == '"') return true;
    // JSON allows control characters in a string only as escapes.
    if (c < 0x20) return false;
    if (c != '\\') {
      *out += (char)c;
      continue;
    }
    if (in->p >= in->end) return false;
    char e = *in->p++;
    switch (e) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case '/': *out += '/'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        if (in->end - in->p < 4) return false;
        int cp = pjAuxHex4(in->p);
        // Surrogates are refused even in pairs, so characters above 0xFFFF must arrive as plain
        // UTF-8. The test for cp <= 0 also catches bad hex digits.
        in->p += 4;
        // NUL and lone surrogates are no text a control can hold.
        if (cp <= 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        pjAuxUtf8(out, (unsigned)cp);
        break;
      }
      default: return false;
    }
  }
  return false;
}

// What follows the word is not looked at: in "truex" the x is left over and fails at the caller's
// test for a comma or brace.
bool pjAuxWord(json_in_st *in, const char *word) {
  size_t n = strlen(word);
  if ((size_t)(in->end - in->p) < n || memcmp(in->p, word, n) != 0) return false;
  in->p += n;
  return true;
}

// A scalar value: string, number, true, false or null.
bool pjAuxValue(json_in_st *in, port_json_value_st *v) {
  pjAuxBlanks(in);
  v->is_bool = v->is_null = false;
  if (in->p >= in->end) return false;
  char c = *in->p;
  if (c == '"') return pjAuxString(in, &v->text);
  if (pjAuxWord(in, "true")) {
    v->text = "true";
    v->is_bool = true;
    return true;
  }
  if (pjAuxWord(in, "false")) {
    v->text = "false";
    v->is_bool = true;
    return true;
  }
  if (pjAuxWord(in, "null")) {
    v->text.clear();
    v->is_null = true;
    return true;
  }
  const char *start = in->p;
  if (in->p < in->end && *in->p == '-') in->p++;
  while (in->p < in->end && *in->p >= '0' && *in->p <= '9') in->p++;
  // Neither an unknown character nor a minus sign alone is a number. Only whole numbers are read:
  // of 1.5 the ".5" remains and the caller rejects the line.
  if (in->p == start || (in->p == start + 1 && *start == '-')) return false;
  if (in->p - start > 12) return false;
  v->text.assign(start, in->p - start);
  return true;
}

}  // namespace

// The output is filled while reading, so it is complete only when 0 is returned.
int PortJsonRead(const char *text, size_t length, port_json_line_st *out) {
  if (!text || !out) return RC_BAD_ARGUMENT;
  if (length > 65536) return RC_TOO_LARGE;
  out->page.clear();
  out->edit = 0;
  out->set.clear();
  json_in_st in = {text, text + length};
  if (!pjAuxTake(&in, '{')) return RC_MALFORMED;
  bool first = true, seen_page = false, seen_edit = false, seen_set = false;
  while (!pjAuxTake(&in, '}')) {
    // A comma is required before every member but the first. One before the closing brace fails
    // too, as a key must follow it.
    if (!first && !pjAuxTake(&in, ',')) return RC_MALFORMED;
    first = false;
    std::string key;
    if (!pjAuxString(&in, &key) || !pjAuxTake(&in, ':')) return RC_MALFORMED;
    if (key == "set") {
      if (seen_set || !pjAuxTake(&in, '{')) return RC_MALFORMED;
      seen_set = true;
      bool inner_first = true;
      while (!pjAuxTake(&in, '}')) {
        if (!inner_first && !pjAuxTake(&in, ',')) return RC_MALFORMED;
        inner_first = false;
        if (out->set.size() >= 256) return RC_TOO_LARGE;
        port_json_value_st v;
        if (!pjAuxString(&in, &v.control) || !pjAuxTake(&in, ':') || !pjAuxValue(&in, &v)) return RC_MALFORMED;
        // Repeated control names are all kept, in the order of the line.
        out->set.push_back(v);
      }
      continue;
    }
    port_json_value_st v;
    if (!pjAuxValue(&in, &v)) return RC_MALFORMED;
    if (key == "page") {
      if (seen_page || v.is_bool || v.is_null) return RC_MALFORMED;
      seen_page = true;
      out->page = v.text;
    } else if (key == "edit") {
      // Null leaves edit at 0, the same as leaving the key out.
      if (seen_edit || v.is_bool) return RC_MALFORMED;
      seen_edit = true;
      if (!v.is_null) {
        char *end = nullptr;
        long id = strtol(v.text.c_str(), &end, 10);
        // A quoted number passes as well. Text without digits gives 0 and is caught by the lower
        // bound, even when it is empty and *end is 0.
        if (*end || id < 1 || id > 1000000) return RC_MALFORMED;
        out->edit = (int)id;
      }
    } else {
      return RC_MALFORMED;
    }
  }
  pjAuxBlanks(&in);
  return in.p == in.end ? 0 : RC_MALFORMED;
}

// Appends to *out without clearing it, so a line can be built piece by piece; null is written as
// an empty string.
void PortJsonString(std::string *out, const char *text) {
  if (!out) return;
  *out += '"';
  for (const char *s = text ? text : ""; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      *out += buf;
    } else {
      *out += (char)c;
    }
  }
  *out += '"';
}
