// GRIB2 field unpacking over g2c into the decoder's 32-bit section arrays.
#ifndef NAUTIVA_GRIB_G2UNPACK_H
#define NAUTIVA_GRIB_G2UNPACK_H

#include <stddef.h>
#include <stdint.h>

#include "grib/griberr.h"

// Unpacks the next field of the message in ipack (nd5 host-order 32-bit words) into the section
// arrays is0..is7 (lengths ns0..ns7), the local data (idat/rdat with capacities nidat/nrdat),
// the values (ain as reals or iain as integers, the same buffer of nd2x3 words) and ib (bitmap).
// *inew 1 starts at field 0 of a new message, 0 goes on with the next field. Failures are entries
// of severity 2 in jer (codes, then severities at ndjer + i) with *kjer the used length; nothing
// is returned. *iendpk is 1 after the message's last field. kfildo, iclean's substitutes and
// l3264b as the reader passes them (5, 0, 32).
void unpk_grib2(int32_t *kfildo, float *ain, int32_t *iain, int32_t *nd2x3, int32_t *idat, int32_t *nidat,
                float *rdat, int32_t *nrdat, int32_t *is0, int32_t *ns0, int32_t *is1, int32_t *ns1, int32_t *is2,
                int32_t *ns2, int32_t *is3, int32_t *ns3, int32_t *is4, int32_t *ns4, int32_t *is5, int32_t *ns5,
                int32_t *is6, int32_t *ns6, int32_t *is7, int32_t *ns7, int32_t *ib, int32_t *ibitmap,
                int32_t *ipack, int32_t *nd5, float *xmissp, float *xmisss, int32_t *inew, int32_t *iclean,
                int32_t *l3264b, int32_t *iendpk, int32_t *jer, int32_t *ndjer, int32_t *kjer);
// The same on the message as bytes (cgrib, nd5 words of room).
void unpk_g2ncep(int32_t *kfildo, float *ain, int32_t *iain, int32_t *nd2x3, int32_t *idat, int32_t *nidat,
                 float *rdat, int32_t *nrdat, int32_t *is0, int32_t *ns0, int32_t *is1, int32_t *ns1, int32_t *is2,
                 int32_t *ns2, int32_t *is3, int32_t *ns3, int32_t *is4, int32_t *ns4, int32_t *is5, int32_t *ns5,
                 int32_t *is6, int32_t *ns6, int32_t *is7, int32_t *ns7, int32_t *ib, int32_t *ibitmap,
                 unsigned char *cgrib, int32_t *nd5, float *xmissp, float *xmisss, int32_t *inew, int32_t *iclean,
                 int32_t *l3264b, int32_t *iendpk, int32_t *jer, int32_t *ndjer, int32_t *kjer);

// Makes the next call with *inew 0 unpack field `field` (from 0) of the message cgrib (bytes in
// file order, checked by unpk_g2check) without unpacking the fields before it. 0; GRIB_E_FAIL when
// the message has no such field.
int unpk_g2seek(const unsigned char *cgrib, int32_t nd5, int32_t field);
// Number of the field last unpacked (from 0); -1 before any.
int32_t unpk_g2field(void);

// Checks that the message (len bytes) is a chain of sections inside its length ending in "7777"
// and that each field's data section holds what its grid, representation and bitmap declare,
// so that g2c (which takes no buffer length) never reads beyond it. 0, or GRIB_E_FAIL with *why a
// text.
int unpk_g2check(const uint8_t *msg, size_t len, const char **why);

// Octet widths of the entries of a template (kind 3, 4 or 5) with n entries; null when the
// template is not one the decoder accepts or n does not fit it. 0 and n widths in *out, or
// GRIB_E_FAIL.
int unpk_g2widths(int kind, int templat, int n, uint8_t *out);

// Packs one field into a new GRIB2 message in cgrib (cgribLen bytes of room) with g2c's encoder:
// sections 0 and 1 (listsec0, listsec1), the local data csec2 (lcsec2 bytes, none when 0), the
// grid (igds, igdstmpl, ideflist of idefnum), the product (ipdsnum, ipdstmpl, coordlist of
// numcoord), the data representation (idrsnum, idrstmpl, which g2c may update) and the ngrdpts
// values of fld with bitmap indicator ibmap and bmap. The message length, or the step that failed:
// GRIB_E_PACK_CREATE (also a buffer too small for the worst case), GRIB_E_PACK_LOCAL,
// GRIB_E_PACK_GRID, GRIB_E_PACK_FIELD, GRIB_E_PACK_END.
int64_t C_pkGrib2(unsigned char *cgrib, size_t cgribLen, int64_t *listsec0, int64_t *listsec1,
                  unsigned char *csec2, int64_t lcsec2, int64_t *igds, int64_t *igdstmpl, int64_t *ideflist,
                  int64_t idefnum, int64_t ipdsnum, int64_t *ipdstmpl, float *coordlist, int64_t numcoord,
                  int64_t idrsnum, int64_t *idrstmpl, float *fld, int64_t ngrdpts, int64_t ibmap, int64_t *bmap);

#endif
