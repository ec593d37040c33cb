// Object print schema (which classes the HTML object query shows, with titles, priorities, labels and markup) and the attribute formatter that turns one attribute value into text.
#ifndef NAUTIVA_S57_PRINTSCHEMA_H
#define NAUTIVA_S57_PRINTSCHEMA_H

#include <stdint.h>

#include "base/conf.h"

struct area_st;  // loaded vector cell data (s57/s57cell.h)
namespace s57 {
class OGRFeature;
}

// ---- s57_schema_attr_st.flags ----
#define SCHEMA_NONAME 0x1u    // no label
#define SCHEMA_APPEND 0x2u    // appended to the current line
#define SCHEMA_QUAL 0x4u      // qualifier: printed in the title line only
#define SCHEMA_QUOTE 0x8u     // quoted
#define SCHEMA_ITAL 0x10u     // italic
#define SCHEMA_NAME1 0x20u    // label only at the start of a line
#define SCHEMA_LINK 0x40u     // printed as a link
#define SCHEMA_BLANK 0x80u    // appended with a blank instead of ", "

// s57_schema_obj_st.flags: one attribute entry is the qualifier.
#define SCHEMA_HAS_QUAL 0x1u

// One printed attribute of a class.
struct s57_schema_attr_st {
  uint32_t flags;   // SCHEMA_* bits
  int32_t field;    // field index in the class's shared definition; -1 until looked up (atomic)
  char *acronym;    // owned: S-57 attribute acronym
  char *label;      // owned or null
  char *link;       // owned or null: the link text
};

// The entry of one class.
struct s57_schema_obj_st {
  uint8_t flags;              // SCHEMA_HAS_QUAL
  int32_t objl;               // class code
  int32_t prio;               // higher comes first on the page
  s57_schema_attr_st *attrs;  // owned, in document order
  int32_t attr_count;
  int32_t qual;               // index of the qualifier entry
  char *title;                // owned or null
};

// A schema: entries indexed by class code (null where a class has none).
struct s57_schema_st {
  s57_schema_obj_st **objs;  // owned
  int32_t count;             // highest class code seen + 1
};

// The program's schema, loaded by S57QueryInit.
extern s57_schema_st S57Schema;

// The built-in schema document, zlib-compressed (generated at build time).
extern const unsigned char s57_schema_data[];
extern const int s57_schema_data_len, s57_schema_data_plain;

// Empties S57Schema and loads the built-in document into it. 0; RC_NO_MEMORY when the work buffer cannot
// be had; RC_MALFORMED when the built-in data does not inflate; else the load's code.
int S57QueryInit(void);

// Loads a schema document from the file at path (tried first) or else from text. Entries of
// classes the catalogue does not know, and attr elements without "l", are skipped. 0; RC_BAD_ARGUMENT for a
// null schema or neither path nor text; RC_MALFORMED when nothing parses or there is no s57_schema
// element; RC_NO_MEMORY when memory runs out (entries stored so far stay).
int S57ObjLoadSchemaXML(s57_schema_st *schema, const char *path, const char *text);

// Frees every entry of S57Schema and its array. 0.
int S57QueryFree(void);
// The same for a given schema. 0; RC_BAD_ARGUMENT for null.
int S57FreeSchema(s57_schema_st *schema);
// Frees one entry with its attribute entries and texts. 0; RC_BAD_ARGUMENT for null.
int S57FreeOC(s57_schema_obj_st *entry);

// Field index of a schema attribute in the object's definition, looked up once and cached.
// -1 when the class has no such field.
int S57SchemaAttrField(s57_schema_attr_st *attr, s57::OGRFeature *obj);

// Writes the value of field `field` of the object as text into value (value_size bytes), and its
// catalogue name into name when name_size >= 2. html 1 gives the HTML form (escaped text, units,
// dates, links to files in the cell's folder). 0 when a value was written; RC_BAD_ARGUMENT when value_size <
// 2 or conf, obj or value is null; RC_NOT_FOUND when the field is missing, has no attribute code, is
// unset or its value is empty or not valid; RC_NO_MEMORY when a file link cannot be built. A file
// reference that is not a bare file name (a path, "..", a scheme) gives RC_NOT_FOUND in HTML mode: no link
// may leave the cell's folder.
int S57QueryField2String(conf_st *conf, area_st *area, s57::OGRFeature *obj, int field, char *name,
                         int name_size, char *value, int value_size, int html);

// 1 when the text is a bare file name that stays in its folder: not empty, no '/' or '\\', not
// "." or "..", no control characters, no ':' (no scheme or drive). Else 0.
int S57IsBareFileName(const char *text);

#endif
