// TLS sessions: creation, verification of the peer's certificate and host name, and the
// read/write conventions, with client and server sessions over a socket pair.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/net.h"
#include "base/tls.h"
#include "support/testutil.h"

namespace {

// Runs client and server TLS sessions against each other in one thread, over the two ends of a
// local socket pair. The suite generates its certificates once into a shared temporary directory,
// and each test gets a fresh socket pair. Handshake stores the sessions it makes in the fixture,
// so a test can go on to read, write or inspect them, and TearDown deletes them before closing the
// sockets. Calls that cannot finish yet return -1 with EAGAIN in last_error, so the tests retry
// with short sleeps; another code there means the operation really failed.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_init();
    ussl_init();
    certs_ = new nvtest::TempDir();
    ASSERT_EQ(nvtest::RunCommand("sh " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/mkcerts.sh")) + " " +
                                 nvtest::ShellQuote(certs_->path())),
              0);
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  static std::string Cert(const std::string &name) { return certs_->file(name); }

  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // Both ends must be non-blocking because one thread plays both sides: a blocking connect would
    // wait for a reply that the server, stepped only afterwards, could never send.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ussl_del(client_);
    ussl_del(server_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // Makes a server with the named certificate and a client trusting the test authority that
  // expects host, then steps both handshakes in turn. Returns the client's final result.
  int Handshake(const std::string &cert, const char *host, const char *ca = nullptr) {
    // The result is -2 when a session could not be made, which keeps that apart from the -1 of a
    // failed or unfinished handshake. A null ca means the test authority, and a null host leaves
    // the expected name unset.
    server_ = ussl_new2(Cert(cert + ".pem").c_str(), Cert(cert + ".key").c_str(), nullptr, USSL_SERVER,
                        nullptr, nullptr);
    client_ = ussl_new2(nullptr, nullptr, nullptr, USSL_CLIENT, ca ? ca : Cert("ca.pem").c_str(), nullptr);
    EXPECT_TRUE(server_ && client_);
    if (!server_ || !client_) return -2;
    EXPECT_EQ(ussl_setfd_nb(server_, fds_[1], 1), 0);
    EXPECT_EQ(ussl_setfd_nb(client_, fds_[0], 1), 0);
    if (host) { EXPECT_EQ(ussl_set_server_name(client_, host), 0); }
    int crc = -1, src = -1;
    bool cdone = false, sdone = false;
    for (int i = 0; i < 2000 && !(cdone && sdone); i++) {
      if (!cdone) {
        crc = ussl_connect(client_);
        // A side is finished on success or on an error other than EAGAIN. If the rounds run out
        // first, crc is still -1 but last_error is EAGAIN, so callers check the code as well as
        // the result.
        cdone = crc == 0 || client_->last_error != EAGAIN;
      }
      if (!sdone) {
        src = ussl_accept(server_);
        sdone = src == 0 || server_->last_error != EAGAIN;
      }
      if (cdone && crc != 0) break;  // the server then waits for nothing more
      usleep(200);
    }
    return crc;
  }

  // Shared by the whole suite, since making the certificates means running a shell script.
  static nvtest::TempDir *certs_;
  int fds_[2] = {-1, -1};
  ussl_st *client_ = nullptr;
  ussl_st *server_ = nullptr;
};

nvtest::TempDir *TlsTest::certs_ = nullptr;

TEST_F(TlsTest, SessionCreation) {
  ussl_st *s = ussl_new2(nullptr, nullptr, nullptr, USSL_CLIENT, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // Compared for equality, not just tested for the bit: a client made without a CA file must still
  // have verification switched on.
  EXPECT_EQ(s->flags, (unsigned)(USSL_CLIENT | USSL_VERIFY));  // the system store
  ussl_del(s);
  EXPECT_EQ(ussl_new2(nullptr, nullptr, nullptr, USSL_SERVER, nullptr, nullptr), nullptr);
  s = ussl_new2(Cert("good.pem").c_str(), Cert("good.key").c_str(), nullptr, 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, (unsigned)USSL_SERVER);  // a certificate alone makes a server
  ussl_del(s);
  s = ussl_new2(nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // With neither a role nor a certificate given, the session becomes a client.
  EXPECT_TRUE(s->flags & USSL_CLIENT);
  ussl_del(s);
  EXPECT_EQ(ussl_new2(Cert("missing.pem").c_str(), Cert("good.key").c_str(), nullptr, USSL_SERVER, nullptr,
                      nullptr),
            nullptr);
  EXPECT_EQ(ussl_new2(Cert("good.pem").c_str(), Cert("self.key").c_str(), nullptr, USSL_SERVER, nullptr,
                      nullptr),
            nullptr);  // key of another certificate
  EXPECT_EQ(ussl_new2(nullptr, nullptr, nullptr, USSL_CLIENT, Cert("missing-ca.pem").c_str(), nullptr),
            nullptr);
  // Null has to be accepted here, because TearDown deletes both sessions even in tests that never
  // made any.
  ussl_del(nullptr);
}

TEST_F(TlsTest, NullSessionOperations) {
  char buf[4];
  EXPECT_EQ(ussl_set_server_name(nullptr, "x"), -1);
  EXPECT_EQ(ussl_setfd_nb(nullptr, 0, 1), -1);
  EXPECT_EQ(ussl_connect(nullptr), -1);
  EXPECT_EQ(ussl_accept(nullptr), -1);
  EXPECT_EQ(ussl_read(nullptr, buf, 4, 0), -1);
  EXPECT_EQ(ussl_write(nullptr, buf, 4), -1);
  EXPECT_EQ(ussl_pending(nullptr), 0);
}

TEST_F(TlsTest, PasswordCallback) {
  ussl_st s;
  // The callback gets a bare zeroed struct with only key_pass set, so no real session is needed.
  memset(&s, 0, sizeof s);
  char pass[] = "secret";
  s.key_pass = pass;
  char buf[16];
  EXPECT_EQ(password_cb(buf, sizeof buf, 0, &s), 6);
  EXPECT_STREQ(buf, "secret");
  // "secret" has 6 characters and needs 7 bytes with its terminator, so a size of 6 gives 0 rather
  // than a truncated password.
  EXPECT_EQ(password_cb(buf, 6, 0, &s), 0);  // no room for the terminator
  EXPECT_EQ(password_cb(buf, sizeof buf, 0, nullptr), 0);
}

TEST_F(TlsTest, VerificationOfChainAndHostName) {
  struct Case {
    const char *cert;
    const char *host;
    bool ok;
  } cases[] = {
      {"good", "localhost", true},      {"good", "127.0.0.1", true},  {"good", "LOCALHOST", true},
      {"good", "other.test", false},    {"good", "127.0.0.2", false}, {"wronghost", "localhost", false},
      {"expired", "localhost", false},  {"self", "localhost", false},
  };
  for (auto &c : cases) {
    // Each case needs unused sockets and sessions, so the fixture is cycled by hand. TearDown
    // leaves the pointers as they were; they are cleared so that nothing deletes them a second
    // time. The last case is cleaned up by the framework's own TearDown.
    TearDown();
    client_ = server_ = nullptr;
    SetUp();
    int rc = Handshake(c.cert, c.host);
    if (c.ok) {
      EXPECT_EQ(rc, 0) << c.cert << " " << c.host;
    } else {
      EXPECT_EQ(rc, -1) << c.cert << " " << c.host;
      // EIO shows that the handshake was refused; one that merely ran out of rounds would also
      // return -1, but with EAGAIN.
      EXPECT_EQ(client_->last_error, EIO) << c.cert << " " << c.host;
    }
  }
}

TEST_F(TlsTest, SystemStoreDoesNotTrustTestAuthority) {
  // No CA file given: only the system's default locations count.
  server_ = ussl_new2(Cert("good.pem").c_str(), Cert("good.key").c_str(), nullptr, USSL_SERVER, nullptr, nullptr);
  // The certificate and host name are the pair that succeeds when the test authority is given, so
  // the missing CA file is the only reason left for failure.
  client_ = ussl_new2(nullptr, nullptr, nullptr, USSL_CLIENT, nullptr, nullptr);
  ASSERT_TRUE(server_ && client_);
  ussl_setfd_nb(server_, fds_[1], 1);
  ussl_setfd_nb(client_, fds_[0], 1);
  ussl_set_server_name(client_, "localhost");
  int crc = -1;
  for (int i = 0; i < 2000; i++) {
    crc = ussl_connect(client_);
    if (crc == 0 || client_->last_error != EAGAIN) break;
    // The server's result is ignored, as it is stepped only to supply the messages the client
    // needs to reach its verdict.
    ussl_accept(server_);
    usleep(200);
  }
  EXPECT_EQ(crc, -1);
  EXPECT_EQ(client_->last_error, EIO);
}

TEST_F(TlsTest, ServerNameIndication) {
  ASSERT_EQ(Handshake("good", "localhost"), 0);
  // Asked of the server's session, so this is the name that actually arrived from the client.
  const char *sni = SSL_get_servername(server_->ssl, TLSEXT_NAMETYPE_host_name);
  ASSERT_NE(sni, nullptr);
  EXPECT_STREQ(sni, "localhost");
  TearDown();
  client_ = server_ = nullptr;
  SetUp();
  ASSERT_EQ(Handshake("good", "127.0.0.1"), 0);
  EXPECT_EQ(SSL_get_servername(server_->ssl, TLSEXT_NAMETYPE_host_name), nullptr);  // never an address
}

TEST_F(TlsTest, ReadWriteConventions) {
  ASSERT_EQ(Handshake("good", "localhost"), 0);
  // Let the server finish its side too.
  for (int i = 0; i < 100 && ussl_accept(server_) != 0; i++) {
    char b;
    // The server has written no application data yet, so this read cannot swallow any; it only
    // lets the client process handshake records that are still arriving.
    ussl_read(client_, &b, 1, 0);
    usleep(200);
  }
  char buf[64];
  EXPECT_EQ(ussl_read(client_, buf, sizeof buf, 0), -1);
  EXPECT_EQ(client_->last_error, EAGAIN);
  // An idle connection is told from a failed one by EAGAIN, and want says which direction to wait
  // for.
  EXPECT_EQ(client_->want, USSL_WANT_READ);

  ASSERT_EQ(ussl_write(server_, "hello", 5), 5);
  int n = -1;
  // The last argument 2 peeks: the bytes are returned but stay in the session, which is why all 5
  // are still pending below.
  for (int i = 0; i < 100 && (n = ussl_read(client_, buf, sizeof buf, 2)) < 0; i++) usleep(200);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(ussl_pending(client_), 5);
  EXPECT_EQ(ussl_read(client_, buf, sizeof buf, 2), 5);  // peeking again: same bytes
  // Taking 3 of the 5 bytes leaves "lo", and the next read returns those 2 without waiting to fill
  // its buffer.
  EXPECT_EQ(ussl_read(client_, buf, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "hel");
  EXPECT_EQ(ussl_read(client_, buf, sizeof buf, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");

  // Client to server as well.
  ASSERT_EQ(ussl_write(client_, "ping", 4), 4);
  for (int i = 0; i < 100 && (n = ussl_read(server_, buf, sizeof buf, 0)) < 0; i++) usleep(200);
  ASSERT_EQ(n, 4);

  // A clean closure by the peer.
  SSL_shutdown(server_->ssl);
  for (int i = 0; i < 100 && (n = ussl_read(client_, buf, sizeof buf, 0)) < 0; i++) usleep(200);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(client_->last_error, 0);
}

TEST_F(TlsTest, PeerGoneWithoutClosureIsFailure) {
  ASSERT_EQ(Handshake("good", "localhost"), 0);
  for (int i = 0; i < 100 && ussl_accept(server_) != 0; i++) usleep(200);
  // Closing the descriptor directly sends no closing alert, so the client meets a bare end of
  // stream. That must count as an error, or a cut-off transfer would look complete.
  close(fds_[1]);
  // Keeps TearDown from closing this number again, when it might already belong to another open
  // file.
  fds_[1] = -1;
  char buf[8];
  int n = ussl_read(client_, buf, sizeof buf, 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(client_->last_error, EIO);
}

}  // namespace
