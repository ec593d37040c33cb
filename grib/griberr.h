// Result codes of the weather file decoder: 0 for success, one of these negatives for a failure.
// A value means different things in different families of calls, so each family has its names;
// the weather layer turns them into the program's codes (base/rc.h) at its boundary. IS_Init and
// IS_GrowPacked return the program's RC_NO_MEMORY; a few calls also have positive codes, named
// in their contracts.
#ifndef NAUTIVA_GRIB_GRIBERR_H
#define NAUTIVA_GRIB_GRIBERR_H

// Any call.
#define GRIB_E_FAIL (-1)       // a failure with no more precise code: a value out of range, data
                               // cut short, an impossible date, a word not in its table, a write
                               // that failed (the call's contract says which)
#define GRIB_E_NO_MEMORY (-1)  // memory ran out for a text, a list or a table

// Finding the next message header (ReadSECT0).
#define GRIB_E_NO_HEADER (-1)  // no "GRIB" or "TDLP" before the end of the file or the search
                               // limit, or no memory for the scratch buffer
#define GRIB_E_HEADER (-2)     // a GRIB2 header cut short, or a TDLPACK version other than 0
#define GRIB_E_HUGE (-4)       // a GRIB2 message of 2^31 bytes or more
#define GRIB_E_LENGTH (-5)     // a message length below the minimum or past the end of the file

// Positioning on a message (FindGRIBMsg).
#define GRIB_E_FIND_HEADER (-1)  // the header of a message on the way cannot be read
#define GRIB_E_FIND_END (-2)     // the file ends, or cannot seek, before the message

// One GRIB2 section (GRIB2SectToBuffer, GRIB2SectJump).
#define GRIB_E_SECT_SHORT (-1)  // the file ends inside the section, or no memory for it
#define GRIB_E_SECT_LABEL (-2)  // another section's number, or a length below 5 or past the message

// The inventory and the reference time of a file (GRIB2Inventory, GRIB2RefTime).
#define GRIB_E_OPEN (-1)           // the file cannot be opened
#define GRIB_E_INV_EMPTY (-2)      // no message at the start of the file
#define GRIB_E_INV_MESSAGE (-4)    // a damaged GRIB2 message (section 1, its end, a repeated
                                   // section) or no memory for the inventory
#define GRIB_E_INV_SECT23 (-5)     // section 2 or 3 mislabelled
#define GRIB_E_INV_SKIP23 (-6)     // section 2 or 3 cannot be skipped
#define GRIB_E_INV_SECT4 (-7)      // section 4 cannot be read, or is shorter than its template
#define GRIB_E_INV_TEMPLATE4 (-8)  // section 4 of a template not handled, or a forecast time
                                   // that is no time
#define GRIB_E_INV_SKIP5 (-9)      // section 5 cannot be skipped
#define GRIB_E_INV_SKIP6 (-10)     // section 6 cannot be skipped
#define GRIB_E_INV_SKIP7 (-11)     // section 7 cannot be skipped
#define GRIB_E_INV_GRIB1 (-12)     // a GRIB1 message whose product definition cannot be read
#define GRIB_E_INV_TDLP (-13)      // a TDLPACK record whose section 1 cannot be read

// Reading one message (ReadGrib1Record, ReadTDLPRecord, ReadGrib2Record).
#define GRIB_E_REC_READ (-1)      // the message cut short or no memory for it, its header or
                                  // product definition not valid; a TDLPACK bitmap
#define GRIB_E_REC_GDS (-2)       // GRIB1, TDLPACK: the grid definition missing, cut short or not
                                  // handled, a grid empty or too large (TDLPACK: or no memory)
#define GRIB_E_REC_BMS (-3)       // GRIB1: the bitmap cut short, of the wrong size or predefined
#define GRIB_E_REC_BDS (-4)       // GRIB1, TDLPACK: the data section cut short or out of range,
                                  // or no memory for the grid
#define GRIB_E_REC_END (-5)       // GRIB1, TDLPACK: no end marker
#define GRIB_E_REC_SECTIONS (-2)  // GRIB2: no chain of whole sections, or a field's sections that
                                  // do not hold the data they declare
#define GRIB_E_REC_UNPACK (-3)    // GRIB2: the unpacker failed or has no such field, or a
                                  // sub-grid of a grid not in scanning mode 64
#define GRIB_E_REC_META (-4)      // GRIB2: the field's meta data refused or its packing not handled

// The meta data of one GRIB2 field (MetaParse).
#define GRIB_E_META_SHORT (-1)     // an array too short, local data running out, or an interval
                                   // end time that is no date
#define GRIB_E_META_BAD (-2)       // bad labels, dates, tables or grid
#define GRIB_E_META_GRID (-3)      // a grid source, list or projection not handled
#define GRIB_E_META_TEMPLATE (-4)  // a product template not handled
#define GRIB_E_META_TIME (-5)      // a forecast time missing or in an unknown unit
#define GRIB_E_META_PACKING (-6)   // a packing not handled, or no memory
#define GRIB_E_META_SPHERE (-10)   // an earth that is not a sphere
#define GRIB_E_META_TABLE (-11)    // weather or hazard data without its table

// Packing a GRIB2 message (C_pkGrib2): the step that failed.
#define GRIB_E_PACK_CREATE (-1)  // creation, or a buffer too small for the worst case
#define GRIB_E_PACK_LOCAL (-2)   // the local data
#define GRIB_E_PACK_GRID (-3)    // the grid
#define GRIB_E_PACK_FIELD (-4)   // the field
#define GRIB_E_PACK_END (-5)     // the end of the message

// The warning outputs (myWarn_Note, myWarn_Warn, myWarn_Err, myWarn_Loc).
#define GRIB_E_WARN_WRITE (-1)   // a write to an output failed
#define GRIB_E_WARN_MEMORY (-2)  // the memory text could not grow

#endif
