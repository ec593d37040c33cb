// The built-in agreement texts and pictures, and the inflation of a built-in text.
#ifndef NAUTIVA_UIRULES_EULATEXT_H
#define NAUTIVA_UIRULES_EULATEXT_H

// zlib-compressed built-in data with its compressed and plain lengths (made at build time).
extern const unsigned char eula_data[];
extern const int eula_data_len, eula_data_plain;
extern const unsigned char tide_disc_data[];
extern const int tide_disc_data_len, tide_disc_data_plain;
extern const unsigned char ap_disc_data[];
extern const int ap_disc_data_len, ap_disc_data_plain;
extern const unsigned char eula_png_data[];   // the 101 x 101 agreement picture "wj_eula"
extern const int eula_png_data_len, eula_png_data_plain;
extern const unsigned char splash_png_data[];  // the 500 x 300 splash picture
extern const int splash_png_data_len, splash_png_data_plain;

// Inflates n bytes of one zlib stream into a new zero-terminated text of at most m + 12 bytes.
// 0, the text in *out (caller frees) and its length in *length (may be null); -1 for null data or
// n or m of 0 or less; -9 out of memory; -17 when the stream is damaged or longer than m + 12.
int EulaInflate(const unsigned char *data, int n, int m, char **out, int *length);

#endif
