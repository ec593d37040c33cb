// GRIB meta data record of one decoded message: product, grid and value attributes.
#ifndef NAUTIVA_GRIB_META_H
#define NAUTIVA_GRIB_META_H

#include <stdint.h>

#include "grib/griberr.h"

// Grid definition; angles in degrees, lengths in metres (degrees for lat/lon grids), axes in km.
struct grib_gds_st {
  uint32_t num_pts;
  uint8_t proj_type;  // 0 lat/lon, 10 Mercator, 20 polar stereographic, 30 Lambert, 40 Gaussian
  uint8_t is_sphere;
  double maj_earth, min_earth;
  uint32_t nx, ny;
  double lat1, lon1;
  double orient_lon;
  double dx, dy;
  double mesh_lat;
  uint8_t res_flag;
  uint8_t center;
  uint8_t scan;
  double lat2, lon2;
  double scale_lat1, scale_lat2;
  double south_lat, south_lon;
  double pole_lat, pole_lon, stretch_factor;
  int32_t lat_lon_kind;
  double angle_rotate;
};

// GRIB1 product definition.
struct grib_pds1_st {
  uint8_t table_version;
  uint8_t process_id;
  uint8_t cat;
  uint8_t grid_id;
  uint8_t level_type;
  int32_t level_val;
  double ref_time, p1_time, p2_time, valid_time;
  uint8_t time_range;
  int32_t num_avg;
  uint8_t num_missing;
  uint8_t has_ens;
  uint8_t ens_bit_flag, ens_application, ens_type, ens_number, ens_prod_id, ens_smooth;
  uint8_t has_prob;
  uint8_t prob_cat, prob_type;
  double prob_lower, prob_upper;
  uint8_t has_cluster;
  uint8_t clust_ens_size, clust_size, clust_num, clust_method;
  double clust_north, clust_south, clust_east, clust_west;
  char clust_member[11];
};

// TDLPACK product definition.
struct tdlp_pds_st {
  double ref_time;
  int32_t ID1, CCC, FFF, B, DD;
  int32_t ID2, V, LLLL, UUUU;
  int32_t ID3, T, RR, Oper, HH, ttt;
  int32_t ID4;
  double thresh;
  int32_t I, S, G;
  int32_t project;  // projection in seconds
  uint8_t procNum, seqNum;
  char Descriptor[33];
};

struct grib_interval_st {
  uint8_t process_id, incr_type, time_range_unit;
  int32_t len_time;
  uint8_t incr_unit;
  int32_t time_incr;
};

struct grib_band_st {
  uint16_t series, number;
  uint8_t inst_type;
  int32_t cent_wave_num;
  uint8_t cent_wave_scale;
};

struct grib_scaled_st {
  int32_t value;
  int8_t factor;
};

// Local use data of a GRIB2 field (kind 0 none, 1 weather strings, 2 numbers, 3 hazard strings).
struct grib_sect2_st {
  char **strings;
  uint8_t *valid;
  int32_t count;
  int32_t max_len;
  void *parsed;  // one parsed record per text, of the kind's type
  int32_t max_eng[5];
  double *values;
  uint8_t sect2_kind;
};

struct grib_sect4_st {
  uint16_t templat;
  uint8_t cat, subcat, gen_process, bg_gen_id, gen_id;
  uint8_t has_cutoff;
  int32_t cutoff;
  double fore_sec;
  uint8_t fst_surf_type;
  double fst_surf_value;
  int8_t fst_surf_scale;
  uint8_t snd_surf_type;
  double snd_surf_value;
  int8_t snd_surf_scale;
  double valid_time;
  uint8_t type_ensemble, perturb_num, number_fcsts, derived_fcst;
  uint8_t num_interval;
  int32_t num_missing;
  grib_interval_st *intervals;
  uint8_t num_bands;
  grib_band_st *bands;
  int8_t percentile;
  uint8_t fore_prob_num, num_fore_probs, prob_type;
  grib_scaled_st lower_limit, upper_limit;
};

struct grib_pds2_st {
  uint8_t discipline, master_version, local_version, sig_time;
  double ref_time;
  uint8_t oper_status, data_type;
  uint8_t has_sect2;
  int32_t sect2_groups;
  grib_sect2_st sect2;
  grib_sect4_st sect4;
};

struct grib_attrib_st {
  int32_t pack_type;
  float ref_val;
  int16_t esf, dsf;
  uint8_t field_type;
  uint8_t has_min_max;
  double min_val, max_val;
  uint8_t f_miss;
  double miss_pri, miss_sec;
  int32_t num_miss;
};

struct grib_meta_st {
  int8_t grib_version;
  tdlp_pds_st pds_tdlp;
  grib_pds1_st pds1;
  grib_pds2_st pds2;
  grib_gds_st gds;
  grib_attrib_st grid_attrib;
  char *element;
  char *comment;
  char *unit_name;
  int32_t convert;
  char *level_short;
  char *level_long;
  uint16_t center, subcenter;
  char ref_time_text[20];
  char valid_time_text[20];
  int32_t delta_sec;
};

// Marks the record empty (zero-filled by its owner first). Cannot fail.
void MetaInit(grib_meta_st *meta);
// Releases the local use data; count and kind become 0.
void MetaSect2Free(grib_meta_st *meta);
// Frees every text and array of the record, leaving null pointers, so it can be filled again.
void MetaFree(grib_meta_st *meta);
// Time of a date; 0, or GRIB_E_FAIL with the error text for an impossible date.
int ParseTime(double *AnsTime, int year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
              uint8_t second);
// Seconds of a GRIB1 forecast time in its unit; 0, or GRIB_E_FAIL (and 0 s) for another unit.
int ParseSect4Time2secV1(int32_t time, int unit, double *ans);
// Seconds of a GRIB2 forecast time in its unit from the reference time; 0, or GRIB_E_FAIL (and 0 s).
int ParseSect4Time2sec(double refTime, int32_t delt, int unit, double *ans);
// Values that may have been written as sign and magnitude.
int32_t sbit_2Comp_fourByte(int32_t data);
int8_t sbit_2Comp_oneByte(int8_t data);

// Turns the section arrays of one GRIB2 field (word k: the value at octet k + 1) into meta.
// 0, or one of the GRIB_E_META_ codes (grib/griberr.h); the error text says why.
int MetaParse(grib_meta_st *meta, int32_t *is0, int32_t ns0, int32_t *is1, int32_t ns1, int32_t *is2,
              int32_t ns2, float *rdat, int32_t nrdat, int32_t *idat, int32_t nidat, int32_t *is3, int32_t ns3,
              int32_t *is4, int32_t ns4, int32_t *is5, int32_t ns5, int32_t grib_len, float xmissp, float xmisss,
              int simpVer, int simpWWA);
// Lays the unpacked values (reals or integers by attrib->field_type; nx * ny of them) into
// *Grib_Data (grown, owned by the caller) for columns x1..x2 and rows y1..y2 in scanning mode
// 64, converting units, marking the table entries used and completing the grid attributes.
// Cannot fail.
void ParseGrid(grib_attrib_st *attrib, double **Grib_Data, uint32_t *grib_DataLen, uint32_t Nx, uint32_t Ny,
               int scan, const int32_t *iain, int32_t ibitmap, const int32_t *ib, double unitM, double unitB,
               uint8_t f_txtType, uint32_t txt_dataLen, uint8_t *txt_f_valid, uint8_t f_subGrid, int startX,
               int startY, int stopX, int stopY);

#endif
