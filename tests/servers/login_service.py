#!/usr/bin/env python3
"""Login-service test peer: GET /status and POST /token-login, plus any other
path a test scripts (a stand-in token endpoint, for example).

Usage: login_service.py --port-file F [--script S] [--record R] [--cert C --key K]

The listening port is written to the port file once the socket is bound. The
script (JSON, re-read on every request, so a test may rewrite it between
requests) maps a path to its reply: {"status": 200, "body": "...",
"delay": seconds, "location": "..." (a Location header), "close": true
(drop the connection without a reply)}.
Paths without a scripted reply get the defaults below. Every request is
appended to the record file as one JSON line: method, path, headers, form.
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_STATUS = {"playable": True, "realm": {"mode": "open", "message": "", "opens_at": 0}}


def default_login(form):
    """A game login for any ID token that looks like a JWT (three dot-separated parts)."""
    token = form.get("id_token", "")
    if token.count(".") != 2:
        return 401, json.dumps({"error": "invalid id_token"})
    return 200, json.dumps({
        "account_uid": "uid-7",
        "email": "wanderer@example.test",
        "token_expiry": 1893456000,
        "token_mac": 4242,
        "sealed_token": "sealed-abc",
        "session_key": "session-xyz",
        "gateway_ip": "203.0.113.9",
        "gateway_id": "gw-2",
    })


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "login-test"

    def log_message(self, fmt, *args):  # quiet
        pass

    def scripted(self, path):
        script = self.server.script_path
        if not script or not os.path.exists(script):
            return None
        try:
            with open(script, "r", encoding="utf-8") as f:
                return json.load(f).get(path)
        except (OSError, ValueError):
            return None

    def record(self, form):
        if not self.server.record_path:
            return
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()), "form": form}
        with self.server.record_lock, open(self.server.record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body, location=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def answer(self, form):
        path = self.path.split("?", 1)[0]
        self.record(form)
        rule = self.scripted(path)
        if rule is not None:
            time.sleep(float(rule.get("delay", 0)))
            if rule.get("close"):
                self.close_connection = True
                return
            self.reply(int(rule.get("status", 200)), rule.get("body", ""), rule.get("location"))
            return
        if self.command == "GET" and path == "/status":
            self.reply(200, json.dumps(DEFAULT_STATUS))
            return
        if self.command == "POST" and path == "/token-login":
            self.reply(*default_login(form))
            return
        self.reply(404, "")

    def do_GET(self):
        self.answer({})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        form = {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}
        self.answer(form)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--script")
    parser.add_argument("--record")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.script_path = args.script
    server.record_path = args.record
    server.record_lock = threading.Lock()
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
