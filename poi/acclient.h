// Community POI service client: the account kept in the POI database, login, POI extras, reviews and bulk synchronisation.
#ifndef NAUTIVA_POI_ACCLIENT_H
#define NAUTIVA_POI_ACCLIENT_H

#include <stdint.h>

#include <mxml.h>

#include "poi/poi.h"

// Built-in values of the community settings (element "ACS" of the settings file); the
// installation names the real hosts.
#define AC_DEFAULT_URL "https://ac.nautiva.invalid"
#define AC_DEFAULT_BULK_URL "https://acload.nautiva.invalid"
#define AC_DEFAULT_LOGIN_S "nautiva"
#define AC_DEFAULT_KEY "m@rk@ba7"

// Largest announced size of the bulk POI or review data, and largest announced change count.
#define AC_BULK_MAX (256 * 1024 * 1024)
#define AC_SYNC_MAX 10000000

// The account of a community source; owned by the source (poi_source::account). The password is
// never kept: the user code is the credential.
struct ac_account_st {
  int32_t flags;
  int64_t ts;       // data time of the last synchronisation; 0 none
  char *user;       // user name of the last login (heap)
  char *passwd;     // always null: no password is kept
  char *usercode;   // code the service returned at login (heap)
  int64_t uid;      // the service's id of the user
};

// One review; owned by its caller, cleared with ACFreeReview.
struct ac_review_st {
  int32_t kind;       // bit 0 overall rating, bit 1 the six detail ratings
  int32_t poi_id;
  int32_t review_id;  // 0: new
  int32_t user_id;
  char *name, *title, *text;  // heap or null
  char *reason;               // the service's reason for a refusal (heap, control characters removed)
  int64_t time;
  int32_t overall, current, holding, wind, wake, scenery, shopping;  // 1-5, 0 not given
};

// Copies the "ACS" element of a settings tree (attributes url, bulk, s, k) into the settings
// record; texts that do not fit, or are missing, leave the field as it was. 0; RC_BAD_ARGUMENT for null.
int ACConfRead(conf_st *conf, mxml_node_t *tree);
// The settings' service host, bulk host, login field and key, or the built-in values.
const char *ACConfURL(const conf_st *conf);
const char *ACConfBulkURL(const conf_st *conf);
const char *ACConfLoginS(const conf_st *conf);
const char *ACConfKey(const conf_st *conf);

// Creates the account table when missing. 0 or RC_BAD_ARGUMENT.
int ACCheckSchema(poi_mgr_st *mgr, poi_source *src);
// Attaches a new empty account (RC_EXISTS when there is one) and fills it from the stored row; RC_NOT_FOUND
// when there is no row (the empty account stays attached); RC_BAD_ARGUMENT not a community source, no
// database; RC_NO_MEMORY.
int ACLoadData(poi_mgr_st *mgr, poi_source *src);
// Stores the account (ts_only: the time stamp alone); the password column is always written NULL.
// 0; RC_BAD_ARGUMENT not a community source or a database error; RC_NOT_FOUND no account.
int ACSaveData(poi_mgr_st *mgr, poi_source *src, int ts_only);
// 1 when the account lacks the user name or the user code, 0 when it has both; RC_NOT_FOUND without
// account; RC_BAD_ARGUMENT not a community source.
int ACNeedAuth(poi_mgr_st *mgr, poi_source *src);
// Frees the source's account and clears the link. 0; RC_BAD_ARGUMENT null; RC_NOT_FOUND no account.
int ACSourceFree(poi_source *src);
// Frees a detached account (texts and record). 0; RC_BAD_ARGUMENT for null.
int auxACFree(ac_account_st *account);
// Drops the account table (failures ignored) and frees the account. 0 or RC_BAD_ARGUMENT.
int ACDBErase(poi_mgr_st *mgr, poi_source *src);

// Login: sends the user name and the digest of the password over verified HTTPS, then stores the
// user name, user code and user id (never the password). 0; RC_BAD_ARGUMENT bad arguments, no settings, not a
// community source; RC_UNSUPPORTED a service address that is not https; RC_NOT_PERMITTED refused;
// RC_MALFORMED malformed reply; the HTTP client's code; a non-zero callback answer at stage 6 (nothing
// stored) or 8.
int ACRequestAuth(poi_mgr_st *mgr, poi_source *src, const char *user, const char *password, poi_notify_fn cb,
                  void *ud);
// The community extras of a POI read in full (reviewable flag, user code, sponsor entries).
// 0; RC_BAD_ARGUMENT bad arguments; RC_NOT_FOUND no account.
int ACLoadPOI(poi_mgr_st *mgr, poi_source *src, poi_st *poi);
// Fills a review record for the POI (the user's own review when it has one). 0; RC_BAD_ARGUMENT; RC_NOT_FOUND
// no account or a type that takes no review.
int ACPOI2Review(poi_mgr_st *mgr, poi_source *src, poi_st *poi, ac_review_st *review);
// The review document (heap, caller frees); null when not a community source, no account or
// no memory.
char *ACReview2XML(poi_mgr_st *mgr, poi_source *src, ac_review_st *review);
// Posts the review; an accepted one is stored at once as a review row of the POI. 0; RC_BAD_ARGUMENT;
// RC_NOT_FOUND; RC_UNSUPPORTED; RC_MALFORMED malformed reply or refusal (the reason is then in
// review->reason); the HTTP client's code; a non-zero callback answer.
int ACPostReview(poi_mgr_st *mgr, poi_source *src, ac_review_st *review, poi_notify_fn cb, void *ud);
// Frees the review's texts and clears the record. 0; RC_BAD_ARGUMENT for null.
int ACFreeReview(ac_review_st *review);

// Bulk synchronisation: the initial download when nothing was synchronised, then the update.
// 0; RC_BAD_ARGUMENT; RC_NOT_FOUND no account; RC_NOT_PERMITTED no user code; RC_UNSUPPORTED an address that
// is not https; RC_MALFORMED a malformed, oversized or non-advancing reply; RC_NOTHING nothing new (from the
// update alone); the HTTP client's, unpacker's or load's code.
int ACDownloadData(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud);
int auxACDownloadInitial(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud);
int auxACDownloadUpdate(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud);

// Parses a reply body of len bytes and returns the top-level element of that name (its document
// is *doc, which the caller deletes with mxmlDelete). Null, *doc null, for a body that holds a
// zero byte, does not parse or lacks the element.
mxml_node_t *auxACParseReply(const char *body, int len, const char *top, mxml_node_t **doc);

#endif
