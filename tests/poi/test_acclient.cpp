// Community service client against a loopback HTTPS stand-in: login without a stored secret, certificate checks, reviews, bulk pieces and synchronisation rounds, hostile replies, and a marina with every value stored and shown.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/net.h"
#include "base/tls.h"
#include "poi/acclient.h"
#include "poi/poi.h"
#include "symbols/wptsym.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

const int kAC = 1;  // the built-in community source

// One HTTPS stand-in with the certificate of that name.
struct Server {
  int port = 0;
  std::unique_ptr<Process> proc;
};

class AcService : public ::testing::Test {
 protected:
  static TempDir *certs;
  static TempDir *state;
  static Server servers[4];  // good, self-signed, expired, wrong host

  static void SetUpTestSuite() {
    net_init();
    ussl_init();
    certs = new TempDir;
    state = new TempDir;
    ASSERT_EQ(0, RunCommand("sh " + ShellQuote(SourcePath("tests/tools/mkcerts.sh")) + " " +
                            ShellQuote(certs->file("c"))));
    const char *names[4] = {"good", "self", "expired", "wronghost"};
    for (int i = 0; i < 4; i++) {
      servers[i].port = FreePort();
      servers[i].proc.reset(new Process({Python(), SourcePath("tests/tools/acserver.py"),
                                         std::to_string(servers[i].port), certs->file("c/" + std::string(names[i]) + ".pem"),
                                         certs->file("c/" + std::string(names[i]) + ".key"), state->path()}));
      ASSERT_TRUE(WaitForPort(servers[i].port));
    }
  }
  static void TearDownTestSuite() {
    for (auto &s : servers) s.proc.reset();
    delete certs;
    delete state;
    certs = state = nullptr;
  }

  void SetUp() override {
    setenv("SSL_CERT_FILE", certs->file("c/ca.pem").c_str(), 1);
    Mode("{}");
    unlink(state->file("requests.jsonl").c_str());
    unlink(state->file("review.xml").c_str());
    ASSERT_EQ(0, mkdir(home.file("cfg").c_str(), 0700));
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    conf.distance_unit = 1;
    SetHosts(Url(0), Url(0));
    memset(&m, 0, sizeof m);
    ASSERT_EQ(0, POIMgrInit(&m, &conf, db().c_str(), nullptr));
    if (!(m.flags & POI_MGR_READY)) {
      ASSERT_EQ(0, POIMgrInitData(&m));
    }
    src = m.sources[kAC];
    ASSERT_TRUE(src && src->account);
  }
  void TearDown() override {
    POIMgrFree(&m);
    unsetenv("SSL_CERT_FILE");
  }

  static std::string Url(int server) { return "https://127.0.0.1:" + std::to_string(servers[server].port); }
  void SetHosts(const std::string &service, const std::string &bulk) {
    snprintf(conf.ac_url, sizeof conf.ac_url, "%s", service.c_str());
    snprintf(conf.ac_bulk_url, sizeof conf.ac_bulk_url, "%s", bulk.c_str());
  }
  static void Mode(const std::string &json) { ASSERT_TRUE(WriteFile(state->file("mode.json"), json)); }
  std::string db() const { return home.file("cfg/poi.db"); }
  std::string Sql(const std::string &q) {
    std::string out;
    RunCommand("sqlite3 " + ShellQuote(db()) + " " + ShellQuote(q), &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // A field of the last request with that c= value, through python's own form parser.
  static std::string Field(const std::string &c, const std::string &key) {
    std::string out;
    RunCommand(std::string(Python()) + " -c " +
                   ShellQuote("import json,sys\nlast=''\nfor l in open(sys.argv[1]):\n d=json.loads(l)\n"
                              " if d.get('c')==sys.argv[2]: last=d.get(sys.argv[3],'')\nprint(last,end='')") +
                   " " + ShellQuote(state->file("requests.jsonl")) + " " + ShellQuote(c) + " " + ShellQuote(key),
               &out);
    return out;
  }
  static std::vector<std::string> Requests() {
    std::string all;
    ReadFile(state->file("requests.jsonl"), &all);
    std::vector<std::string> lines;
    size_t a = 0, b;
    while ((b = all.find('\n', a)) != std::string::npos) {
      lines.push_back(all.substr(a, b - a));
      a = b + 1;
    }
    return lines;
  }
  int Login() { return ACRequestAuth(&m, src, "skipper", "Secret", nullptr, nullptr); }
  // Imports community POIs: {id, type name, xref list}.
  void Import(const std::vector<std::tuple<int, std::string, std::string>> &pois) {
    std::string d = "<gpx>\n";
    for (auto &p : pois)
      d += "<wpt lat=\"44." + std::to_string(std::get<0>(p)) + "\" lon=\"-68.3\"><name>P" +
           std::to_string(std::get<0>(p)) + "</name><extensions><wj:id>" + std::to_string(std::get<0>(p)) +
           "</wj:id><wj:type>" + std::get<1>(p) + "</wj:type>" +
           (std::get<2>(p).empty() ? "" : "<ac:xref_list>" + std::get<2>(p) + "</ac:xref_list>") +
           "<ac:xref_text>Visit us</ac:xref_text></extensions></wpt>\n";
    ASSERT_EQ(0, POILoadStringXML(&m, (d + "</gpx>\n").c_str(), kAC, nullptr, nullptr));
  }
  ac_account_st *Acc() { return (ac_account_st *)src->account; }

  TempDir home;
  conf_st conf;
  poi_mgr_st m;
  poi_source *src = nullptr;
};

TempDir *AcService::certs = nullptr;
TempDir *AcService::state = nullptr;
Server AcService::servers[4];

// The login through nv-poi: the digest on the wire is the service's, and no file under HOME nor
// the log holds the password, its digest or the user code; an old stored password is cleared.
TEST_F(AcService, LoginStoresNoSecretAnywhere) {
  std::string tool = BinaryPath("tools/poi/nv-poi");
  if (!FileExists(tool)) GTEST_SKIP() << "nv-poi not built";
  POIMgrFree(&m);
  memset(&m, 0, sizeof m);
  ASSERT_TRUE(WriteFile(home.file("cfg/nautiva.xml"),
                        "<?xml version=\"1.0\"?><CMeridel><ACS url=\"" + Url(0) + "\" bulk=\"" + Url(0) +
                            "\" s=\"nv test\"/></CMeridel>\n"));
  // A password an older version kept.
  ASSERT_EQ("", Sql("insert into st1priv (ac_idx, ac_user, ac_passwd) values (1, 'old', 'OldSecret');"));
  const std::string pw = "Kø-Sailor Größe 7";
  ASSERT_TRUE(WriteFile(state->file("pw.txt"), pw + "\n"));
  std::string out;
  std::string env = "HOME=" + ShellQuote(home.path()) + " NV_POI_LOG=all SSL_CERT_FILE=" +
                    ShellQuote(certs->file("c/ca.pem")) + " ";
  std::string logf = state->file("nvpoi.log");
  ASSERT_EQ(0, RunCommand(env + ShellQuote(tool) + " " + ShellQuote(home.file("cfg")) + " ac-login 1 " +
                              ShellQuote("Jo Ann&Co") + " < " + ShellQuote(state->file("pw.txt")) + " 2> " +
                              ShellQuote(logf),
                          &out));
  EXPECT_EQ("{\"rc\": 0, \"need_auth\": 0, \"uid\": 4242}\n", out);
  std::string digest;
  RunCommand(std::string(Python()) + " -c " +
                 ShellQuote("import codecs,hashlib,sys\npw=open(sys.argv[1],encoding='utf-8').read().rstrip('\\n')\n"
                            "print(hashlib.md5(codecs.encode(pw.lower(),'rot13').encode()).hexdigest(),end='')") +
                 " " + ShellQuote(state->file("pw.txt")),
             &digest);
  ASSERT_EQ(32u, digest.size());
  EXPECT_EQ(digest, Field("validate", "p"));
  EXPECT_EQ("Jo Ann&Co", Field("validate", "u"));
  EXPECT_EQ("nv test", Field("validate", "s"));
  EXPECT_EQ("null", Sql("select typeof(ac_passwd) from st1priv;"));
  EXPECT_EQ("Jo Ann&Co|UC-1&2 x|4242", Sql("select ac_user, ac_usercode, ac_uid from st1priv;"));
  struct stat st;
  ASSERT_EQ(0, stat(db().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  for (const std::string &secret : {pw, digest, std::string("OldSecret")})
    EXPECT_NE(0, RunCommand("grep -r -F -q -- " + ShellQuote(secret) + " " + ShellQuote(home.path())))
        << "found under HOME: " << secret;
  std::string log;
  ASSERT_TRUE(ReadFile(logf, &log));
  EXPECT_NE(std::string::npos, log.find("POI: community login: 0")) << log;
  for (const std::string &secret : {pw, digest, std::string("UC-1&2 x"), std::string("UC-1%262+x")})
    EXPECT_EQ(std::string::npos, log.find(secret)) << "in the log: " << secret;
}

// Login replies: the result compares without case, a refusal or a malformed reply changes
// nothing, and a reply without a user code stores nothing.
TEST_F(AcService, LoginReplies) {
  const struct {
    const char *login;
    int rc;
    int need_auth;
  } cases[] = {{"lower", 0, 0}, {"fail", -21, 1}, {"nouc", -17, 1}, {"nonxml", -17, 1}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.login);
    Mode(std::string("{\"login\": \"") + c.login + "\"}");
    EXPECT_EQ(c.rc, Login());
    EXPECT_EQ(c.need_auth, ACNeedAuth(&m, src));
    EXPECT_EQ(c.rc ? "0" : "1", Sql("select count(*) from st1priv;"));
    if (!c.rc) {
      EXPECT_EQ(nullptr, Acc()->passwd);
      // A later refusal keeps the account as it was.
      Mode("{\"login\": \"fail\"}");
      EXPECT_EQ(-21, Login());
      EXPECT_EQ(0, ACNeedAuth(&m, src));
      EXPECT_STREQ("UC-1&2 x", Acc()->usercode);
      ASSERT_EQ(0, POIDBErase(&m, src));
      EXPECT_EQ(1, ACNeedAuth(&m, src));
    }
  }
}

// Self-signed, expired and wrong-host certificates, and a plain-HTTP address, fail before any
// account is stored; a stage-6 cancel stores nothing either.
TEST_F(AcService, UnverifiedPeersStoreNothing) {
  for (int s = 1; s < 4; s++) {
    SCOPED_TRACE(s);
    SetHosts(Url(s), Url(0));
    EXPECT_EQ(-14, Login());
    EXPECT_EQ(1, ACNeedAuth(&m, src));
  }
  SetHosts("http://127.0.0.1:" + std::to_string(servers[0].port), Url(0));
  EXPECT_EQ(-15, Login());
  SetHosts(Url(0), "http://127.0.0.1:" + std::to_string(servers[0].port));
  Acc()->usercode = strdup("UC-1&2 x");
  Acc()->user = strdup("skipper");
  EXPECT_EQ(-15, auxACDownloadInitial(&m, src, nullptr, nullptr));
  ACSourceFree(src);
  ASSERT_EQ(-12, ACLoadData(&m, src));
  SetHosts(Url(0), Url(0));
  auto cancel = [](int stage, int, int, void *) { return stage == 6 ? -99 : 0; };
  EXPECT_EQ(-99, ACRequestAuth(&m, src, "skipper", "pw", cancel, nullptr));
  EXPECT_EQ("0", Sql("select count(*) from st1priv;"));
  EXPECT_TRUE(Requests().size() >= 1u);
}

// Reviews: kinds by type, the document with hostile texts is well-formed XML that carries the
// escaped user code and a text beyond 64 KiB whole, an accepted review is at once a review row,
// a refusal keeps its cleaned reason.
TEST_F(AcService, ReviewPostAndRefusal) {
  ASSERT_EQ(0, Login());
  Import({std::make_tuple(10, "Business:Marina", ""), std::make_tuple(11, "Navigation:Hazard:Rock", ""),
          std::make_tuple(12, "Facility:Boat Ramp", ""), std::make_tuple(13, "Navigation:Anchorage", "")});
  const struct {
    int id, rc, kind;
  } kinds[] = {{10, 0, 1}, {11, 0, 0}, {12, -12, 0}, {13, 0, 3}};
  for (auto &k : kinds) {
    SCOPED_TRACE(k.id);
    poi_st *p = POILoadFromDB(&m, src, k.id, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(k.rc == 0, (p->flags & POI_F_REVIEW) != 0);
    ac_review_st r;
    memset(&r, 0, sizeof r);
    EXPECT_EQ(k.rc, ACPOI2Review(&m, src, p, &r));
    if (!k.rc) {
      EXPECT_EQ(k.kind, r.kind);
    }
    ACFreeReview(&r);
    POIFreePOI(p);
    free(p);
  }
  poi_st *p = POILoadFromDB(&m, src, 10, 0);
  ASSERT_TRUE(p);
  ac_review_st r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(0, ACPOI2Review(&m, src, p, &r));
  EXPECT_EQ(0, r.review_id);
  std::string text(70000, 'w');
  text += " end & <b> \"fine\" \x01 ünd mehr";
  r.title = strdup("Fish & <Chips> \"Ö\" café");
  r.text = strdup(text.c_str());
  r.overall = 4;
  Mode("{\"review\": \"refuse\"}");
  EXPECT_EQ(-17, ACPostReview(&m, src, &r, nullptr, nullptr));
  EXPECT_STREQ("Too many reviews today", r.reason);
  EXPECT_EQ("0", Sql("select count(*) from st1n1;"));
  Mode("{}");
  EXPECT_EQ(0, ACPostReview(&m, src, &r, nullptr, nullptr));
  EXPECT_EQ(777, r.review_id);
  EXPECT_STREQ("Skipper J.", r.name);
  EXPECT_EQ(0, RunCommand("xmllint --noout " + ShellQuote(state->file("review.xml")) + " 2>/dev/null"));
  std::string doc;
  ASSERT_TRUE(ReadFile(state->file("review.xml"), &doc));
  EXPECT_NE(std::string::npos, doc.find("<ac:uc>UC-1&amp;2 x</ac:uc>"));
  EXPECT_NE(std::string::npos, doc.find(" end &amp; &lt;b&gt;"));
  EXPECT_NE(std::string::npos, doc.find("<ac:user_rating_overall>4</ac:user_rating_overall>"));
  EXPECT_EQ(std::string::npos, doc.find("user_rating_holding"));
  EXPECT_EQ("777|10|4242|4", Sql("select id, ref_id, \"ac_review_cpn_id\", \"ac_user_rating_overall\" from st1n1;"));
  // The source's texts are stored enciphered, byte for byte: the whole text, without the control character.
  EXPECT_EQ(std::to_string(text.size() - 1), Sql("select length(cast(\"ac_review_text\" as blob)) from st1n1;"));
  // Read back, the user's own review is found again.
  POIFreePOI(p);
  free(p);
  p = POILoadFromDB(&m, src, 10, 0);
  ASSERT_TRUE(p);
  ac_review_st again;
  memset(&again, 0, sizeof again);
  ASSERT_EQ(0, ACPOI2Review(&m, src, p, &again));
  EXPECT_EQ(777, again.review_id);
  EXPECT_STREQ("Skipper J.", again.name);
  EXPECT_EQ(text.size() - 1, again.text ? strlen(again.text) : 0u);
  EXPECT_STREQ("Fish & <Chips> \"Ö\" café", again.title);
  EXPECT_EQ(4, again.overall);
  ACFreeReview(&again);
  ACFreeReview(&r);
  POIFreePOI(p);
  free(p);
}

// Sponsor entries: one id gives entry 1 only, two ids give both with the line break, ids 0,0 none;
// the user code rides along as an unstored value.
TEST_F(AcService, SponsorEntries) {
  ASSERT_EQ(0, Login());
  Import({std::make_tuple(20, "Business:Marina", "21"), std::make_tuple(21, "Business:Marina", ""),
          std::make_tuple(22, "Business:Marina", "21,23"), std::make_tuple(23, "Business:Marina", ""),
          std::make_tuple(24, "Business:Marina", "0,0")});
  const struct {
    int id;
    bool one, br, two;
  } cases[] = {{20, true, false, false}, {22, true, true, true}, {24, false, false, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.id);
    poi_st *p = POILoadFromDB(&m, src, c.id, 0);
    ASSERT_TRUE(p);
    poi_attr_st *uc = auxPOIFindAttrByName(p, src, "ac:uc", nullptr, 0);
    ASSERT_TRUE(uc);
    EXPECT_STREQ("UC-1&2 x", uc->v.text);
    EXPECT_EQ(c.one, auxPOIFindAttrByName(p, src, "ac:xref1_name", nullptr, 0) != nullptr);
    EXPECT_EQ(c.br, auxPOIFindAttrByName(p, src, "ac:xref0_br", nullptr, 0) != nullptr);
    EXPECT_EQ(c.two, auxPOIFindAttrByName(p, src, "ac:xref2_name", nullptr, 0) != nullptr);
    if (c.one) {
      poi_attr_st *d = auxPOIFindAttrByName(p, src, "ac:xref1_dist", nullptr, 0);
      ASSERT_TRUE(d);
      EXPECT_NE(nullptr, strstr(d->v.text, "NM")) << d->v.text;
      poi_attr_st *t = auxPOIFindAttrByName(p, src, "ac:xref1_text", nullptr, 0);
      ASSERT_TRUE(t);
      EXPECT_STREQ("Visit us", t->v.text);
    }
    POIFreePOI(p);
    free(p);
  }
}

// The bulk download joins pieces across 1,000,000-byte requests, then the update runs; the
// update's rounds follow lastID.
TEST_F(AcService, BulkPiecesAndSyncRounds) {
  ASSERT_EQ(0, Login());
  // A stored (uncompressed) archive of about 1.3 MB of POIs, and a small one of reviews.
  ASSERT_EQ(0, RunCommand(std::string(Python()) + " -c " +
                          ShellQuote("import zipfile,sys,random\nd=sys.argv[1]\nrnd=random.Random(5)\n"
                                     "w=['<gpx><extensions><wj:source>ac_source</wj:source><wj:ts_update>1700000100"
                                     "</wj:ts_update></extensions>']\n"
                                     "for i in range(1,2001):\n"
                                     " w.append('<wpt lat=\"43.%04d\" lon=\"-70.1\"><name>M%d</name><desc>%s</desc>"
                                     "<extensions><wj:id>%d</wj:id><wj:type>Business:Marina</wj:type></extensions>"
                                     "</wpt>'%(i,i,''.join(rnd.choice('abcdefgh ') for _ in range(500)),i))\n"
                                     "w.append('</gpx>')\n"
                                     "z=zipfile.ZipFile(d+'/details.zip','w',zipfile.ZIP_STORED);z.writestr('d.xml',"
                                     "''.join(w));z.close()\n"
                                     "r='<gpx><extensions><wj:source>ac_source</wj:source><wj:ts_update>1700000200"
                                     "</wj:ts_update></extensions><wpt><extensions><wj:id>5</wj:id><record table=\"1\">"
                                     "<wj:id>900</wj:id><ac:review_title>Nice</ac:review_title></record></extensions>"
                                     "</wpt></gpx>'\n"
                                     "z=zipfile.ZipFile(d+'/reviews.zip','w',zipfile.ZIP_DEFLATED);z.writestr('r.xml',r);"
                                     "z.close()") +
                          " " + ShellQuote(state->path())));
  struct stat st;
  ASSERT_EQ(0, stat(state->file("details.zip").c_str(), &st));
  ASSERT_GT(st.st_size, 1000000);
  int stages[9] = {0};
  auto count = [](int stage, int, int, void *u) {
    ((int *)u)[stage < 0 || stage > 8 ? 0 : stage]++;
    return 0;
  };
  EXPECT_EQ(0, ACDownloadData(&m, src, count, stages));
  EXPECT_EQ("2000", Sql("select count(*) from st1n0;"));
  EXPECT_EQ("900|5", Sql("select id, ref_id from st1n1;"));
  EXPECT_EQ(1700000999, Acc()->ts);
  EXPECT_EQ("1700000999", Sql("select ac_ts from st1priv;"));
  std::vector<std::string> starts;
  for (auto &l : Requests())
    if (l.find("\"c\": \"details\"") != std::string::npos) starts.push_back(l);
  ASSERT_EQ(2u, starts.size());
  EXPECT_NE(std::string::npos, starts[0].find("\"start\": \"0\", \"count\": \"1000000\""));
  EXPECT_NE(std::string::npos,
            starts[1].find("\"start\": \"1000000\", \"count\": \"" + std::to_string(st.st_size - 1000000) + "\""));
  EXPECT_GT(stages[3], 0);
  EXPECT_GT(stages[4], 0);
  // The update alone now: 5 changes in rounds of at most 2, 3 reviews.
  Mode("{\"counts\": [5, 3], \"time\": 1700001234}");
  unlink(state->file("requests.jsonl").c_str());
  EXPECT_EQ(0, ACDownloadData(&m, src, nullptr, nullptr));
  EXPECT_EQ("2005", Sql("select count(*) from st1n0;"));
  EXPECT_EQ("3", Sql("select count(*) from st1n1 where ref_id = 100001;"));
  EXPECT_EQ(1700001234, Acc()->ts);
  std::vector<std::string> recs;
  for (auto &l : Requests())
    if (l.find("\"c\": \"syncD\"") != std::string::npos) recs.push_back(l.substr(l.find("\"rec\"")));
  ASSERT_EQ(3u, recs.size());
  EXPECT_EQ(0u, recs[0].find("\"rec\": \"0\", \"count\": \"5\""));
  EXPECT_EQ(0u, recs[1].find("\"rec\": \"2\", \"count\": \"3\""));
  EXPECT_EQ(0u, recs[2].find("\"rec\": \"4\", \"count\": \"1\""));
  // Nothing new: -30 from the update alone.
  Mode("{\"counts\": [0, 0]}");
  EXPECT_EQ(-30, ACDownloadData(&m, src, nullptr, nullptr));
}

// Hostile replies end with -17 and never loop: a lastID that does not grow, non-XML, a cut-off
// document, rounds and pieces larger than asked, an empty piece; a missing user code is -21.
// Whatever a cut sync stored has its map rows.
TEST_F(AcService, HostileSyncReplies) {
  ASSERT_EQ(0, Login());
  Import({std::make_tuple(30, "Business:Marina", "")});
  Acc()->ts = 1700000000;
  ASSERT_TRUE(WriteFile(state->file("details.zip"), std::string(3000, 'z')));
  ASSERT_TRUE(WriteFile(state->file("reviews.zip"), std::string(10, 'z')));
  const char *modes[] = {"{\"counts\": [9000, 0], \"sync\": \"stuck\"}", "{\"counts\": [4, 0], \"sync\": \"nonxml\"}",
                         "{\"counts\": [4, 0], \"sync\": \"cut\"}", "{\"counts\": [4, 0], \"sync\": \"over\"}"};
  for (const char *mode : modes) {
    SCOPED_TRACE(mode);
    Mode(mode);
    EXPECT_EQ(-17, auxACDownloadUpdate(&m, src, nullptr, nullptr));
    EXPECT_EQ(1700000000, Acc()->ts);
    EXPECT_EQ(Sql("select count(*) from st1n0;"), Sql("select count(*) from st1map;")) << "what is stored is drawn";
  }
  for (const char *mode : {"{\"bulk\": \"over\"}", "{\"bulk\": \"empty\"}"}) {
    SCOPED_TRACE(mode);
    Mode(mode);
    EXPECT_EQ(-17, auxACDownloadInitial(&m, src, nullptr, nullptr));
    EXPECT_EQ(Sql("select count(*) from st1n0;"), Sql("select count(*) from st1map;")) << "what is stored is drawn";
  }
  free(Acc()->usercode);
  Acc()->usercode = nullptr;
  EXPECT_EQ(-21, ACDownloadData(&m, src, nullptr, nullptr));
}

// The tool without the windows: a review posted and refused, then a synchronisation round, with
// the addresses given on the command line.
TEST_F(AcService, ToolPostAndSync) {
  std::string tool = BinaryPath("tools/poi/nv-poi");
  if (!FileExists(tool)) GTEST_SKIP() << "nv-poi not built";
  ASSERT_EQ(0, Login());
  Import({std::make_tuple(10, "Business:Marina", "")});
  ASSERT_EQ(0, POIRemapDataXML(&m, src, nullptr, nullptr));  // synchronised once: only updates follow
  Acc()->ts = 1700000000;
  ASSERT_EQ(0, ACSaveData(&m, src, 0));
  POIMgrFree(&m);
  memset(&m, 0, sizeof m);
  std::string run = "HOME=" + ShellQuote(home.path()) + " SSL_CERT_FILE=" + ShellQuote(certs->file("c/ca.pem")) +
                    " " + ShellQuote(tool) + " --service " + Url(0) + " --bulk " + Url(0) + " " +
                    ShellQuote(home.file("cfg")) + " ";
  const struct {
    const char *mode;
    std::string args, out;
    int status;
  } cases[] = {
      {"{\"review\": \"refuse\"}", "ac-post 1 10 'Fish & <Chips> caf\xc3\xa9' 'Moorings for forty boats' 4",
       "{\"rc\": -17, \"review_id\": 0, \"reason\": \"Too many reviews today\"}\n", 1},
      {"{}", "ac-post 1 10 'Fish & <Chips> caf\xc3\xa9' 'Moorings for forty boats' 4",
       "{\"rc\": 0, \"review_id\": 777, \"reason\": null}\n", 0},
      {"{\"counts\": [2, 1], \"time\": 1700001234}", "ac-sync 1",
       "{\"rc\": 0, \"pois\": 3, \"reviews\": 2, \"ts\": 1700001234}\n", 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.args);
    Mode(c.mode);
    std::string out;
    EXPECT_EQ(c.status, RunCommand(run + c.args + " 2>/dev/null", &out));
    EXPECT_EQ(c.out, out);
  }
  EXPECT_EQ(0, RunCommand("xmllint --noout " + ShellQuote(state->file("review.xml")) + " 2>/dev/null"));
}

std::string Esc(const std::string &t) {
  std::string r;
  for (char c : t) r += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return r;
}

// One made-up value of a stored attribute, by its kind: the text a document carries, the stored
// form sqlite3 prints (texts are enciphered: their type), and the text its page shows.
struct Made {
  const poi_schema_attr_st *d;
  std::string text, stored, shown;
};

const char kMarinaName[] = "Harbour & Co";
const int64_t kCoopEnd = 4102444800;  // the offer runs until 2100

std::vector<Made> MakeValues(poi_source *src) {
  std::vector<Made> out;
  for (int i = 1; i < src->attr_count; i++) {
    const poi_schema_attr_st *d = &src->attrs[i];
    if (!d->id || d->alias_id || (d->type & POI_AF_EXT) || d->id <= 3) continue;  // lat, lon, name: the wpt's own
    Made v{d, "", "", ""};
    std::string id = std::to_string(d->id);
    int last = -1, low = -1;
    for (int k = 0; k < d->enum_count; k++)
      if (d->enums[k].value) last = k;
    for (int k = 1; k < last && low < 0; k++)
      if (d->enums[k].value) low = k;
    switch (d->type & POI_AT_MASK) {
      case POI_AT_STR:
        v.text = "T" + id + " & <x>";
        v.stored = "text";
        v.shown = "T" + id + " &amp; &lt;x&gt;";
        break;
      case POI_AT_URL:
        v.text = "https://m.example/" + id + "?n=%gpx:name%&c=%ac:coop_id%";
        v.stored = "text";
        v.shown = "<a href=\"https://m.example/" + id + "?n=Harbour+%26+Co&amp;c=200\">";
        break;
      case POI_AT_INT: v.text = v.stored = v.shown = id; break;
      case POI_AT_REAL: v.text = v.stored = v.shown = id + ".25"; break;
      case POI_AT_ENUM:
        v.text = d->enums[last].value;
        v.stored = std::to_string(last);
        v.shown = d->enums[last].display ? d->enums[last].display : d->enums[last].value;
        break;
      case POI_AT_MENUM:
        v.text = v.stored = std::to_string(last) + (low > 0 ? ",-" + std::to_string(low) : "");
        v.shown = d->enums[last].display ? d->enums[last].display : d->enums[last].value;
        break;
      case POI_AT_TIME: case POI_AT_DATE:
        v.text = v.stored = std::to_string(strcmp(d->name, "ac:coop_end") ? 1700000000 + d->id * 86400LL : kCoopEnd);
        break;
      case POI_AT_ICON:
        v.text = "poi_blue_flag";
        v.stored = std::to_string(POIIconName2Id("poi_blue_flag") - 1);
        break;
      default: ADD_FAILURE() << d->name; break;
    }
    if (!strcmp(d->name, "ac:xref_list")) v.text = "9002,9003";
    out.push_back(v);
  }
  return out;
}

// The wpt of a marina holding every made value (main) and its review row (table 1, review > 0).
std::string MarinaWpt(const std::vector<Made> &vals, int id, bool main, int review) {
  // A review alone comes as the service sends it: the POI's id and the row, nothing of the main row.
  std::string w = main ? "<wpt lat=\"44.5\" lon=\"-68.25\"><name>" + Esc(kMarinaName) + "</name>" : "<wpt>";
  w += "<extensions><wj:id>" + std::to_string(id) + "</wj:id>";
  if (main) w += "<wj:type>Business:Marina</wj:type><wj:oc>aco:marina</wj:oc>";
  for (auto &v : vals)
    if (main && v.d->table == 0) w += "<" + std::string(v.d->name) + ">" + Esc(v.text) + "</" + v.d->name + ">";
  if (review) {
    w += "<record table=\"1\"><wj:id>" + std::to_string(review) + "</wj:id>";
    for (auto &v : vals)
      if (v.d->table == 1) w += "<" + std::string(v.d->name) + ">" + Esc(v.text) + "</" + v.d->name + ">";
    w += "</record>";
  }
  return w + "</extensions></wpt>\n";
}

// A marina with a value of every stored attribute of the community source and a review with a
// management response, loaded from a file and from a synchronisation: sqlite3 reads every value
// back, the POI read again holds each, and its six pages show every attribute of their sections,
// the sponsor entries and the timed offer included; the map carries the offer's symbol.
TEST_F(AcService, EveryValueOfAMarinaStoredAndShown) {
  ASSERT_EQ(0, Login());
  const std::vector<Made> vals = MakeValues(src);
  ASSERT_GT(vals.size(), 150u);
  std::string sponsors =
      "<wpt lat=\"44.6\" lon=\"-68.2\"><name>Sponsor One</name><extensions><wj:id>9002</wj:id><wj:type>Business:Repair"
      "</wj:type><wj:oc>aco:business</wj:oc><ac:xref_text>Ask for Dana</ac:xref_text></extensions></wpt>\n"
      "<wpt lat=\"44.4\" lon=\"-68.3\"><name>Sponsor Two</name><extensions><wj:id>9003</wj:id><wj:type>Business:Repair"
      "</wj:type><wj:oc>aco:business</wj:oc><ac:xref_text>Free ice</ac:xref_text></extensions></wpt>\n";
  TempDir files;
  ASSERT_TRUE(WriteFile(files.file("m.gpx"), "<gpx>\n" + MarinaWpt(vals, 8001, true, 5001) + sponsors + "</gpx>\n"));
  ASSERT_EQ(0, POILoadFileXML(&m, files.file("m.gpx").c_str(), kAC, nullptr, nullptr));
  ASSERT_EQ(0, POIRemapDataXML(&m, src, nullptr, nullptr));
  // The same marina again from the service: its POI in one round, its review in the other.
  ASSERT_TRUE(WriteFile(state->file("syncD.xml"), MarinaWpt(vals, 8002, true, 0)));
  ASSERT_TRUE(WriteFile(state->file("syncR.xml"), MarinaWpt(vals, 8002, false, 5002)));
  Mode("{\"counts\": [1, 1], \"sync\": \"file\"}");
  Acc()->ts = 1700000000;
  ASSERT_EQ(0, auxACDownloadUpdate(&m, src, nullptr, nullptr));

  const struct {
    int id, review;
  } marinas[] = {{8001, 5001}, {8002, 5002}};
  for (auto &mar : marinas) {
    SCOPED_TRACE(mar.id);
    // Stored: one query per table, each column in its stored form.
    for (int t = 0; t < 2; t++) {
      std::string q = "select ", want;
      for (auto &v : vals) {
        if (v.d->table != t) continue;
        std::string col = "\"" + std::string(v.d->column) + "\"";
        q += std::string(want.empty() ? "" : ", ") + (v.stored == "text" ? "typeof(" + col + ")" : col);
        want += (want.empty() ? "" : "|") + v.stored;
      }
      q += t ? " from st1n1 where id = " + std::to_string(mar.review) + " and ref_id = " + std::to_string(mar.id) + ";"
             : " from st1n0 where id = " + std::to_string(mar.id) + ";";
      EXPECT_EQ(want, Sql(q)) << q;
    }
    EXPECT_EQ("44.5|-68.25|" + std::to_string(POIIconName2Id("poi_blue_flag") - 1) +
                  "|" + std::to_string(1700000000 + 219 * 86400LL) + "|" + std::to_string(kCoopEnd),
              Sql("select lat, lon, icon2, icon2_start, icon2_end from st1map where id = " + std::to_string(mar.id) +
                  ";"));
    // Read back: every value in its record.
    poi_st *p = POILoadFromDB(&m, src, mar.id, 0);
    ASSERT_TRUE(p);
    ASSERT_EQ(2, p->record_count);
    EXPECT_STREQ(kMarinaName, p->name);
    for (auto &v : vals) {
      int32_t rec = v.d->table ? 1 : 0;
      poi_attr_st *a = auxPOIFindAttrById(p, v.d->id, &rec, 1);
      ASSERT_TRUE(a) << v.d->name;
      std::string got;
      switch (a->type) {
        case POI_AT_STR: case POI_AT_URL: got = a->v.text ? a->v.text : ""; break;
        case POI_AT_INT: case POI_AT_ENUM: got = std::to_string(a->v.i); break;
        case POI_AT_ICON: got = std::to_string(a->v.i - 1); break;
        case POI_AT_REAL: got = std::to_string(a->v.d).substr(0, v.text.size()); break;
        case POI_AT_TIME: case POI_AT_DATE: got = std::to_string(a->v.t); break;
        case POI_AT_MENUM:
          for (int k = 0; k < a->count; k++) got += (k ? "," : "") + std::to_string(a->v.menum[k]);
          break;
      }
      EXPECT_EQ(v.stored == "text" ? v.text : v.stored, got) << v.d->name;
    }
    // The pages: six, titled as the object class says, each showing every attribute of its sections.
    const char *titles[] = {"Info", "Navigation", "Dockage", "Fuel", "Services", "Reviews"};
    const char *shorts[] = {"Info", "Nav", "Dock", "Fuel", "Svcs", "Reviews"};
    for (int option = 0; option < 2; option++) {
      poi_pages_st *pg = POIToHtml(p, &m, option);
      ASSERT_TRUE(pg);
      ASSERT_EQ(6, pg->count);
      for (int k = 0; k < 6; k++)
        EXPECT_NE(std::string::npos, std::string(pg->pages[0]).find("<a href=\"page" + std::to_string(k) +
                                                                    ".html\"><font color=\"#000000\">" +
                                                                    (option ? shorts : titles)[k] + "</font>"))
            << k;
      POIFreePages(pg);
    }
    poi_pages_st *pg = POIToHtml(p, &m, 0);
    ASSERT_TRUE(pg);
    const poi_oc_st *oc = &src->ocs[1];
    ASSERT_EQ(6, oc->group_count);
    int checked = 0;
    for (int g = 0; g < oc->group_count; g++) {
      std::string page = pg->pages[g];
      for (int s = 0; s < oc->groups[g].count; s++) {
        const poi_oc_subgroup_st *sg = &oc->groups[g].subgroups[s];
        EXPECT_NE(std::string::npos, page.find("<td>" + std::string(sg->display) + ":</td>")) << sg->display;
        for (int k = 0; k < sg->attr_count; k++) {
          const poi_schema_attr_st *d = &src->attrs[sg->attrs[k]];
          if (d->type & POI_AF_EXT) continue;  // the sponsor entries, below
          const poi_schema_attr_st *t = d;
          while (t->alias_id) t = &src->attrs[t->alias_id];
          const Made *v = nullptr;
          for (auto &x : vals)
            if (x.d == t) v = &x;
          ASSERT_TRUE(v) << d->name;
          const char *label = d->display ? d->display : d->name;
          std::string want = (d->type & POI_AT_MASK) == POI_AT_URL ? v->shown + label + "</a>"
                             : (d->type & POI_AF_NONAME)           ? v->shown
                                                                   : "<b>" + std::string(label) + ":</b> " + v->shown;
          EXPECT_NE(std::string::npos, page.find(want)) << d->name << " on page " << g << ": " << want;
          checked++;
        }
      }
    }
    EXPECT_GT(checked, 130);
    // Sponsors: both entries, each with its distance and text, a line break between them.
    std::string info = pg->pages[0];
    size_t box = info.find("<td>Visit a Sponsor Instead:</td>");
    ASSERT_NE(std::string::npos, box);
    for (const char *t : {"<b>Sponsor One</b>", "<b>Sponsor Two</b>", "Ask for Dana", "Free ice", "NM away<br>\n"})
      EXPECT_NE(std::string::npos, info.find(t, box)) << t;
    EXPECT_NE(std::string::npos, std::string(pg->pages[5]).find("<b>Management Response:</b> T317 &amp; &lt;x&gt;"));
    POIFreePages(pg);
    POIFreePOI(p);
    free(p);
  }
}

// Reply parsing: the named top-level element only, never past a zero byte or a cut-off document.
TEST(AcReply, TopElement) {
  const struct {
    std::string body;
    const char *top;
    bool ok;
  } cases[] = {
      {"<validate><result>OK</result></validate>", "validate", true},
      {"<?xml version=\"1.0\"?>\n<ActiveCaptain><result>OK</result></ActiveCaptain>", "ActiveCaptain", true},
      {"<outer><validate/></outer>", "validate", false},
      {"<validate><result>OK</result>", "validate", false},
      {std::string("<validate>\0</validate>", 22), "validate", false},
      {"not xml at all", "validate", false},
      {"", "validate", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    mxml_node_t *doc = nullptr;
    mxml_node_t *e = auxACParseReply(c.body.data(), (int)c.body.size(), c.top, &doc);
    EXPECT_EQ(c.ok, e != nullptr);
    EXPECT_EQ(c.ok, doc != nullptr);
    mxmlDelete(doc);
  }
}


// Replies cut and mutated at random: parsed or refused, never a crash or a hang.
TEST(AcReply, MutatedRepliesNeverCrash) {
  const char *seeds[] = {
      "<validate><result>OK</result><uc>UC-1&amp;2</uc><id>4242</id></validate>",
      "<ActiveCaptain><detailCount>5</detailCount><reviewCount>3</reviewCount><timeNow>17</timeNow></ActiveCaptain>",
      "<ActiveCaptain><gpx><wpt lat=\"44.1\" lon=\"-68.2\"><name>S</name><extensions><wj:id>7</wj:id></extensions>"
      "</wpt></gpx><lastID>7</lastID></ActiveCaptain>",
      "<WJDLload><details>1300000</details><reviews>40</reviews></WJDLload>"};
  const char *tops[] = {"validate", "ActiveCaptain", "ActiveCaptain", "WJDLload"};
  std::mt19937 rng(41);
  for (int round = 0; round < 4000; round++) {
    int k = round % 4;
    std::string b = seeds[k];
    int edits = 1 + (int)(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); e++) {
      size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = (char)(rng() % 256); break;
        case 1: b.erase(at, 1 + rng() % 8); break;
        default: b.resize(at); break;
      }
    }
    mxml_node_t *doc = nullptr;
    mxml_node_t *e = auxACParseReply(b.data(), (int)b.size(), tops[k], &doc);
    EXPECT_EQ(e != nullptr, doc != nullptr);
    for (mxml_node_t *n = e; n; n = mxmlWalkNext(n, e, MXML_DESCEND)) mxmlGetOpaque(n);
    mxmlDelete(doc);
  }
}

}  // namespace
