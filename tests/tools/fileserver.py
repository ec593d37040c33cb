#!/usr/bin/python3
"""A loopback HTTP test server that serves the files of one folder.

Usage: fileserver.py ROOT PORT [LOG]

The request target (path and query) names the file: a first path segment "sN" (a tile server
number) is dropped, and the rest is %-quoted with '/' kept (fileserver_name below), so a target
with a query maps to one plain file name. A missing file gives 404. Every target is appended to
LOG (one line) when given. Replies carry Content-Length and close the connection.
"""
import os
import re
import socketserver
import sys
import threading
import urllib.parse

SERVER_SEGMENT = re.compile(r"^/s[0-9]+(/|$)")


def fileserver_name(target):
    """The file below ROOT that answers target."""
    target = SERVER_SEGMENT.sub("/", target, count=1)
    return urllib.parse.quote(target.lstrip("/"), safe="/")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        first = data.split(b"\r\n")[0].decode("latin-1").split(" ")
        target = first[1] if len(first) > 1 else "/"
        if self.server.log:
            with self.server.lock, open(self.server.log, "a") as f:
                f.write(target + "\n")
        name = fileserver_name(target)
        path = os.path.normpath(os.path.join(self.server.root, name))
        try:
            if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
                body = b"not found"
                self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: " +
                                     str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
                return
            size = os.path.getsize(path)
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(size).encode() +
                                 b"\r\nConnection: close\r\n\r\n")
            with open(path, "rb") as f:
                while True:
                    piece = f.read(65536)
                    if not piece:
                        break
                    self.request.sendall(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 64


def main():
    root = os.path.realpath(sys.argv[1])
    port = int(sys.argv[2])
    with Server(("127.0.0.1", port), Handler) as srv:
        srv.root = root
        srv.log = sys.argv[3] if len(sys.argv) > 3 else None
        srv.lock = threading.Lock()
        srv.serve_forever()


if __name__ == "__main__":
    main()
