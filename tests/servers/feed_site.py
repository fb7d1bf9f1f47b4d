#!/usr/bin/env python3
"""Website test peer for the launcher's news feed: the feed document and its
pictures, with the faulty replies a website can give.

Usage: feed_site.py --port-file F --script S [--record R] [--host ADDRESS]

The listening port is written to the port file once the socket is bound. The
script (JSON, re-read on every request, so a test may change what the site
serves between requests) maps a path (query included when the key has one,
else the path alone) to a reply:
  "status"    HTTP status, default 200
  "body"      the body as text, or "file": a file whose bytes are the body
  "type"      Content-Type, default application/octet-stream
  "announce"  Content-Length to send instead of the real length
  "stall"     seconds to wait after the header before the body (a stall)
  "trickle"   seconds between body bytes (a slow trickle)
  "reset"     send only this many body bytes, then reset the connection
  "location"  a Location header (give a 30x status with it)
Paths without a reply get 404. Every request is appended to the record file
as one JSON line: method, path.
"""
import argparse
import json
import os
import socket
import struct
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        opts = self.server.opts
        if opts.record:
            with open(opts.record, "a", encoding="utf-8") as f:
                f.write(json.dumps({"method": "GET", "path": self.path}) + "\n")
        script = load(opts.script)
        reply = script.get(self.path) or script.get(self.path.split("?", 1)[0])
        if reply is None:
            reply = {"status": 404, "body": "not here"}
        body = reply.get("body", "").encode("utf-8")
        if "file" in reply:
            with open(reply["file"], "rb") as f:
                body = f.read()
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", reply.get("type", "application/octet-stream"))
        if "location" in reply:
            self.send_header("Location", reply["location"])
        self.send_header("Content-Length", str(reply.get("announce", len(body))))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        try:
            self.send_body(reply, body)
        except OSError:
            pass
        self.close_connection = True

    def send_body(self, reply, body):
        stall = float(reply.get("stall", 0))
        end = time.monotonic() + stall
        while time.monotonic() < end:
            time.sleep(0.05)
        if "reset" in reply:
            self.wfile.write(body[: int(reply["reset"])])
            self.wfile.flush()
            # SO_LINGER with a zero timeout: close() sends a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        trickle = float(reply.get("trickle", 0))
        if trickle > 0:
            for i in range(len(body)):
                self.wfile.write(body[i : i + 1])
                self.wfile.flush()
                time.sleep(trickle)
            return
        self.wfile.write(body)
        self.wfile.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--record")
    parser.add_argument("--host", default="127.0.0.1")
    opts = parser.parse_args()
    server = ThreadingHTTPServer((opts.host, 0), Handler)
    server.daemon_threads = True
    server.opts = opts
    tmp = opts.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, opts.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
