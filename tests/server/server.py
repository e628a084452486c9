#!/usr/bin/env python3
"""HTTPS test server for the Windows programs run under Wine. Test tooling only: nothing here ships.

Two listeners:
  * HTTPS on localhost (127.0.0.1 and, when the machine has it, ::1) at the build's catalog port.
    Each connection gets the certificate chosen over the control listener: "trusted" (signed by the
    test root that the build's Wine prefix trusts) or "untrusted" (signed by a second root that
    nothing trusts).
  * Plain HTTP control on 127.0.0.1 at the control port, for the tests:
      GET  /ping                          {"pid": <server process id>} once both listeners are up
      POST /reset                         forget all routes and the request log, trusted
                                          certificate, HTTPS listener open
      POST /route {"path": P, "behaviour": B, ...}
                                          requests for path P now get behaviour B (parameters
                                          beside it); replaces an earlier route of P
      POST /tls {"certificate": "trusted" | "untrusted"}
      POST /listen {"open": true | false} close or reopen the HTTPS port (closed: connections are
                                          refused)
      GET  /requests                      JSON list of the HTTPS requests since the last reset:
                                          {"method", "path", "headers": [[name, value], ...]}
    A control request answers 200 with a JSON body, or 400 with the reason.

An HTTPS request is answered by its route; without one, a path under /artifacts/ is answered with
the file of that relative path under --artifacts (404 if there is none or it would leave that
directory), and anything else with 404. Every HTTPS request is logged before it is answered.

Extending: a behaviour is a function decorated with @behaviour("name") taking (handler, params):
`handler` is the http.server.BaseHTTPRequestHandler of the request (handler.log_entry is its entry
in the request log, which a behaviour may annotate under handler.server.state.lock), `params` the
route's JSON object. It writes the whole response (see the ones below); the connection is closed afterwards.
Tests that set routes, switch certificates or listeners, or read the log take the CTest
RESOURCE_LOCK of the server (tests/server/TestServer.cmake), since that state is server-wide.
"""

import argparse
import base64
import http.server
import json
import os
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time

BEHAVIOURS = {}


def behaviour(name):
    def register(function):
        BEHAVIOURS[name] = function
        return function
    return register


def send_head(handler, code, length=None, headers=()):
    handler.send_response(code)
    for name, value in headers:
        handler.send_header(name, value)
    if length is not None:
        handler.send_header("Content-Length", str(length))
    handler.send_header("Connection", "close")
    handler.end_headers()


def body_bytes(params):
    """The body a route names: "base64", "text", "file" (a path on this machine), or "size"
    (byte i is i mod 251)."""
    if "base64" in params:
        return base64.b64decode(params["base64"], validate=True)
    if "text" in params:
        return params["text"].encode("utf-8")
    if "file" in params:
        with open(params["file"], "rb") as f:
            return f.read()
    if "size" in params:
        return bytes(i % 251 for i in range(int(params["size"])))
    return b""


@behaviour("body")
def reply_body(handler, params):
    """Status (default 200) with the body of body_bytes() and its Content-Length."""
    data = body_bytes(params)
    send_head(handler, int(params.get("status", 200)), len(data),
              [("Content-Type", params.get("type", "application/json"))])
    handler.wfile.write(data)


@behaviour("chunked")
def reply_chunked(handler, params):
    """200 with the body of body_bytes() in chunked transfer encoding, in chunks of "chunk"."""
    data = body_bytes(params)
    step = int(params.get("chunk", 4096))
    send_head(handler, 200, None, [("Transfer-Encoding", "chunked")])
    for i in range(0, len(data), step):
        part = data[i:i + step]
        handler.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
    handler.wfile.write(b"0\r\n\r\n")


@behaviour("status")
def reply_status(handler, params):
    """Any status with a short body and the extra headers [[name, value], ...] of "headers"."""
    data = params.get("text", "status reply").encode("utf-8")
    send_head(handler, int(params["status"]), len(data), params.get("headers", []))
    handler.wfile.write(data)


@behaviour("redirect")
def reply_redirect(handler, params):
    """301/302/307/308 ("status") to "location" on this server (made absolute), or as given."""
    location = params["location"]
    if location.startswith("/"):
        location = "https://localhost:%d%s" % (handler.server.port, location)
    reply_status(handler, {"status": params.get("status", 302),
                           "headers": [["Location", location]], "text": "moved"})


@behaviour("auth")
def reply_auth(handler, params):
    """401 asking for Basic credentials (whatever arrives; the log shows what did)."""
    reply_status(handler, {"status": 401, "text": "authentication required",
                           "headers": [["WWW-Authenticate", 'Basic realm="orvo-test"']]})


@behaviour("trickle")
def reply_trickle(handler, params):
    """200 announcing "size" bytes (default 4096) but sending one byte every "interval" seconds
    (default 0.5) until all are sent or the client goes away. The request's log entry counts the
    bytes sent so far in "sent"."""
    size = int(params.get("size", 4096))
    interval = float(params.get("interval", 0.5))
    send_head(handler, 200, size)
    state = handler.server.state
    try:
        for sent in range(1, size + 1):
            handler.wfile.write(b"x")
            handler.wfile.flush()
            with state.lock:
                handler.log_entry["sent"] = sent
            time.sleep(interval)
    except OSError:
        pass


@behaviour("stall")
def reply_stall(handler, params):
    """Waits "seconds" before the response ("where": "headers"), or after the headers announcing
    "size" bytes ("where": "body", the default), then sends the rest as if nothing happened."""
    data = bytes(i % 251 for i in range(int(params.get("size", 100))))
    seconds = float(params["seconds"])
    try:
        if params.get("where", "body") == "headers":
            time.sleep(seconds)
        send_head(handler, 200, len(data))
        handler.wfile.flush()
        if params.get("where", "body") == "body":
            time.sleep(seconds)
        handler.wfile.write(data)
    except OSError:
        pass


@behaviour("cut")
def reply_cut(handler, params):
    """200 announcing "size" bytes (or chunked when "chunked" is true), then only "sent" of them,
    then the connection is closed."""
    data = bytes(i % 251 for i in range(int(params["size"])))
    sent = data[:int(params["sent"])]
    if params.get("chunked"):
        send_head(handler, 200, None, [("Transfer-Encoding", "chunked")])
        handler.wfile.write(b"%x\r\n%s" % (len(data), sent))
    else:
        send_head(handler, 200, len(data))
        handler.wfile.write(sent)
    handler.wfile.flush()
    handler.connection.shutdown(socket.SHUT_RDWR)


class State:
    """What the control listener sets and the HTTPS listener reads, under one lock."""

    def __init__(self, contexts, artifacts):
        self.lock = threading.Lock()
        self.contexts = contexts
        self.artifacts = os.path.realpath(artifacts)
        self.reset()

    def reset(self):
        with self.lock:
            self.routes = {}
            self.requests = []
            self.certificate = "trusted"

    def context(self):
        with self.lock:
            return self.contexts[self.certificate]


class HttpsHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        state = self.server.state
        path = self.path.split("?", 1)[0]
        self.log_entry = {"method": self.command, "path": self.path,
                          "headers": [[k, v] for k, v in self.headers.items()]}
        with state.lock:
            state.requests.append(self.log_entry)
            route = state.routes.get(path)
        self.close_connection = True
        if route is not None:
            BEHAVIOURS[route["behaviour"]](self, route)
        elif path.startswith("/artifacts/"):
            self.serve_artifact(path[len("/artifacts/"):])
        else:
            reply_status(self, {"status": 404, "text": "not found"})

    def serve_artifact(self, relative):
        root = self.server.state.artifacts
        target = os.path.realpath(os.path.join(root, relative))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            reply_status(self, {"status": 404, "text": "not found"})
            return
        reply_body(self, {"file": target, "type": "application/octet-stream"})

    do_GET = do_HEAD = do_POST = handle_any


class HttpsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, state, port):
        self.address_family = family
        self.state = state
        self.port = port
        super().__init__(address, HttpsHandler)

    def finish_request(self, request, client_address):
        # TLS per connection, in the connection's own thread, with the certificate chosen now.
        try:
            tls = self.state.context().wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass


class HttpsListener:
    """The HTTPS port on each loopback address, which the control listener can close and reopen."""

    def __init__(self, port, state):
        self.port = port
        self.state = state
        self.servers = []
        self.lock = threading.Lock()

    def open(self):
        with self.lock:
            if self.servers:
                return
            addresses = [("127.0.0.1", socket.AF_INET)]
            if socket.has_ipv6:
                addresses.append(("::1", socket.AF_INET6))
            for host, family in addresses:
                try:
                    server = HttpsServer((host, self.port), family, self.state, self.port)
                except OSError:
                    if family == socket.AF_INET:
                        raise
                    continue  # no IPv6 loopback on this machine
                threading.Thread(target=server.serve_forever, daemon=True).start()
                self.servers.append(server)

    def close(self):
        with self.lock:
            for server in self.servers:
                server.shutdown()
                server.server_close()
            self.servers = []


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, value):
        data = json.dumps(value).encode("utf-8")
        send_head(self, code, len(data), [("Content-Type", "application/json")])
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        state = self.server.state
        if self.path == "/ping":
            self.answer(200, {"pid": os.getpid()})
        elif self.path == "/requests":
            with state.lock:
                self.answer(200, list(state.requests))
        else:
            self.answer(404, "unknown control path")

    def do_POST(self):
        state = self.server.state
        try:
            length = int(self.headers.get("Content-Length", "0"))
            params = json.loads(self.rfile.read(length) or b"{}")
            if self.path == "/reset":
                state.reset()
                self.server.https.open()
            elif self.path == "/route":
                if params.get("behaviour") not in BEHAVIOURS or not isinstance(params.get("path"), str):
                    raise ValueError("route needs a path and a known behaviour")
                with state.lock:
                    state.routes[params["path"]] = params
            elif self.path == "/tls":
                if params.get("certificate") not in state.contexts:
                    raise ValueError("certificate must be trusted or untrusted")
                with state.lock:
                    state.certificate = params["certificate"]
            elif self.path == "/listen":
                if params.get("open"):
                    self.server.https.open()
                else:
                    self.server.https.close()
            else:
                self.answer(404, "unknown control path")
                return
        except (ValueError, KeyError, TypeError) as error:
            self.answer(400, str(error))
            return
        self.answer(200, "ok")


def tls_context(certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificate, key)
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True, help="HTTPS port (the catalog port)")
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--pki", required=True, help="folder made by make-certs.sh")
    parser.add_argument("--artifacts", required=True, help="folder served under /artifacts/")
    args = parser.parse_args()

    os.makedirs(args.artifacts, exist_ok=True)
    contexts = {
        "trusted": tls_context(os.path.join(args.pki, "server.pem"),
                               os.path.join(args.pki, "server.key")),
        "untrusted": tls_context(os.path.join(args.pki, "untrusted-server.pem"),
                                 os.path.join(args.pki, "untrusted-server.key")),
    }
    state = State(contexts, args.artifacts)
    https = HttpsListener(args.port, state)
    https.open()

    control = http.server.ThreadingHTTPServer(("127.0.0.1", args.control_port), ControlHandler)
    control.daemon_threads = True
    control.state = state
    control.https = https
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        control.serve_forever()
    finally:
        https.close()


if __name__ == "__main__":
    main()
