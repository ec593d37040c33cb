// nv-portedit: checks filled-in port editors (JSON lines) and prints the port records they write, as the editor's "Add" and "Apply" do.
//
// usage: nv-portedit [--ports SETTINGS.xml] EDITS
// EDITS holds one editor a line: {"page": P, "edit": ID|null, "set": {CONTROL: VALUE}}; "-" reads
// standard input. With "edit" the editor starts from that port of SETTINGS.xml. Each line prints
// {"line", "ok", "caption", "message", "port"}; a line that cannot be read prints its negative
// code, and the tool then exits 1.
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/rc.h"
#include "base/xml.h"
#include "gps/cport.h"
#include "uirules/portjson.h"
#include "uirules/portrules.h"

namespace {

int auxFail(int rc, const char *what) {
  fprintf(stderr, "nv-portedit: %s (%d)\n", what, rc);
  printf("%d\n", rc);
  return 1;
}

void auxPort(std::string *o, const comm_port_st *p) {
  char buf[64];
  snprintf(buf, sizeof buf, "{\"flags\": \"0x%x\", \"path\": ", (unsigned)p->flags);
  *o += buf;
  if (p->path) PortJsonString(o, p->path);
  else *o += "null";
  *o += ", \"addr\": ";
  if (p->flags & COMM_PORT_ADDR) {
    const unsigned char *b = (const unsigned char *)&p->addr;
    snprintf(buf, sizeof buf, "\"%u.%u.%u.%u\"", b[0], b[1], b[2], b[3]);
    *o += buf;
  } else {
    *o += "null";
  }
  snprintf(buf, sizeof buf, ", \"port\": %d, \"speed\": %d, \"fc\": %d, \"name\": ", p->net_port, p->speed, p->flow);
  *o += buf;
  if (p->name) PortJsonString(o, p->name);
  else *o += "null";
  char rest[256];
  snprintf(rest, sizeof rest,
           ", \"id\": %d, \"retry_delay\": %d, \"nodata_timeout\": %d, \"connect_timeout\": %d, \"msg_sec\": %d, "
           "\"max_duration\": %d, \"max_lines\": %d}",
           p->id, p->retry_delay, p->nodata_timeout, p->connect_timeout, p->msg_sec, p->max_duration, p->max_lines);
  *o += rest;
}

void auxResult(int line, const char *caption, const char *message, const comm_port_st *port, const char *confirm) {
  std::string o;
  char buf[64];
  snprintf(buf, sizeof buf, "{\"line\": %d, \"ok\": %s, \"caption\": ", line, port ? "true" : "false");
  o += buf;
  if (caption) PortJsonString(&o, caption);
  else o += "null";
  o += ", \"message\": ";
  if (message) PortJsonString(&o, message);
  else o += "null";
  o += ", \"port\": ";
  if (port) auxPort(&o, port);
  else o += "null";
  if (confirm) {
    o += ", \"confirm\": ";
    PortJsonString(&o, confirm);
  }
  o += "}";
  puts(o.c_str());
}

// A port record as the port manager holds it, deep-copied for a scratch edit; null without memory.
comm_port_st *auxCopyPort(const comm_port_st *p) {
  comm_port_st *c = (comm_port_st *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->flags = p->flags;
  c->id = p->id;
  c->addr = p->addr;
  c->net_port = p->net_port;
  c->speed = p->speed;
  c->retry_delay = p->retry_delay;
  c->nodata_timeout = p->nodata_timeout;
  c->connect_timeout = p->connect_timeout;
  c->flow = p->flow;
  c->msg_sec = p->msg_sec;
  c->max_duration = p->max_duration;
  c->max_lines = p->max_lines;
  c->path = p->path ? strdup(p->path) : nullptr;
  c->name = p->name ? strdup(p->name) : nullptr;
  return c;
}

void auxFreeCopy(comm_port_st *c) {
  if (!c) return;
  free(c->path);
  free(c->name);
  free(c);
}

// One editor: 0 when it was read (its result printed); the negative code of a bad line.
int auxEdit(int line, const port_json_line_st &in, comm_mgr_st *mgr, const char *conf_dir) {
  static port_form_st form, shown;
  PortFormDefaults(&form);
  comm_port_st *record = nullptr;
  if (in.edit > 0) {
    comm_port_st *live = commMgrGetPort(mgr, in.edit);
    if (!live) {
      auxResult(line, "Edit Port Error", "Internal error - changes will be lost.", nullptr, nullptr);
      return 0;
    }
    if (PortFormFromPort(&form, &shown, live) != 0) return RC_UNSUPPORTED;  // no page: the editor closes
    record = auxCopyPort(live);
    if (!record) return RC_NO_MEMORY;
    // The page of an edited port cannot change; a different one named is bad input.
    if (!in.page.empty() && PortPageOfName(in.page.c_str()) != form.page) {
      auxFreeCopy(record);
      return RC_MALFORMED;
    }
  } else {
    int page = PortPageOfName(in.page.c_str());
    if (page < 0) return RC_MALFORMED;
    form.page = page;
  }
  for (const port_json_value_st &v : in.set) {
    int rc = PortFormSet(&form, v.control.c_str(), v.text.c_str(), v.is_bool, v.is_null);
    if (rc != 0) {
      auxFreeCopy(record);
      return rc;
    }
  }
  port_refusal_st r = PortFormVerify(&form, record ? &shown : nullptr, conf_dir);
  if (r.text) {
    auxFreeCopy(record);
    auxResult(line, r.caption, r.text, nullptr, nullptr);
    return 0;
  }
  char question[1200];
  bool ask = PortFormAskReplace(&form, question, sizeof question);
  if (record) {
    int rc = PortFormToPort(&form, &shown, record);
    if (rc == 0) auxResult(line, nullptr, nullptr, record, ask ? question : nullptr);
    auxFreeCopy(record);
    return rc;
  }
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  if (!p) return RC_NO_MEMORY;
  int rc = PortFormToPort(&form, nullptr, p);
  if (rc != 0) {
    commPortFree(p);
    return rc;
  }
  comm_port_st *written = auxCopyPort(p);
  if (!written) {
    commPortFree(p);
    return RC_NO_MEMORY;
  }
  // The port manager takes the port (and fills its defaults); the record printed is the one the
  // editor wrote.
  if (commMgrAddPort(mgr, p) != 0) {
    commPortFree(p);
    auxResult(line, "Add Port Error", "Failed to add port.", nullptr, nullptr);
  } else {
    written->id = 0;
    auxResult(line, nullptr, nullptr, written, ask ? question : nullptr);
  }
  auxFreeCopy(written);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *settings = nullptr, *edits = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--ports") && i + 1 < argc) settings = argv[++i];
    else if (!edits) edits = argv[i];
    else edits = nullptr, i = argc;
  }
  if (!edits) {
    fprintf(stderr, "usage: nv-portedit [--ports SETTINGS.xml] EDITS\n");
    printf("%d\n", RC_BAD_ARGUMENT);
    return 1;
  }
  static comm_mgr_st mgr;
  commMgrInit(&mgr, nullptr);
  std::string conf_dir;
  if (settings) {
    FILE *f = fopen(settings, "r");
    if (!f) return auxFail(RC_FILE, "the settings file cannot be read");
    mxml_node_t *doc = mxmlLoadFileWhole(f, MXML_OPAQUE_CALLBACK);
    fclose(f);
    if (!doc) return auxFail(RC_MALFORMED, "the settings file is no XML");
    mxml_node_t *pm = mxmlFindElement(doc, doc, "CPortManager", nullptr, nullptr, MXML_DESCEND);
    int rc = pm ? commMgrLoad(pm, &mgr, nullptr) : 0;
    mxmlDelete(doc);
    if (rc != 0) return auxFail(rc, "the port list cannot be read");
    std::string s = settings;
    size_t slash = s.rfind('/');
    conf_dir = slash == std::string::npos ? "." : s.substr(0, slash ? slash : 1);
  }
  FILE *in = strcmp(edits, "-") ? fopen(edits, "r") : stdin;
  if (!in) {
    commMgrFree(&mgr);
    return auxFail(RC_FILE, "the edits cannot be read");
  }
  int status = 0, line = 0;
  std::string text;
  int c = 0;
  while (c != EOF) {
    text.clear();
    bool too_long = false;
    while ((c = fgetc(in)) != EOF && c != '\n') {
      if (text.size() <= 65536) text += (char)c;
      else too_long = true;
    }
    if (c == EOF && text.empty()) break;
    line++;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    port_json_line_st edit;
    int rc = too_long ? RC_TOO_LARGE : PortJsonRead(text.data(), text.size(), &edit);
    if (rc == 0) rc = auxEdit(line, edit, &mgr, settings ? conf_dir.c_str() : nullptr);
    if (rc != 0) {
      fprintf(stderr, "nv-portedit: line %d cannot be read (%d)\n", line, rc);
      printf("%d\n", rc);
      status = 1;
    }
  }
  if (in != stdin) fclose(in);
  commMgrFree(&mgr);
  return status;
}
