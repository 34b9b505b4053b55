#!/usr/bin/env python3
"""An HTTPS server for tests, on 127.0.0.1 only.

Answers each path as the routes file says (read again at every request, so a test can change a
route between two requests) and appends one JSON line per request to the log file. Prints its port
on the first line of standard output. Ends when standard input closes, on SIGTERM, or after
--lifetime seconds, whichever comes first.

A route is an object with any of:
  status, reason            the status line (default 200 and the standard phrase)
  headers                   an object, or a list of [name, value] pairs
  body | body_file          the body as text, or the bytes of a file
  length                    "auto" (default), "none" (no Content-Length), or a literal header value
  chunk, chunk_delay        the body is written in pieces of `chunk` bytes, `chunk_delay` s apart
  delay                     seconds to wait after the headers before the body
  endless                   write `chunk`-byte pieces until the client goes (at most `endless` bytes)
  drop_after                close the connection after that many body bytes
  stall_after               after that many body bytes, send nothing for `stall` seconds
  linger                    keep the connection open that many seconds after the body
"""
import argparse
import json
import os
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def load_routes(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def header_pairs(headers):
    """An object, a list of [name, value] pairs, or one such pair."""
    if isinstance(headers, dict):
        return list(headers.items())
    if len(headers) == 2 and all(isinstance(h, str) for h in headers):
        return [headers]
    return headers


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs on the connection's own thread rather than in the accepting loop, so
        # a client that is slow to finish it (or never does) holds up no other connection.
        self.request.settimeout(30)
        try:
            self.request.do_handshake()
            self.request.settimeout(None)
            self.handshake_done = True
        except OSError:
            self.handshake_done = False
        super().setup()

    def handle(self):
        if self.handshake_done:
            super().handle()

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.answer(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.answer(self.rfile.read(length) if length > 0 else b"")

    def answer(self, request_body):
        self.record(request_body)
        route = load_routes(self.server.routes_path).get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "body": "no such route"}
        body = b""
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        elif "body" in route:
            body = route["body"].encode("utf-8")
        self.send_response(route.get("status", 200), route.get("reason"))
        for name, value in header_pairs(route.get("headers", [])):
            self.send_header(name, value)
        length = route.get("length", "auto")
        if route.get("endless"):
            length = "none"
        if length == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif length != "none":
            self.send_header("Content-Length", length)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            self.write_body(route, body)
            self.wfile.flush()
            if route.get("linger"):
                time.sleep(route["linger"])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def write_body(self, route, body):
        if route.get("delay"):
            time.sleep(route["delay"])
        chunk = int(route.get("chunk", 65536))
        if route.get("endless"):
            limit, sent, piece = int(route["endless"]), 0, b"x" * chunk
            while sent < limit:
                self.wfile.write(piece)
                sent += chunk
            return
        drop_after = route.get("drop_after")
        stall_after = route.get("stall_after")
        sent = 0
        while sent < len(body):
            end = min(len(body), sent + chunk)
            if drop_after is not None:
                end = min(end, sent + max(0, drop_after - sent))
            if stall_after is not None and sent < stall_after:
                end = min(end, stall_after)
            if end > sent:
                self.wfile.write(body[sent:end])
                self.wfile.flush()
                sent = end
            if drop_after is not None and sent >= drop_after:
                self.connection.shutdown(2)
                return
            if stall_after is not None and sent == stall_after:
                time.sleep(route.get("stall", 10))
                stall_after = None
            if route.get("chunk_delay"):
                time.sleep(route["chunk_delay"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes_path = args.routes
    server.log_path = args.log
    server.log_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    def stop(*_):
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=lambda: (sys.stdin.read(), stop()), daemon=True).start()
    threading.Timer(args.lifetime, stop).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
