// ISO 8211 field and subfield definitions: ids of tags and labels, format controls, value decoding.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "cpl_conv.h"
#include "cpl_vsi.h"
#include "s57/iso8211.h"

namespace s57 {

// Indexed by the sum of a tag's four upper-cased characters minus 192 (four times '0'); the value
// is the field id, 0 where no field belongs. FRID sums to 70+82+73+68 = 293, less 192 is 101, and
// entry 101 holds 13. The order of the characters does not count, so a new tag needs a slot that
// is still free.
const int16_t ddf_fname_hash[141] = {
    1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // 0-19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // 20-39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // 40-59
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0,    // 60-79
    17, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 10, 19, 0, 12, 0,  // 80-99
    7, 13, 0, 0, 0, 16, 0, 0, 14, 0, 0, 4, 11, 0, 0, 9, 8, 20, 0, 0,  // 100-119
    0, 0, 0, 21, 0, 15, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 120-139
    22};                                                            // 140

// The position in this table is the subfield id; entry 0 stands for an unknown label.
// GetSubfieldIDByName searches it by halving, so the labels must stay sorted, and adding one
// shifts the ids behind it.
const char *const ddf_subfield_names[71] = {
    "",     "AALL", "AGEN", "ATTL", "ATVL", "CCIX", "CCNC", "CCUI", "COMF", "COMT", "COUN", "CSCL",
    "DSNM", "DSTR", "DUNI", "EDTN", "EXPP", "FFIX", "FFUI", "FIDN", "FIDS", "FILE", "FSIX", "FSUI",
    "GRUP", "HDAT", "HUNI", "IMPL", "INTU", "ISDT", "LNAM", "MASK", "NALL", "NAME", "NFPT", "NOCN",
    "NOCR", "NOED", "NOFA", "NOGR", "NOIN", "NOLR", "NOMR", "NSPT", "NVPT", "OBJL", "ORNT", "PRED",
    "PRIM", "PROF", "PRSP", "PSDN", "PUNI", "RCID", "RCNM", "RIND", "RUIN", "RVER", "SDAT", "SOMF",
    "STED", "TOPI", "UADT", "UPDN", "USAG", "VDAT", "VE3D", "VPIX", "VPUI", "XCOO", "YCOO"};

namespace {

// Limits that keep a hostile DDR from costing more than its size warrants.
constexpr size_t kMaxExpandedFormat = 65536;
constexpr int kMaxFormatDepth = 32;
constexpr int kMaxSubfieldWidth = 1 << 24;

char *DupText(const char *s, size_t n) {
  char *p = static_cast<char *>(VSIMalloc(n + 1));
  if (!p) return nullptr;
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// Index of the ')' that closes the '(' at open, or npos.
size_t MatchParen(const std::string &s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); i++) {
    if (s[i] == '(') depth++;
    if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// Expands repeat counts and groups of format controls; false for unbalanced or oversized text.
bool ExpandFormat(const std::string &src, std::string *out, int depth) {
  if (depth > kMaxFormatDepth) return false;
  size_t i = 0, n = src.size();
  while (i < n) {
    // A digit or '(' is a repeat count or a group only at the start of an item. The '(' in A(5)
    // follows a letter, so it is copied with its width.
    bool itemStart = i == 0 || src[i - 1] == ',';
    if (itemStart && src[i] == '(') {
      size_t close = MatchParen(src, i);
      if (close == std::string::npos) return false;
      if (!ExpandFormat(src.substr(i + 1, close - i - 1), out, depth + 1)) return false;
      i = close + 1;
    } else if (itemStart && src[i] >= '0' && src[i] <= '9') {
      long count = 0;
      while (i < n && src[i] >= '0' && src[i] <= '9') {
        count = count * 10 + (src[i] - '0');
        if (count > static_cast<long>(kMaxExpandedFormat)) return false;
        i++;
      }
      std::string body;
      if (i < n && src[i] == '(') {
        size_t close = MatchParen(src, i);
        if (close == std::string::npos) return false;
        body = src.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        size_t j = i;
        int level = 0;
        while (j < n && !(level == 0 && src[j] == ',')) {
          if (src[j] == '(') level++;
          if (src[j] == ')') level--;
          j++;
        }
        body = src.substr(i, j - i);
        i = j;
      }
      std::string one;
      if (!ExpandFormat(body, &one, depth + 1)) return false;
      // Worked out before copying, with one byte per copy for its comma, so a huge result is
      // refused without being built.
      if (count > 0 && (one.size() + 1) * static_cast<size_t>(count) + out->size() > kMaxExpandedFormat) return false;
      for (long k = 0; k < count; k++) {
        if (k) *out += ',';
        *out += one;
      }
    } else {
      *out += src[i++];
    }
    if (out->size() > kMaxExpandedFormat) return false;
  }
  return true;
}

int TextToInt(const char *s) {
  long v = strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int TruncToInt(double v) {
  if (isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

// ---- Plain helpers.

long DDFScanInt(const char *text, int width) {
  if (width <= 0 || width > 32) width = 32;
  if (width <= 9) return DDFScanShortInt(text, width);
  long value = 0;
  int sign = 1;
  int i = 0;
  if (text[0] == '-') {
    sign = -1;
    i = 1;
  }
  for (; i < width && text[i]; i++) {
    // Characters are not tested for being digits here, so a caller has to do that first, as
    // DDFModule::Open does with its lengths and positions.
    if (value > LONG_MAX / 16 || value < LONG_MIN / 16) break;  // saturate on nonsense input
    value = value * 10 + (static_cast<unsigned char>(text[i]) - '0');
  }
  return sign * value;
}

// Copies the text before the first delimiter, reading no further than text[n - 1]. consumed counts
// a delimiter that was found: for AB, a delimiter and CD with n = 5 the copy is AB and consumed is
// 3, where CD starts. The caller frees the copy with VSIFree; null means out of memory.
char *DDFFetchVariable(const char *text, int n, int delim1, int delim2, int *consumed) {
  int i = 0;
  while (i < n - 1 && text[i] != delim1 && text[i] != delim2) i++;
  if (n <= 0) i = 0;
  if (consumed) *consumed = i + (i < n && (text[i] == delim1 || text[i] == delim2) ? 1 : 0);
  return DupText(text, i);
}

// ---- DDFFieldDefn.

DDFFieldDefn::DDFFieldDefn()
    : poModule(nullptr), pszTag(nullptr), _fieldName(nullptr), _arrayDescr(nullptr), _formatControls(nullptr),
      bRepeatingSubfields(0), nFixedWidth(0), _data_struct_code(dsc_elementary), _data_type_code(dtc_char_string),
      nSubfieldCount(0), papoSubfields(nullptr), nFieldID(0) {}

DDFFieldDefn::~DDFFieldDefn() {
  VSIFree(pszTag);
  VSIFree(_fieldName);
  VSIFree(_arrayDescr);
  VSIFree(_formatControls);
  // nSubfieldCount counts the objects created so far, not the array's capacity, so this also
  // cleans up after buildSubfields stopped halfway.
  for (int i = 0; i < nSubfieldCount; i++) delete papoSubfields[i];
  VSIFree(papoSubfields);
}

// Builds the index into ddf_fname_hash, ignoring case. A tag shorter than four characters gives 0,
// and those after the fourth are not looked at. 0001 sums to 193, less 192 is 1, which gives id 2.
int DDFFieldDefn::GetFieldIDByName(const char *tag) {
  if (!tag) return 0;
  int sum = 0;
  for (int i = 0; i < 4; i++) {
    unsigned char c = static_cast<unsigned char>(tag[i]);
    if (c == 0) return 0;
    if (c >= 'a' && c <= 'z') c -= 32;
    sum += c;
  }
  sum -= 4 * '0';
  return sum >= 0 && sum <= 140 ? ddf_fname_hash[sum] : 0;
}

// Takes one DDR entry apart: control bytes, whose first two choose structure and type, then name,
// array description and format controls. A return of 0 can leave the object partly filled, so the
// caller has to delete it, as DDFModule::decodeDefinition does.
int DDFFieldDefn::Initialize(DDFModule *module, const char *tag, int size, const char *descr) {
  poModule = module;
  VSIFree(pszTag);
  pszTag = DupText(tag, strlen(tag));
  if (!pszTag) return 0;
  int fcl = module ? module->GetFieldControlLength() : 9;
  if (size < 2 || fcl > size) return 0;
  switch (descr[0]) {
    case '1': _data_struct_code = dsc_vector; break;
    case '2': _data_struct_code = dsc_array; break;
    case '3': _data_struct_code = dsc_concatenated; break;
    default: _data_struct_code = dsc_elementary; break;
  }
  switch (descr[1]) {
    case '1': _data_type_code = dtc_implicit_point; break;
    case '2': _data_type_code = dtc_explicit_point; break;
    case '3': _data_type_code = dtc_explicit_point_scaled; break;
    case '4': _data_type_code = dtc_char_bit_string; break;
    case '5': _data_type_code = dtc_bit_string; break;
    case '6': _data_type_code = dtc_mixed_data_type; break;
    default: _data_type_code = dtc_char_string; break;
  }
  // used includes the terminator, so pos lands on the start of the next text. If the entry ends
  // early, the texts left over come out empty, not null.
  int pos = fcl, used = 0;
  _fieldName = DDFFetchVariable(descr + pos, size - pos, DDF_UNIT_TERMINATOR, DDF_FIELD_TERMINATOR, &used);
  pos += used;
  _arrayDescr = DDFFetchVariable(descr + pos, size - pos, DDF_UNIT_TERMINATOR, DDF_FIELD_TERMINATOR, &used);
  pos += used;
  _formatControls = DDFFetchVariable(descr + pos, size - pos, DDF_UNIT_TERMINATOR, DDF_FIELD_TERMINATOR, &used);
  if (!_fieldName || !_arrayDescr || !_formatControls) return 0;
  if (_data_struct_code != dsc_elementary) {
    if (!buildSubfields() || !applyFormats()) return 0;
  }
  nFieldID = static_cast<int16_t>(GetFieldIDByName(pszTag));
  return 1;
}

int DDFFieldDefn::buildSubfields() {
  const char *list = _arrayDescr;
  // What stands before the last '*' is skipped and the rest repeats: *RCNM!RCID gives the labels
  // RCNM and RCID.
  const char *star = strrchr(list, '*');
  if (star) {
    bRepeatingSubfields = 1;
    list = star + 1;
  }
  // One pass sizes the array, the next fills it. Both must skip empty labels by the same rule, or
  // the array would be too small; A!!B counts 2.
  int count = 0;
  for (const char *p = list; *p;) {
    const char *q = strchr(p, '!');
    size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
    if (len > 0) count++;
    p += len + (q ? 1 : 0);
  }
  if (count == 0) return 1;
  papoSubfields = static_cast<DDFSubfieldDefn **>(VSICalloc(count, sizeof(DDFSubfieldDefn *)));
  if (!papoSubfields) return 0;
  for (const char *p = list; *p;) {
    const char *q = strchr(p, '!');
    size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
    if (len > 0) {
      DDFSubfieldDefn *sf = new (std::nothrow) DDFSubfieldDefn();
      if (!sf) return 0;
      // Stored and counted before the steps that can fail, so that the destructor deletes it if
      // one of them does.
      papoSubfields[nSubfieldCount++] = sf;
      char *label = DupText(p, len);
      if (!label) return 0;
      int ok = sf->SetName(label);
      VSIFree(label);
      if (!ok) return 0;
    }
    p += len + (q ? 1 : 0);
  }
  return 1;
}

// Pairs the expanded formats with the subfields by position: (A(2),2I(4)) expands to
// A(2),I(4),I(4) and serves three subfields. Surplus formats are ignored, while too few make it
// fail. Needs buildSubfields to have run.
int DDFFieldDefn::applyFormats() {
  size_t len = strlen(_formatControls);
  if (len < 2 || _formatControls[0] != '(' || _formatControls[len - 1] != ')') return 0;
  std::string expanded;
  try {
    if (!ExpandFormat(_formatControls, &expanded, 0)) return 0;
    int item = 0;
    size_t start = 0;
    while (item < nSubfieldCount && start <= expanded.size()) {
      size_t comma = expanded.find(',', start);
      std::string one = expanded.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      size_t k = 0;
      while (k < one.size() && one[k] >= '0' && one[k] <= '9') k++;
      if (!papoSubfields[item]->SetFormat(one.c_str() + k)) return 0;
      item++;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (item < nSubfieldCount) return 0;
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // Where each subfield starts within an instance while the ones before it are all of fixed width.
  long at = 0;
  // For A(2),I(4),A,I(3) the places are 0, 2, 6 and -1: the first variable subfield still has a
  // known start, but what follows it depends on the data.
  for (int i = 0; i < nSubfieldCount; i++) {
    papoSubfields[i]->SetPlace(i, at >= 0 && at <= INT_MAX / 2 ? static_cast<int>(at) : -1);
    if (at >= 0) at = papoSubfields[i]->IsVariable() ? -1 : at + papoSubfields[i]->GetWidth();
  }
  // The width of one whole instance, or 0 when some subfield has no fixed width: A(2),b12 gives 2
  // + 2 = 4, while A(2),A gives 0.
  long width = 0;
  for (int i = 0; i < nSubfieldCount; i++) {
    if (papoSubfields[i]->IsVariable() || papoSubfields[i]->GetWidth() == 0) {
      width = 0;
      break;
    }
    width += papoSubfields[i]->GetWidth();
    if (width > INT_MAX / 2) return 0;
  }
  nFixedWidth = static_cast<int>(width);
  return 1;
}

DDFSubfieldDefn *DDFFieldDefn::GetSubfield(int i) const {
  return i < 0 || i >= nSubfieldCount ? nullptr : papoSubfields[i];
}

// Labels missing from ddf_subfield_names share id 0, so that id does not single out a subfield.
// With duplicates the first one is returned.
DDFSubfieldDefn *DDFFieldDefn::FindSubfieldDefnByID(int subfieldId) const {
  for (int i = 0; i < nSubfieldCount; i++)
    if (papoSubfields[i]->GetSubfieldID() == subfieldId) return papoSubfields[i];
  return nullptr;
}

// Builds one instance from the subfields' defaults. The first pass hands over null to get the
// sizes, the second writes; both see the same sizes, so the second cannot run short. The caller
// frees the result with VSIFree.
char *DDFFieldDefn::GetDefaultValue(int *size) const {
  long total = 0;
  for (int i = 0; i < nSubfieldCount; i++) {
    int used = 0;
    if (!papoSubfields[i]->GetDefaultValue(nullptr, 0, &used)) return nullptr;
    total += used;
    if (total > INT_MAX / 2) return nullptr;
  }
  char *buf = static_cast<char *>(VSIMalloc(total > 0 ? total : 1));
  if (!buf) return nullptr;
  long pos = 0;
  for (int i = 0; i < nSubfieldCount; i++) {
    int used = 0;
    papoSubfields[i]->GetDefaultValue(buf + pos, static_cast<int>(total - pos), &used);
    pos += used;
  }
  if (size) *size = static_cast<int>(total);
  return buf;
}

void DDFFieldDefn::SetLexicalLevel(int level) {
  for (int i = 0; i < nSubfieldCount; i++) papoSubfields[i]->SetLexicalLevel(level);
}

// ---- DDFSubfieldDefn.

DDFSubfieldDefn::DDFSubfieldDefn()
    : pszName(nullptr), pszFormatString(nullptr), eType(DDFString), eBinaryFormat(NotBinary), bIsVariable(1),
      chFormatDelimeter(DDF_UNIT_TERMINATOR), nFormatWidth(0), nLexicalLevel(1), nMaxBufChars(0),
      pachBuffer(nullptr), nSubfieldID(0), nLittleInt(0), nIndex(-1), nFixedOffset(-1) {}

DDFSubfieldDefn::~DDFSubfieldDefn() {
  VSIFree(pszName);
  VSIFree(pszFormatString);
  VSIFree(pachBuffer);
}

int DDFSubfieldDefn::GetSubfieldIDByName(const char *label) {
  if (!label) return 0;
  // The labels are in alphabetical order, without case as with it.
  int lo = 1, hi = 70;
  // RCID is found on the second probe: 1 and 70 lead to entry 35, NOCN, which sorts before it,
  // then 36 and 70 lead to entry 53. Entry 0 is left out, so 0 can mean not found.
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = strcasecmp(label, ddf_subfield_names[mid]);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

// Cuts trailing blanks so that a padded label still matches the table. The old name is freed once
// the copy exists, so a failed allocation leaves name and id as they were.
int DDFSubfieldDefn::SetName(const char *label) {
  size_t n = label ? strlen(label) : 0;
  while (n > 1 && label[n - 1] == ' ') n--;
  char *copy = DupText(label ? label : "", n);
  if (!copy) return 0;
  VSIFree(pszName);
  pszName = copy;
  nSubfieldID = static_cast<int16_t>(GetSubfieldIDByName(pszName));
  return 1;
}

// Splits a format such as A(3), I, B(40) or b12 into type, width and binary form. A return of 0
// can come after some members have changed, so the definition must then be dropped.
int DDFSubfieldDefn::SetFormat(const char *format) {
  if (!format || !format[0]) return 0;
  char *copy = DupText(format, strlen(format));
  if (!copy) return 0;
  VSIFree(pszFormatString);
  pszFormatString = copy;
  // The extract methods test this first, so a value left from an earlier format would override the
  // new one.
  nLittleInt = 0;
  const char *f = pszFormatString;
  long width = 0;
  if (f[1] == '(') {
    width = strtol(f + 2, nullptr, 10);
    bIsVariable = width == 0;
  } else {
    bIsVariable = 1;
  }
  if (width < 0 || width > kMaxSubfieldWidth) return 0;
  nFormatWidth = static_cast<int>(width);
  eBinaryFormat = NotBinary;
  switch (f[0]) {
    case 'A':
    case 'C': eType = DDFString; break;
    case 'R': eType = DDFFloat; break;
    case 'I':
    case 'S': eType = DDFInt; break;
    case 'B':
    case 'b':
      bIsVariable = 0;
      // Here the width counts bits: B(32) becomes 4 bytes and an integer, B(40) becomes 5 bytes
      // and a binary string.
      if (f[1] == '(') {
        nFormatWidth = static_cast<int>(width / 8);
        eBinaryFormat = SInt;
        eType = width < 40 ? DDFInt : DDFBinaryString;
      } else {
        // The first digit is the binary form and the rest the width in bytes: b24 is form 2 in 4
        // bytes.
        if (f[1] < '1' || f[1] > '5') return 0;
        eBinaryFormat = static_cast<DDFBinaryFormat>(f[1] - '0');
        width = strtol(f + 2, nullptr, 10);
        if (width < 0 || width > kMaxSubfieldWidth) return 0;
        nFormatWidth = static_cast<int>(width);
        eType = eBinaryFormat == UInt || eBinaryFormat == SInt ? DDFInt : DDFFloat;
      }
      break;
    default: return 0;
  }
  // Lets little-endian integers skip DecodeBinary, with the sign marking signed ones: b14 gives 4,
  // b24 gives -4. Upper-case B stays out because its bytes are read most significant first.
  if (f[0] == 'b' && (eBinaryFormat == UInt || eBinaryFormat == SInt) &&
      (nFormatWidth == 1 || nFormatWidth == 2 || nFormatWidth == 4))
    nLittleInt = static_cast<int8_t>(eBinaryFormat == SInt ? -nFormatWidth : nFormatWidth);
  return 1;
}

// Returns the value's length without its terminator; consumed tells how far to step to the next
// subfield. Fixed-width data is cut to the n bytes there are.
int DDFSubfieldDefn::GetDataLength(const char *data, int n, int *consumed) const {
  if (!bIsVariable) {
    int len = nFormatWidth;
    if (n < len) len = n < 0 ? 0 : n;
    if (consumed) *consumed = len;
    return len;
  }
  if (n <= 0) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (nLexicalLevel == 2) {
    // Two bytes per character: a terminator is the delimiter or field terminator followed by a zero
    // byte, on a character boundary.
    for (int p = 1; p < n; p += 2) {
      // For 41 00, the delimiter and 00, the match comes at p = 3: the value is 2 bytes long and 4
      // are consumed. A field terminator right behind it is taken along, which makes 5.
      char c = data[p - 1];
      if ((c == chFormatDelimeter || c == DDF_FIELD_TERMINATOR) && data[p] == 0) {
        int used = p + 1;
        if (p + 1 < n && data[p + 1] == DDF_FIELD_TERMINATOR) used = p + 2;
        if (consumed) *consumed = used;
        return p - 1;
      }
    }
    // Without a terminator the count is one past the data, as if one followed, so a caller
    // stepping by it must allow for landing beyond the end.
    if (consumed) *consumed = n + 1;
    return n;
  }
  if (data[0] == chFormatDelimeter) {
    if (consumed) *consumed = 1;
    return 0;
  }
  for (int i = 0; i < n; i++) {
    if (data[i] == chFormatDelimeter || data[i] == DDF_FIELD_TERMINATOR) {
      if (consumed) *consumed = i + 1;
      return i;
    }
  }
  if (consumed) *consumed = n + 1;
  return n;
}

// The result lies in a buffer that this object owns and reuses: it lasts until the next extraction
// that goes through text, numbers written as digits included. Two-byte text may contain zero
// bytes, so its length has to come from GetDataLength, not strlen.
const char *DDFSubfieldDefn::ExtractStringData(const char *data, int n, int *consumed) {
  int len = GetDataLength(data, n, consumed);
  if (len + 1 > nMaxBufChars || !pachBuffer) {
    char *p = static_cast<char *>(VSIRealloc(pachBuffer, len + 1));
    if (!p) {
      if (pachBuffer) pachBuffer[0] = 0;
      return pachBuffer ? pachBuffer : "";
    }
    pachBuffer = p;
    nMaxBufChars = len + 1;
  }
  if (len > 0) memcpy(pachBuffer, data, len);
  pachBuffer[len] = 0;
  return pachBuffer;
}

namespace {

// Reads width bytes as an unsigned value, most significant first when bigEndian.
uint64_t ReadBytes(const unsigned char *p, int width, bool bigEndian) {
  // The bytes 01 02 give 258 with bigEndian and 513 without. A uint64_t holds 8 bytes, so the
  // caller checks the width first.
  uint64_t v = 0;
  for (int i = 0; i < width; i++) {
    int k = bigEndian ? i : width - 1 - i;
    v = (v << 8) | p[k];
  }
  return v;
}

}  // namespace

// The little-endian integer of a format with nLittleInt set (kind: width, negative when signed).
static long long DecodeLittle(const char *data, int kind) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
  switch (kind) {
    case 1: return p[0];
    case -1: return static_cast<int8_t>(p[0]);
    case 2: return p[0] | (p[1] << 8);
    case -2: return static_cast<int16_t>(p[0] | (p[1] << 8));
    // p[3] is widened first because shifting a byte of 128 or more by 24 would not fit an int. FF
    // FF FF FF gives 4294967295 here and -1 in the signed case.
    case 4: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    default: return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

// Decodes a binary value into *i or *d; false when the format or width cannot be decoded.
static bool DecodeBinary(const char *data, int n, int width, int kind, bool bigEndian, int *consumed, long long *iv,
                         double *dv, bool *isFloat) {
  // With too few bytes nothing is consumed. An unsupported form or width still reports width as
  // consumed further down, so the caller can step over the value.
  if (n < width || width <= 0) {
    if (consumed) *consumed = 0;
    return false;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
  uint64_t raw = width <= 8 ? ReadBytes(p, width, bigEndian) : 0;
  bool ok = true;
  *isFloat = false;
  if (kind == 1 && (width == 1 || width == 2 || width == 4)) {
    *iv = static_cast<long long>(raw);
  } else if (kind == 2 && (width == 1 || width == 2 || width == 4)) {
    if (width == 1)
      *iv = static_cast<int8_t>(raw);
    else if (width == 2)
      *iv = static_cast<int16_t>(raw);
    else
      *iv = static_cast<int32_t>(raw);
  } else if (kind == 4 && width == 4) {
    uint32_t r = static_cast<uint32_t>(raw);
    float f;
    memcpy(&f, &r, 4);
    *dv = f;
    *isFloat = true;
  } else if (kind == 4 && width == 8) {
    double d;
    memcpy(&d, &raw, 8);
    *dv = d;
    *isFloat = true;
  } else {
    ok = false;
  }
  if (consumed) *consumed = width;
  return ok;
}

// Text formats go through ExtractStringData and so overwrite its buffer; the binary ones read the
// bytes directly. Missing bytes in a binary value give 0 with consumed 0, which tells them from a
// stored 0.
int DDFSubfieldDefn::ExtractIntData(const char *data, int n, int *consumed) {
  if (nLittleInt) {
    bool fits = n >= nFormatWidth;
    if (consumed) *consumed = fits ? nFormatWidth : 0;
    return fits ? static_cast<int>(DecodeLittle(data, nLittleInt)) : 0;
  }
  const char *f = GetFormat();
  switch (f[0]) {
    case 'A':
    case 'C':
    case 'I':
    case 'R':
    case 'S': return TextToInt(ExtractStringData(data, n, consumed));
    case 'B':
    case 'b': {
      long long iv = 0;
      double dv = 0;
      bool isFloat = false;
      if (!DecodeBinary(data, n, nFormatWidth, eBinaryFormat, f[0] == 'B', consumed, &iv, &dv, &isFloat)) return 0;
      return isFloat ? TruncToInt(dv) : static_cast<int>(iv);
    }
    default:
      if (consumed) *consumed = 0;
      return 0;
  }
}

// Takes the same routes as ExtractIntData, but an unsigned 4-byte value above INT_MAX keeps its
// size, since a double holds 4294967295 exactly.
double DDFSubfieldDefn::ExtractFloatData(const char *data, int n, int *consumed) {
  if (nLittleInt) {
    bool fits = n >= nFormatWidth;
    if (consumed) *consumed = fits ? nFormatWidth : 0;
    return fits ? static_cast<double>(DecodeLittle(data, nLittleInt)) : 0;
  }
  const char *f = GetFormat();
  switch (f[0]) {
    case 'A':
    case 'C':
    case 'I':
    case 'R':
    case 'S': return CPLAtof(ExtractStringData(data, n, consumed));
    case 'B':
    case 'b': {
      long long iv = 0;
      double dv = 0;
      bool isFloat = false;
      if (!DecodeBinary(data, n, nFormatWidth, eBinaryFormat, f[0] == 'B', consumed, &iv, &dv, &isFloat)) return 0;
      return isFloat ? dv : static_cast<double>(iv);
    }
    default:
      if (consumed) *consumed = 0;
      return 0;
  }
}

// With data null it just reports the size, and used is set even when available is too small.
int DDFSubfieldDefn::GetDefaultValue(char *data, int available, int *used) const {
  int size = bIsVariable ? 1 : nFormatWidth;
  if (used) *used = size;
  if (!data) return 1;
  if (available < size) return 0;
  if (bIsVariable) {
    data[0] = DDF_UNIT_TERMINATOR;
  } else {
    // The default for I(4) is 0000, which reads back as 0; binary formats get zero bytes and text
    // gets blanks.
    char fill = ' ';
    if (eBinaryFormat != NotBinary)
      fill = 0;
    else if (eType == DDFInt || eType == DDFFloat)
      fill = '0';
    memset(data, fill, size);
  }
  return 1;
}

}  // namespace s57
