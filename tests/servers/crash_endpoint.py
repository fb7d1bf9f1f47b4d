#!/usr/bin/env python3
"""Crash-report endpoint for tests: takes envelopes POSTed to
/api/<project id>/envelope/ with an X-Sentry-Auth header naming the key, and
records each accepted one as <record dir>/envelope-<n>.bin (the body) beside
envelope-<n>.json (path and headers).

Usage: crash_endpoint.py --record-dir DIR --port-file FILE [--key HEX]
                         [--project ID] [--mode ok|500|429|400|stall|garbage|reset]
                         [--cert PEM --tls-key PEM]
Listens on 127.0.0.1 on a free port (over TLS with --cert) and writes the
port to the port file once it listens.
The mode answers every request: ok (200 with an id), 500, 429, stall (reads
the request and never answers), garbage (bytes that are not HTTP), reset
(closes the connection without a reply). A request with a wrong path or key
gets 403 and is not recorded.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 8 * 1024 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record-dir", required=True)
    parser.add_argument("--key", default="0123456789abcdef0123456789abcdef")
    parser.add_argument("--project", default="42")
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    os.makedirs(args.record_dir, exist_ok=True)
    lock = threading.Lock()
    count = [0]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            sys.stderr.write("crash_endpoint: " + (fmt % a) + "\n")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0 or length > MAX_BODY:
                self.send_error(413)
                return
            body = self.rfile.read(length)
            if args.mode == "stall":
                time.sleep(3600)
                return
            if args.mode == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.close_connection = True
                self.connection.close()
                return
            if args.mode == "garbage":
                self.wfile.write(b"\x00\xffnot http at all\r\n\r\n")
                self.close_connection = True
                return
            auth = self.headers.get("X-Sentry-Auth", "")
            expected = "Sentry sentry_version=7, sentry_key=" + args.key
            if self.path != "/api/%s/envelope/" % args.project or auth != expected:
                self.reply(403, b'{"detail":"bad path or key"}')
                return
            if args.mode in ("500", "429", "400"):
                self.reply(int(args.mode), b'{"detail":"try later"}')
                return
            with lock:
                count[0] += 1
                n = count[0]
            base = os.path.join(args.record_dir, "envelope-%d" % n)
            with open(base + ".bin.part", "wb") as f:
                f.write(body)
            with open(base + ".json", "w") as f:
                json.dump({"path": self.path, "headers": dict(self.headers.items())}, f)
            os.rename(base + ".bin.part", base + ".bin")
            self.reply(200, b'{"id":"ok"}')

        def reply(self, status, payload):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".part", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
