// TLS sessions over a caller's connected, non-blocking socket (OpenSSL).
#include "base/tls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/rc.h"

// Runs TLS client or server sessions over a socket the caller supplies, and reduces OpenSSL's
// outcomes to a return code plus last_error and want. ussl_new2 builds a session with its own
// context; the peer name and the socket are then attached before ussl_connect or ussl_accept does
// the handshake, and reads and writes follow. The I/O calls start from an empty error queue and a
// zero errno, and hand failures to int_result. When last_error is EAGAIN, the caller waits for the
// direction in want and repeats the call.
int ussl_initialized;

void ussl_init(void) {
  if (ussl_initialized) return;
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  ussl_initialized = 1;
}

void ussl_free(void) {
  // OpenSSL 3 frees its error texts, cipher and digest tables and extra-data indexes by
  // itself at exit; only the configuration modules are released here, so that the library
  // can still be used should anything run after this.
  CONF_modules_unload(1);
}

// Returns null both for a null string and when memory runs out, so ussl_new2 tests the source
// pointer first to tell the two apart.
static char *int_dup(const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *d = (char *)malloc(n);
  if (d) memcpy(d, s, n);
  return d;
}

// OpenSSL calls this while it reads an encrypted key; session is the pointer registered in
// int_load_cert_key. A password that does not fit with its terminator gives 0 rather than a
// shortened copy: 8 characters need a size of at least 9.
int password_cb(char *buf, int size, int rwflag, void *session) {
  (void)rwflag;
  ussl_st *s = (ussl_st *)session;
  if (!s || !s->key_pass || !buf || size <= 0) return 0;
  size_t n = strlen(s->key_pass);
  if (n + 1 > (size_t)size) return 0;
  memcpy(buf, s->key_pass, n + 1);
  return (int)n;
}

static int int_load_cert_key(ussl_st *s) {
  if (SSL_CTX_use_certificate_chain_file(s->ctx, s->cert_file) != 1) return RC_BAD_ARGUMENT;
  // The callback and its session pointer must be in place before the key file is read, as that is
  // when the password is asked for.
  SSL_CTX_set_default_passwd_cb(s->ctx, password_cb);
  SSL_CTX_set_default_passwd_cb_userdata(s->ctx, s);
  // Without a separate key file, the private key is expected in the certificate file.
  const char *key = s->key_file ? s->key_file : s->cert_file;
  if (SSL_CTX_use_PrivateKey_file(s->ctx, key, SSL_FILETYPE_PEM) != 1) return RC_BAD_ARGUMENT;
  return 0;
}

static int int_load_trust(ussl_st *s) {
  // Either location alone is enough; the system's default trust store is used only when both are
  // null.
  if (s->ca_file || s->ca_path) {
    if (SSL_CTX_load_verify_locations(s->ctx, s->ca_file, s->ca_path) != 1) return RC_BAD_ARGUMENT;
  } else if (SSL_CTX_set_default_verify_paths(s->ctx) != 1) {
    return RC_BAD_ARGUMENT;
  }
  SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
  s->flags |= USSL_VERIFY;
  return 0;
}

ussl_st *ussl_new2(const char *cert_file, const char *key_file, const char *key_pass,
                   unsigned flags, const char *ca_file, const char *ca_path) {
  ussl_st *s = (ussl_st *)calloc(1, sizeof *s);
  if (!s) return nullptr;
  bool ok = true;
  if (cert_file && !(s->cert_file = int_dup(cert_file))) ok = false;
  if (key_file && !(s->key_file = int_dup(key_file))) ok = false;
  if (key_pass && !(s->key_pass = int_dup(key_pass))) ok = false;
  if (ca_file && !(s->ca_file = int_dup(ca_file))) ok = false;
  if (ca_path && !(s->ca_path = int_dup(ca_path))) ok = false;
  // An explicit USSL_SERVER wins over USSL_CLIENT; with neither, a certificate decides. Flags 0
  // with cert_file makes a server, flags 0 without one a client.
  bool server = (flags & USSL_SERVER) || (!(flags & USSL_CLIENT) && cert_file);
  if (ok) {
    s->ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    ok = s->ctx && SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION) == 1;
  }
  if (ok && server) {
    // A server cannot be built without a certificate, and checks its peer only on request; a
    // client below loads its trust in every case, while its own certificate is optional.
    ok = s->cert_file && int_load_cert_key(s) == 0;
    if (ok) s->flags |= USSL_SERVER;
    if (ok && (flags & USSL_VERIFY)) ok = int_load_trust(s) == 0;
  } else if (ok) {
    s->flags |= USSL_CLIENT;
    if (s->cert_file) ok = int_load_cert_key(s) == 0;
    if (ok) ok = int_load_trust(s) == 0;
  }
  // Created last, because SSL_new copies the context's settings, including the verify mode, at
  // this moment.
  if (ok) ok = (s->ssl = SSL_new(s->ctx)) != nullptr;
  if (!ok) {
    ERR_clear_error();
    // Works on a half-built session too: calloc left the members not yet reached null, and
    // ussl_del copes with those.
    ussl_del(s);
    return nullptr;
  }
  return s;
}

int ussl_set_server_name(ussl_st *s, const char *name) {
  if (!s || !s->ssl || !name || !*name) return RC_BAD_ARGUMENT;
  char *copy = int_dup(name);
  if (!copy) return RC_BAD_ARGUMENT;
  free(s->server_name);
  s->server_name = copy;
  unsigned char bin[16];
  bool literal = inet_pton(AF_INET, name, bin) == 1 || inet_pton(AF_INET6, name, bin) == 1;
  int ok;
  if (literal) {
    // An address is checked against the certificate's IP entries and never sent as SNI.
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), name);
  } else {
    // A wildcard must stand for a whole label: an entry beginning "*." can match, one beginning
    // "w*." cannot.
    SSL_set_hostflags(s->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = SSL_set_tlsext_host_name(s->ssl, name) == 1 && SSL_set1_host(s->ssl, name) == 1;
  }
  if (ok != 1) {
    ERR_clear_error();
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

void ussl_del(ussl_st *s) {
  if (!s) return;
  if (s->ssl) SSL_free(s->ssl);
  if (s->ctx) SSL_CTX_free(s->ctx);
  if (s->pkey) EVP_PKEY_free(s->pkey);
  if (s->cert) X509_free(s->cert);
  free(s->cert_file);
  free(s->key_file);
  free(s->key_pass);
  free(s->ca_file);
  free(s->ca_path);
  free(s->server_name);
  free(s);
}

int ussl_setfd_nb(ussl_st *s, int fd, int nb) {
  if (!s || !s->ssl) return RC_BAD_ARGUMENT;
  // BIO_NOCLOSE leaves the descriptor with the caller, so ussl_del does not close it.
  BIO *bio = BIO_new_socket(fd, BIO_NOCLOSE);
  if (!bio) return RC_BAD_ARGUMENT;
  BIO_set_nbio(bio, nb ? 1 : 0);
  // The same BIO serves both directions, and the SSL object takes over its ownership; it is not
  // freed here.
  SSL_set_bio(s->ssl, bio, bio);
  return 0;
}

// The values index the texts table in int_result, so both must keep the same order.
enum { kOpConnect, kOpAccept, kOpRead, kOpWrite };

// Maps the library's outcome of one call onto the session's last error.
static int int_result(ussl_st *s, int ret, int op) {
  int err = SSL_get_error(s->ssl, ret);
  // Saved before the logging calls below can change errno.
  int saved_errno = errno;
  // A socket call that would merely block is treated as a retry in the direction of the operation,
  // not as a broken connection.
  if (err == SSL_ERROR_SYSCALL && (op == kOpRead || op == kOpWrite) &&
      (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK)) {
    rc_log_output(8, op == kOpRead ? "SSL: syscall set EAGAIN\n" : "SSL write: syscall set EAGAIN\n");
    err = op == kOpRead ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE;
  }
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    s->last_error = EAGAIN;
    // The direction can differ from the operation: a read may have to wait until the socket is
    // writable, for instance during a key update.
    s->want = err == SSL_ERROR_WANT_READ ? USSL_WANT_READ : USSL_WANT_WRITE;
    return RC_BAD_ARGUMENT;
  }
  // The peer closed the TLS stream in order: the 0 returned with last_error 0 is the end of data,
  // unlike the negative-path EIO below.
  if (err == SSL_ERROR_ZERO_RETURN && (op == kOpRead || op == kOpWrite)) {
    ERR_clear_error();
    s->last_error = 0;
    return 0;
  }
  if (err == SSL_ERROR_SYSCALL && (op == kOpRead || op == kOpWrite))
    rc_log_output(8, op == kOpRead ? "SSL: syscall error %d (%s)\n" : "SSL write: syscall error %d (%s)\n",
                  saved_errno, strerror(saved_errno));
  static const char *const texts[] = {"SSL: connect error %d\n", "SSL: accept error %d\n",
                                      "SSL: read error %d\n", "SSL: write error %d\n"};
  rc_log_output(8, texts[op], err);
  // For a failed handshake the verify result names the certificate problem, which the bare error
  // number does not.
  if (op == kOpConnect && err == SSL_ERROR_SSL) {
    long v = SSL_get_verify_result(s->ssl);
    if (v != X509_V_OK) rc_log_output(8, "SSL: certificate %s\n", X509_verify_cert_error_string(v));
  }
  ERR_clear_error();
  s->last_error = EIO;
  return RC_BAD_ARGUMENT;
}

int ussl_connect(ussl_st *s) {
  if (!s || !s->ssl) return RC_BAD_ARGUMENT;
  ERR_clear_error();
  // A stale EAGAIN from earlier work would otherwise be taken for the reason of this call's
  // failure.
  errno = 0;
  int r = SSL_connect(s->ssl);
  if (r == 1) {
    s->last_error = 0;
    return 0;
  }
  return int_result(s, r, kOpConnect);
}

int ussl_accept(ussl_st *s) {
  if (!s || !s->ssl) return RC_BAD_ARGUMENT;
  ERR_clear_error();
  errno = 0;
  int r = SSL_accept(s->ssl);
  if (r == 1) {
    s->last_error = 0;
    return 0;
  }
  return int_result(s, r, kOpAccept);
}

int ussl_read(ussl_st *s, void *buf, int size, int flags) {
  if (!s || !s->ssl || !buf || size < 0) return RC_BAD_ARGUMENT;
  ERR_clear_error();
  errno = 0;
  int r;
  // Peeking leaves the data in the session, so the next plain read returns the same bytes.
  if (flags & 2) {
    char dummy;
    SSL_read(s->ssl, &dummy, 0);  // processes pending records
    ERR_clear_error();
    r = SSL_peek(s->ssl, buf, size);
  } else {
    r = SSL_read(s->ssl, buf, size);
  }
  if (r > 0) {
    s->last_error = 0;
    return r;
  }
  return int_result(s, r, kOpRead);
}

// After EAGAIN, repeat the call with the same buffer and size: under OpenSSL's default mode a
// retry with a different buffer address fails.
int ussl_write(ussl_st *s, const void *buf, int size) {
  if (!s || !s->ssl || !buf || size < 0) return RC_BAD_ARGUMENT;
  ERR_clear_error();
  errno = 0;
  int r = SSL_write(s->ssl, buf, size);
  if (r > 0) {
    s->last_error = 0;
    return r;
  }
  return int_result(s, r, kOpWrite);
}

// A result of 1 may mean only that a record is waiting, so use it as a hint to call ussl_read, not
// as an exact byte count.
int ussl_pending(ussl_st *s) {
  if (!s || !s->ssl) return 0;
  int n = SSL_pending(s->ssl);
  if (n > 0) return n;
  // Records already taken from the socket but not yet processed (e.g. the peer's closure
  // that arrived together with the last data).
  return SSL_has_pending(s->ssl) ? 1 : 0;
}
