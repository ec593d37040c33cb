#!/usr/bin/python3
"""A loopback HTTP test server whose replies are chosen by the request path.

Usage: httpserver.py PORT [ROOT]

Paths:
  /                   200, "root"
  /ok                 200, "hello world" with Content-Length
  /bytes/N            200, N pattern bytes (byte i is i % 251) with Content-Length
  /notfound           404, "no such page" with Content-Length
  /err3k              404, a 3 KiB body with Content-Length
  /redirect           301 to /ok, body "moved"
  /chunked            200, chunked "hello" then " world"
  /close              HTTP/1.0 200 without length, the body ends when the server closes
  /keepalive-nolen    200, Connection: Keep-Alive and no length: no body
  /short              Content-Length 100, 60 bytes, then close
  /dropmid            Content-Length 10000, 5000 bytes, then close
  /trickle            Content-Length 100000, one byte every 20 ms
  /silent             reads the request and never answers (closes after 30 s)
  /stall              Content-Length 100, 10 bytes, then nothing for 30 s
  /bigheader          a header block of 3000 bytes without its empty line
  /mcom               "MCOM 200" status line, body "OK"
  /lfonly             header lines ending in bare line feeds
  /disposition/NAME   200 with Content-Disposition: attachment; filename="NAME" (NAME %-decoded)
  /hostile/KIND       chunked reply with a damaged chunk: huge, negative, nohex, overflow,
                      nocrlf, cap, longline
  /badlength/TEXT     Content-Length: TEXT (%-decoded)
  /drip/S             Content-Length 1000000, one byte a second for S seconds, then close
  /endless/M          HTTP/1.0 200 without length, M MiB of pattern bytes, then close
  /echo               200, the body is the request as received (header block and body)
  /zip/NAME           200, a ZIP archive whose one member is the file ROOT/NAME
  /zipclaim/M         200, a ZIP archive of one member of 1 KiB of zeros whose headers announce M MiB
  /ziplie/M           200, a ZIP archive of one member of M MiB of zeros whose headers announce 1000 bytes
  /list.xml           200, the file ROOT/list.xml (the GRIB catalogue), or 404 when it is absent
  /gribdl/KIND/NAME   a GRIB area reply of the file ROOT/reply.grb, the query written to
                      ROOT/last-query.txt; NAME (%-decoded, "-" for none) is its Content-Disposition
                      file name. KIND: ok; stall (the header and 100 bytes, then nothing for 30 s);
                      short (Content-Length of the whole file, half of it, then close); notfound
                      (404 with the text body of ROOT/error.txt); zeros (no length: the file, then
                      64 MiB of zero bytes); huge (Content-Length 5 GiB: the file, then 64 MiB of
                      zero bytes); endless (no length: the file again and again up to 64 MiB);
                      drip (Content-Length of the file and 1000 more: one byte a second for at
                      most 120 s). Each then closes.
"""
import functools
import io
import os
import socket
import struct
import socketserver
import sys
import threading
import time
import urllib.parse
import zipfile

ROOT = "."


@functools.lru_cache(maxsize=4)
def pattern(n):
    block = bytes(i % 251 for i in range(251))
    reps = n // 251 + 1
    return (block * reps)[:n]


def zipped(name, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    return out.getvalue()


@functools.lru_cache(maxsize=4)
def zeros_zip(size, announced):
    """A one-member archive of size zero bytes whose headers announce another size."""
    raw = bytearray(zipped("bomb.xml", bytes(size)))
    struct.pack_into("<I", raw, 22, announced)
    central = raw.rfind(b"PK\x01\x02")
    struct.pack_into("<I", raw, central + 24, announced)
    return bytes(raw)


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, b""
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            k, _, v = line.partition(b":")
            if k.strip().lower() == b"content-length":
                length = int(v.strip())
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            rest += chunk
        return head, rest

    def send(self, data):
        self.request.sendall(data)

    def reply(self, status, body, extra=b"", proto=b"HTTP/1.1"):
        self.send(proto + b" " + status + b"\r\nContent-Length: " + str(len(body)).encode() +
                  b"\r\nConnection: close\r\n" + extra + b"\r\n" + body)

    def handle(self):
        head, body = self.read_request()
        if head is None:
            return
        first = head.split(b"\r\n")[0].decode("latin-1")
        parts = first.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        if target.startswith("http://"):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        path = target.split("?")[0]
        try:
            self.route(path, head, body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def route(self, path, head, body):
        if path == "/":
            self.reply(b"200 OK", b"root")
        elif path == "/ok":
            self.reply(b"200 OK", b"hello world")
        elif path.startswith("/bytes/"):
            n = int(path[7:])
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(n).encode() +
                      b"\r\nConnection: close\r\n\r\n")
            if n > 0:
                self.send(pattern(n))
        elif path == "/notfound":
            self.reply(b"404 Not Found", b"no such page")
        elif path == "/err3k":
            self.reply(b"404 Not Found", b"e" * 3072)
        elif path == "/redirect":
            self.reply(b"301 Moved Permanently", b"moved", b"Location: /ok\r\n")
        elif path == "/chunked":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      b"5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n")
        elif path == "/close":
            self.send(b"HTTP/1.0 200 OK\r\n\r\n" + pattern(5000))
        elif path == "/keepalive-nolen":
            self.send(b"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n")
            time.sleep(0.5)
        elif path == "/short":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"x" * 60)
        elif path == "/dropmid":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + b"y" * 5000)
            time.sleep(0.1)
        elif path == "/trickle":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
            for _ in range(100000):
                self.send(b"t")
                time.sleep(0.02)
        elif path == "/stall":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"s" * 10)
            time.sleep(30)
        elif path == "/silent":
            time.sleep(30)
        elif path == "/bigheader":
            self.send(b"HTTP/1.1 200 OK\r\n" + b"X-Pad: " + b"p" * 3000 + b"\r\n")
            time.sleep(1)
        elif path == "/mcom":
            self.send(b"MCOM 200 OK\r\nContent-Length: 2\r\n\r\nOK")
        elif path == "/lfonly":
            self.send(b"HTTP/1.1 200 OK\nContent-Length: 2\n\nOK")
        elif path.startswith("/disposition/"):
            name = urllib.parse.unquote(path[len("/disposition/"):])
            self.reply(b"200 OK", b"zipdata",
                       b'Content-Disposition: attachment; filename="' + name.encode() + b'"\r\n')
        elif path.startswith("/hostile/"):
            kind = path[len("/hostile/"):]
            lines = {
                "huge": b"ffffffffffffffff\r\nabc\r\n0\r\n\r\n",
                "negative": b"-1\r\nabc\r\n0\r\n\r\n",
                "nohex": b"zz\r\nabc\r\n0\r\n\r\n",
                "overflow": b"10000000000000005\r\nhello\r\n0\r\n\r\n",
                "nocrlf": b"3\r\nabcdef\r\n0\r\n\r\n",
                "cap": b"80000000\r\nabc\r\n0\r\n\r\n",
                "longline": b"5;" + b"e" * 200 + b"\r\nhello\r\n0\r\n\r\n",
            }
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + lines[kind])
        elif path.startswith("/drip/"):
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
            self.drip(b"d" * 1000000, int(path[6:]))
        elif path.startswith("/endless/"):
            self.send(b"HTTP/1.0 200 OK\r\n\r\n")
            self.stream(pattern(65536), int(path[9:]) << 20)
        elif path.startswith("/badlength/"):
            text = urllib.parse.unquote(path[len("/badlength/"):]).encode()
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: " + text + b"\r\n\r\nbody")
        elif path == "/echo":
            self.reply(b"200 OK", head + b"\r\n\r\n" + body)
        elif path.startswith("/zip/"):
            name = os.path.basename(urllib.parse.unquote(path[5:]))
            try:
                with open(os.path.join(ROOT, name), "rb") as f:
                    self.reply(b"200 OK", zipped(name, f.read()))
            except OSError:
                self.reply(b"404 Not Found", b"no such file")
        elif path.startswith("/zipclaim/"):
            self.reply(b"200 OK", zeros_zip(1024, int(path[10:]) << 20))
        elif path.startswith("/ziplie/"):
            self.reply(b"200 OK", zeros_zip(int(path[8:]) << 20, 1000))
        elif path == "/list.xml":
            try:
                with open(os.path.join(ROOT, "list.xml"), "rb") as f:
                    self.reply(b"200 OK", f.read(), b"Content-Type: text/xml\r\n")
            except OSError:
                self.reply(b"404 Not Found", b"no catalogue")
        elif path.startswith("/gribdl/"):
            self.grib_area(path, head)
        else:
            self.reply(b"404 Not Found", b"unknown path")

    def stream(self, block, total):
        """Sends block again and again until total bytes are sent or the peer closes."""
        sent = 0
        while sent < total:
            self.send(block)
            sent += len(block)

    def drip(self, data, seconds):
        """Sends data one byte a second for at most seconds."""
        for i in range(min(len(data), seconds)):
            self.send(data[i:i + 1])
            time.sleep(1)

    def grib_area(self, path, head):
        parts = path.split("/", 3)
        kind = parts[2] if len(parts) > 2 else "ok"
        name = urllib.parse.unquote(parts[3]) if len(parts) > 3 else "-"
        target = head.split(b"\r\n")[0].split(b" ")[1].decode("latin-1")
        query = target.split("?", 1)[1] if "?" in target else ""
        with open(os.path.join(ROOT, "last-query.txt"), "w") as f:
            f.write(query)
        data = b""
        try:
            with open(os.path.join(ROOT, "reply.grb"), "rb") as f:
                data = f.read()
        except OSError:
            pass
        extra = b""
        if name != "-":
            extra = b'Content-Disposition: attachment; filename="' + name.encode() + b'"\r\n'
        if kind == "stall":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(data) + 1000).encode() +
                      b"\r\n" + extra + b"\r\n" + data[:100])
            time.sleep(30)
        elif kind == "short":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(data)).encode() +
                      b"\r\n" + extra + b"\r\n" + data[:len(data) // 2])
        elif kind in ("zeros", "huge", "endless"):
            length = b"Content-Length: 5368709120\r\n" if kind == "huge" else b""
            self.send(b"HTTP/1.1 200 OK\r\n" + length + b"Connection: close\r\n" + extra + b"\r\n" + data)
            self.stream(data if kind == "endless" else bytes(65536), 64 << 20)
        elif kind == "drip":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(data) + 1000).encode() +
                      b"\r\nConnection: close\r\n" + extra + b"\r\n")
            self.drip(data, 120)
        elif kind == "notfound":
            try:
                with open(os.path.join(ROOT, "error.txt"), "rb") as f:
                    text = f.read()
            except OSError:
                text = b""
            self.reply(b"404 Not Found", text, b"Content-Type: text/plain\r\n")
        else:
            self.reply(b"200 OK", data, extra)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    global ROOT
    port = int(sys.argv[1])
    if len(sys.argv) > 2:
        ROOT = sys.argv[2]
    with Server(("127.0.0.1", port), Handler) as srv:
        srv.serve_forever()


if __name__ == "__main__":
    main()
