#!/usr/bin/python3
"""A loopback HTTPS stand-in for the community POI service and its bulk-download host.

Usage: acserver.py PORT CERT KEY STATEDIR

STATEDIR/mode.json (read at every request) chooses the replies:
  login:   "ok" | "lower" (result "ok") | "fail" | "nouc" | "nonxml"
  review:  "ok" | "refuse"
  counts:  [detailCount, reviewCount] for syncCounts; "time": timeNow
  sync:    "ok" | "stuck" (lastID does not grow) | "nonxml" | "cut" | "over" (more than asked)
           | "file" (one round: the POI elements of STATEDIR/syncD.xml or STATEDIR/syncR.xml)
  bulk:    "ok" | "over" (a piece larger than asked) | "empty"
  uc:      the user code the login hands out and every later request must carry
  raw:     true: every request is answered with the bytes of STATEDIR/raw.bin (the fuzz target)
Every request's form fields go to STATEDIR/requests.jsonl; a posted review document to
STATEDIR/review.xml. Data files: STATEDIR/details.zip and STATEDIR/reviews.zip for the bulk
download; sync rounds are made up here (POIs with ids 100000 + n).
"""
import json
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATE = "."
LOCK = threading.Lock()


def mode():
    try:
        with open(os.path.join(STATE, "mode.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def record(fields):
    with LOCK, open(os.path.join(STATE, "requests.jsonl"), "a") as f:
        f.write(json.dumps(fields) + "\n")


def sync_reply(m, what, rec, count):
    kind = m.get("sync", "ok")
    if kind == "nonxml":
        return b"this is not xml"
    if kind == "file":
        with open(os.path.join(STATE, what + ".xml"), "rb") as f:
            return b"<ActiveCaptain><gpx>" + f.read() + b"</gpx><lastID>0</lastID></ActiveCaptain>"
    n = min(count, 2)
    if kind == "over":
        n = count + 1
    wpts = []
    for i in range(n):
        pid = 100000 + rec + i + 1
        if what == "syncD":
            wpts.append('<wpt lat="44.%d" lon="-68.2"><name>Synced %d</name><extensions><wj:id>%d</wj:id>'
                        '<wj:type>Business:Marina</wj:type></extensions></wpt>' % (pid, pid, pid))
        else:
            wpts.append('<wpt><extensions><wj:id>100001</wj:id><record table="1"><wj:id>%d</wj:id>'
                        '<ac:review_title>Synced review %d</ac:review_title></record></extensions></wpt>'
                        % (5000 + rec + i, rec + i))
    last = rec + n
    if kind == "stuck":
        last = max(rec, 1)
    body = "<ActiveCaptain><gpx>%s</gpx><lastID>%d</lastID></ActiveCaptain>" % ("".join(wpts), last)
    if kind == "cut":
        body = body[: len(body) // 2]
    return body.encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, body, status=200):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(n)
        m = mode()
        if m.get("raw"):
            with open(os.path.join(STATE, "raw.bin"), "rb") as fh:
                return self.reply(fh.read())
        uc = m.get("uc", "UC-1&2 x")
        if self.path == "/WJDL/newRv2015.php":
            with open(os.path.join(STATE, "review.xml"), "wb") as f:
                f.write(raw)
            record({"path": self.path, "bytes": len(raw)})
            if m.get("review", "ok") == "refuse":
                return self.reply("<ActiveCaptain><result>FAIL</result><reason>Too many\t reviews today"
                                  "</reason></ActiveCaptain>")
            return self.reply("<ActiveCaptain><result>OK</result><rID>777</rID>"
                              "<capString>Skipper J.</capString></ActiveCaptain>")
        f = {k: v[0] for k, v in urllib.parse.parse_qs(raw.decode("utf-8", "replace"),
                                                        keep_blank_values=True).items()}
        f["path"] = self.path
        record(f)
        c = f.get("c", "")
        if c != "validate" and f.get("uc") != uc:
            return self.reply("wrong user code", 403)
        if self.path == "/WJDL/v2015_1.php" and c == "validate":
            kind = m.get("login", "ok")
            if kind == "nonxml":
                return self.reply("<validate><result>OK")
            if kind == "fail":
                return self.reply("<validate><result>FAIL</result></validate>")
            res = "ok" if kind == "lower" else "OK"
            ucx = uc.replace("&", "&amp;")
            if kind == "nouc":
                return self.reply("<validate><result>OK</result><id>4242</id></validate>")
            return self.reply("<validate><result>%s</result><uc>%s</uc><id>4242</id></validate>" % (res, ucx))
        if self.path == "/WJDL/v2015_1.php" and c == "syncCounts":
            d, r = m.get("counts", [0, 0])
            return self.reply("<ActiveCaptain><detailCount>%d</detailCount><reviewCount>%d</reviewCount>"
                              "<timeNow>%d</timeNow></ActiveCaptain>" % (d, r, m.get("time", 1700000999)))
        if self.path == "/WJDL/v2015_1.php" and c in ("syncD", "syncR"):
            return self.reply(sync_reply(m, c, int(f.get("rec", "0")), int(f.get("count", "0"))))
        if self.path == "/WJDLload.php":
            def data(name):
                with open(os.path.join(STATE, name), "rb") as fh:
                    return fh.read()
            if c == "counts":
                return self.reply("<WJDLload><dSize>%d</dSize><rSize>%d</rSize></WJDLload>"
                                  % (len(data("details.zip")), len(data("reviews.zip"))))
            if c in ("details", "reviews"):
                blob = data(c + ".zip")
                start, count = int(f["start"]), int(f["count"])
                kind = m.get("bulk", "ok")
                if kind == "empty":
                    return self.reply(b"")
                piece = blob[start:start + count]
                if kind == "over":
                    piece = blob[start:start + count] + b"x" * (count + 1)
                return self.reply(piece)
        self.reply("unknown", 404)


def main():
    global STATE
    port, cert, key, STATE = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    srv = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    # Ends with the process that started it, also when that one was killed.
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            threading.Event().wait(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    srv.serve_forever()


if __name__ == "__main__":
    main()
