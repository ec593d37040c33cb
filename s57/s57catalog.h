// S-57 object catalogue: the built-in object classes, attributes and value texts, with one shared
// feature definition per class, and the makers of those definitions.
#ifndef NAUTIVA_S57_S57CATALOG_H
#define NAUTIVA_S57_S57CATALOG_H

namespace s57 {

class OGRFeatureDefn;

// Reader option bits; the same bits select how the shared class definitions are built.
constexpr int S57M_UPDATES = 0x1;
constexpr int S57M_LNAM_REFS = 0x2;
constexpr int S57M_SPLIT_MULTIPOINT = 0x4;
constexpr int S57M_ADD_SOUNDG_DEPTH = 0x8;
constexpr int S57M_PRESERVE_EMPTY_NUMBERS = 0x10;
constexpr int S57M_RETURN_PRIMITIVES = 0x20;
constexpr int S57M_RETURN_LINKAGES = 0x40;
constexpr int S57M_RETURN_DSID = 0x80;
constexpr int S57M_PARSE_INTEGERLIST = 0x100;
constexpr int S57M_SOUNDG_LINE = 0x200;
constexpr int S57M_DYNAMIC_ATTRIBUTES = 0x1000;
// The option set the program reads every cell with.
constexpr int S57M_PROGRAM_OPTIONS = 4992;

constexpr int S57_MAX_CLASSES = 23000;
constexpr int S57_MAX_ATTRIBUTES = 25000;

// The built-in tables, null-terminated (rows as described above each table).
extern const char *const gpapszS57Classes[];
extern const char *const gpapszS57attributes[];
extern const char *const gpapszS57values[];

struct S57ValueText {
  char *text;
  int length;
};

struct S57ClassInfo {
  int code;
  int alias;            // class code this alias row stands for, -1 for a class row
  char *description;
  char *acronym;
  char **attributes;    // acronyms of lists A, B and C in order (string list)
  char **primitives;    // "Point", "Line", "Area" (string list)
  char classLetter;     // G, M, C or $
  int flags;            // 1 class row, 2 alias row
};

struct S57AttrInfo {
  int alias;            // attribute code an alias row stands for, -1 otherwise
  char *name;
  char *acronym;
  char type;            // A, E, F, I, L or S
  char attrClass;       // F, N, S, $ or A (alias)
  S57ValueText *values; // element 0 unused
  int valueCount;       // number of tokens of the value row (values 1 .. count - 1)
};

class S57ClassRegistrar {
 public:
  S57ClassRegistrar();
  ~S57ClassRegistrar();

  // Builds the catalogue from the built-in tables and the class definitions for the option flags.
  // Directory, profile and the report flag are not used. Returns 1; 0 when memory for the tables runs
  // out (the registrar is then empty).
  int LoadInfo(const char *directory, const char *profile, int reportErrors, int options);

  // Class code of an acronym (case-sensitive), or -1.
  int GetOBJL(const char *acronym) const;
  int FindClassByAcronym(const char *acronym) const { return GetOBJL(acronym); }
  // Attribute code of an acronym (case-sensitive), or -1; alias rows have no acronym.
  int FindAttrByAcronym(const char *acronym) const;

  int IsClass(int code) const;
  int IsAlias(int code) const;
  // The class an alias stands for; -1 when the slot is no alias or out of range.
  int GetAlias(int code) const;
  const char *GetDescription(int code) const;
  const char *GetAcronym(int code) const;
  char **GetAttributeList(int code) const;
  char **GetPrimitives(int code) const;
  // Class letter, 0 when none.
  char GetClassCode(int code) const;

  // Value text number value of attribute code attr and its length; null when there is none.
  const char *AttrGetValue(int attr, int value, int *length) const;

  // Attribute entry of a code, null for a bad code or an empty slot.
  const S57AttrInfo *GetAttrInfo(int attr) const;
  const S57ClassInfo *GetClassInfo(int code) const;

  // Shared feature definitions: slot 0 the data-set definition, slot c the definition of class c.
  OGRFeatureDefn **papoDefns;
  int nDefnCount;

 private:
  S57ClassInfo **classes;
  int *classIndex;
  int classIndexCount;
  S57AttrInfo **attrs;
  int *attrIndex;
  int attrIndexCount;
  void Clear();
};

// The one catalogue of the program (created and deleted by the S-57 start-up).
extern S57ClassRegistrar *pRegistrar;

// Feature definition makers. Each new definition carries one reference for its keeper.
// The data-set definition "DSID".
OGRFeatureDefn *S57GenerateDSIDFeatureDefn();
// The definition of class code for the options; null for an alias row, an empty slot or a bad code.
OGRFeatureDefn *S57GenerateObjectClassDefn(const S57ClassRegistrar *registrar, int code, int options);
// Appends the standard fields (RCID ... FIDS and the option-dependent lists).
void S57GenerateStandardAttributes(OGRFeatureDefn *defn, int options);
// Grows the registrar's definition of class code by one field for attribute attr; returns that
// definition, or null for a bad class, attribute -1 or no definition.
OGRFeatureDefn *S57UpdateObjectClassDefn(S57ClassRegistrar *registrar, int code, int attr, int options);

}  // namespace s57

#endif
