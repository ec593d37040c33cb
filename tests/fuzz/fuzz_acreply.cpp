// Fuzz target: replies of the community POI service, as the client reads them from a loopback
// HTTPS stand-in that answers every request with the input: the login, a review post and a
// synchronisation (counts, rounds, bulk pieces) into the community source.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <mxml.h>

#include <memory>
#include <string>

#include "base/net.h"
#include "base/tls.h"
#include "fuzz/poi_feed.h"
#include "fuzz/scratch.h"
#include "poi/acclient.h"

namespace {

// One server process is started on the first input and kept for the run, with its certificates,
// port and folder prepared by the constructor. Each input is written to raw.bin in that folder,
// then the login, the review post and the download run in turn against the same address. What the
// replies mean is not judged: each call has to return zero or a negative code.
struct Service {
  nvtest::TempDir dir;
  int port = 0;
  std::unique_ptr<nvtest::Process> proc;
  Service() {
    // By default, writing to a connection the other side has closed would end the process; with
    // the signal ignored the write returns an error instead.
    signal(SIGPIPE, SIG_IGN);
    NVFuzzCheck(nvtest::RunCommand("sh " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/mkcerts.sh")) + " " +
                                   nvtest::ShellQuote(dir.file("c")) + " >/dev/null 2>&1") == 0,
                "certificates for the stand-in");
    // Set before ussl_init, so the authority made above is already named when TLS is set up.
    setenv("SSL_CERT_FILE", dir.file("c/ca.pem").c_str(), 1);
    net_init();
    ussl_init();
    nvtest::WriteFile(dir.file("mode.json"), "{\"raw\": true}");
    port = nvtest::FreePort();
    proc.reset(new nvtest::Process({nvtest::Python(), nvtest::SourcePath("tests/tools/acserver.py"), std::to_string(port),
                                    dir.file("c/good.pem"), dir.file("c/good.key"), dir.path()}));
    NVFuzzCheck(nvtest::WaitForPort(port), "the stand-in listens");
  }
};

void Quiet(const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Service service;
  mxmlSetErrorCallback(Quiet);
  nvfuzz::Manager &m = nvfuzz::Shared();
  std::string url = "https://127.0.0.1:" + std::to_string(service.port);
  snprintf(m.conf.ac_url, sizeof m.conf.ac_url, "%s", url.c_str());
  snprintf(m.conf.ac_bulk_url, sizeof m.conf.ac_bulk_url, "%s", url.c_str());
  // Written before the first request, and with an explicit length so that zero bytes in the input
  // are kept.
  nvtest::WriteFile(service.dir.file("raw.bin"), std::string((const char *)data, size));
  poi_source *src = m.mgr.sources[1];
  NVFuzzCheck(src && src->account, "the built-in community source");
  // The later steps do not depend on this result: the post and the download run even when the
  // login is refused.
  int rc = ACRequestAuth(&m.mgr, src, "skipper", "Secret", nullptr, nullptr);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  ac_review_st r;
  memset(&r, 0, sizeof r);
  r.kind = 1;
  r.poi_id = 10;
  r.overall = 4;
  // A heap copy, because the record is handed to ACFreeReview below; fields not set here stay zero
  // from the memset.
  r.title = strdup("Fine");
  rc = ACPostReview(&m.mgr, src, &r, nullptr, nullptr);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  ACFreeReview(&r);
  rc = ACDownloadData(&m.mgr, src, nullptr, nullptr);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // One input answers all three calls, so a login reply listed here is also what the post and the
  // download receive.
  const std::string seeds[] = {
      "<validate><result>OK</result><uc>UC-1&amp;2 x</uc><id>4242</id></validate>",
      "<validate><result>FAIL</result></validate>",
      "<ActiveCaptain><result>OK</result><rID>777</rID><capString>Skipper J.</capString></ActiveCaptain>",
      "<ActiveCaptain><result>FAIL</result><reason>Too many\t reviews today</reason></ActiveCaptain>",
      "<ActiveCaptain><detailCount>2</detailCount><reviewCount>1</reviewCount><timeNow>1700000999</timeNow></ActiveCaptain>",
      "<WJDLload><dSize>10</dSize><rSize>0</rSize></WJDLload>",
      "<ActiveCaptain><gpx><wpt lat=\"44.1\" lon=\"-68.2\"><name>Synced</name><extensions><wj:id>100001</wj:id>"
      "<wj:type>Business:Marina</wj:type></extensions></wpt><wpt><extensions><wj:id>100001</wj:id><record table=\"1\">"
      "<wj:id>5000</wj:id><ac:review_title>Synced review</ac:review_title></record></extensions></wpt></gpx>"
      "<lastID>2</lastID></ActiveCaptain>",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
