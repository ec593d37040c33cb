#!/usr/bin/python3
"""A loopback HTTP proxy for tests: absolute-form requests and CONNECT tunnels.

Usage: httpproxy.py PORT LOGFILE [--refuse]

Every request line received is appended to LOGFILE. With --refuse every request is answered
with 407. Only targets on 127.0.0.1 or localhost are reached; others get 403.
"""
import socket
import socketserver
import sys
import threading

LOG = None
REFUSE = False
LOCK = threading.Lock()


def log(line):
    with LOCK:
        with open(LOG, "a") as f:
            f.write(line + "\n")


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def split_hostport(text, default):
    host, _, port = text.rpartition(":")
    if not host:
        return text, default
    return host, int(port)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        first = lines[0].decode("latin-1")
        log(first)
        if REFUSE:
            self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Content-Length: 0\r\n\r\n")
            return
        method, target, _ = first.split(" ", 2)
        if method == "CONNECT":
            host, port = split_hostport(target, 443)
        elif target.startswith("http://"):
            hostport, _, path = target[7:].partition("/")
            host, port = split_hostport(hostport, 80)
            lines[0] = ("%s /%s %s" % (method, path, first.split(" ", 2)[2])).encode()
        else:
            self.request.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        if host not in ("127.0.0.1", "localhost"):
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", port))
        if method == "CONNECT":
            self.request.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
        else:
            upstream.sendall(b"\r\n".join(lines) + b"\r\n\r\n" + rest)
        t = threading.Thread(target=pipe, args=(self.request, upstream), daemon=True)
        t.start()
        pipe(upstream, self.request)
        t.join(5)
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    global LOG, REFUSE
    port = int(sys.argv[1])
    LOG = sys.argv[2]
    REFUSE = "--refuse" in sys.argv[3:]
    with Server(("127.0.0.1", port), Handler) as srv:
        srv.serve_forever()


if __name__ == "__main__":
    main()
