// TLS sessions over a caller's connected, non-blocking socket (OpenSSL).
#pragma once

// OpenSSL types by name only: its headers stay out of every file that includes this one
// (OpenSSL has a struct conf_st of its own, as do our settings).
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
#include <stddef.h>

#define USSL_SERVER 0x1  // server session with its certificate and key
#define USSL_CLIENT 0x2  // client session
#define USSL_VERIFY 0x4  // peer verification required

#define USSL_WANT_READ 1
#define USSL_WANT_WRITE 2

// One TLS session; created by ussl_new2, freed by ussl_del (which neither shuts the session
// down nor closes the socket).
struct ussl_st {
  unsigned flags;
  SSL_CTX *ctx;
  SSL *ssl;
  char *cert_file;
  char *key_file;
  char *key_pass;
  EVP_PKEY *pkey;   // freed with the session; nothing here fills it
  X509 *cert;       // likewise
  char *ca_file;
  char *ca_path;
  char *server_name;
  int last_error;   // 0 none or clean closure; EAGAIN repeat when ready; EIO failed
  int want;         // with EAGAIN: USSL_WANT_READ or USSL_WANT_WRITE
};

extern int ussl_initialized;

// Initialises the library once (later calls do nothing).
void ussl_init(void);
// Releases the library's process-wide configuration at shutdown (no session may exist).
void ussl_free(void);

// Makes a session. flags: USSL_SERVER or USSL_CLIENT (neither: a certificate file makes a
// server), USSL_VERIFY asks a server to verify client certificates. A client always verifies
// its server against ca_file / ca_path when given, else the system trust store (OpenSSL's
// default locations; SSL_CERT_FILE / SSL_CERT_DIR add to or move them as usual). Returns
// the session, or null on any failure (nothing is left allocated).
ussl_st *ussl_new2(const char *cert_file, const char *key_file, const char *key_pass,
                   unsigned flags, const char *ca_file, const char *ca_path);

// Stores the server's host name of a client session before the handshake: it is sent as SNI
// (not for an address literal) and the certificate must match it (DNS name or IP address).
// 0; RC_BAD_ARGUMENT for a null session or name, or when the library refuses the name.
int ussl_set_server_name(ussl_st *s, const char *name);

// Key-password callback: copies the session's password when it fits; its length, else 0.
int password_cb(char *buf, int size, int rwflag, void *session);

// Frees everything the session holds and the record; null is ignored.
void ussl_del(ussl_st *s);

// Attaches the socket (not closed when the session is freed) in non-blocking mode when nb
// is set. 0; RC_BAD_ARGUMENT without a TLS session or when the socket object cannot be made.
int ussl_setfd_nb(ussl_st *s, int fd, int nb);

// One step of the client / server handshake. 0 when complete; RC_BAD_ARGUMENT with last_error EAGAIN
// (repeat when the socket is ready in direction want) or EIO (failed, e.g. verification).
int ussl_connect(ussl_st *s);
int ussl_accept(ussl_st *s);

// Reads up to size bytes: the count (>= 1); 0 when the peer closed cleanly (last_error 0);
// RC_BAD_ARGUMENT with last_error EAGAIN or EIO. flags bit 1 (0x2) peeks: the data stays for the next read.
int ussl_read(ussl_st *s, void *buf, int size, int flags);
// Writes: the count; 0 when the session is closed; RC_BAD_ARGUMENT with last_error EAGAIN or EIO. After
// EAGAIN the same call must be repeated with the same arguments.
int ussl_write(ussl_st *s, const void *buf, int size);

// Bytes the session holds that a read can use without the socket: the count of decrypted
// bytes, or 1 when only records not yet processed are buffered (a read may then still want
// more from the socket). A socket wait must not start while this is non-zero, unless the last
// read would block. 0 for a null session.
int ussl_pending(ussl_st *s);
