#!/usr/bin/python3
"""A loopback map tile server that answers every GET with the same picture.

Usage: tileserver.py TILE PORTFILE [LOG]

Binds 127.0.0.1 on a free port and writes the port number to PORTFILE once it listens. Every
request target is appended to LOG (one line) when given. Replies carry Content-Length and close
the connection.
"""
import http.server
import sys
import threading


def main():
    tile_path, port_file = sys.argv[1], sys.argv[2]
    log_path = sys.argv[3] if len(sys.argv) > 3 else None
    with open(tile_path, "rb") as f:
        tile = f.read()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            if log_path:
                with lock, open(log_path, "a") as log:
                    log.write(self.path + "\n")
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(tile)))
            self.end_headers()
            self.wfile.write(tile)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
