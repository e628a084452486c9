#!/usr/bin/env python3
"""Starts the HTTPS test server in the background and stops it again, for CTest fixtures.

  serverctl.py start --dir D --port P --control-port C --pki K --artifacts A
  serverctl.py stop --dir D

`start` leaves the server running detached (own session, streams to D/server.log, so CTest never
waits on it), records its process id in D/server.pid and returns once the control listener answers
/ping with that process id (the HTTPS listener is up by then), or fails with the log when it does not come up. A server
recorded from an earlier run is stopped first. `stop` ends the recorded process only, after making
sure the id still belongs to this server.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "server.py")
START_ATTEMPTS = 100  # polls of /ping, 0.1 s apart
STOP_ATTEMPTS = 50


def recorded(folder):
    """The recorded process id if that process is still this server, else None."""
    try:
        with open(os.path.join(folder, "server.pid")) as f:
            pid = int(f.read().strip())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arguments = f.read().split(b"\0")
    except (OSError, ValueError):
        return None
    return pid if SERVER.encode() in arguments else None


def stop(folder):
    pid = recorded(folder)
    if pid is not None:
        os.kill(pid, signal.SIGTERM)
        for _ in range(STOP_ATTEMPTS):
            if recorded(folder) is None or not os.path.exists("/proc/%d" % pid):
                break
            time.sleep(0.1)
        else:
            os.kill(pid, signal.SIGKILL)
    try:
        os.remove(os.path.join(folder, "server.pid"))
    except FileNotFoundError:
        pass


def answers(control_port, pid):
    """Whether the server with process id `pid` answers on the control port (and not another
    build's server that holds the port)."""
    try:
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with direct.open("http://127.0.0.1:%d/ping" % control_port, timeout=1) as reply:
            return reply.status == 200 and json.load(reply).get("pid") == pid
    except (OSError, ValueError, AttributeError):
        return False


def start(args):
    os.makedirs(args.dir, exist_ok=True)
    stop(args.dir)
    log_path = os.path.join(args.dir, "server.log")
    with open(log_path, "wb") as log, open(os.devnull, "rb") as nothing:
        process = subprocess.Popen(
            [sys.executable, SERVER, "--port", str(args.port), "--control-port",
             str(args.control_port), "--pki", args.pki, "--artifacts", args.artifacts],
            stdin=nothing, stdout=log, stderr=log, start_new_session=True, close_fds=True)
    with open(os.path.join(args.dir, "server.pid"), "w") as f:
        f.write("%d\n" % process.pid)
    for _ in range(START_ATTEMPTS):
        if process.poll() is not None:
            break
        if answers(args.control_port, process.pid):
            print("test server %d: https://localhost:%d, control http://127.0.0.1:%d"
                  % (process.pid, args.port, args.control_port))
            return 0
        time.sleep(0.1)
    stop(args.dir)
    with open(log_path, errors="replace") as log:
        sys.stderr.write("test server did not come up:\n" + log.read())
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int)
    parser.add_argument("--control-port", type=int)
    parser.add_argument("--pki")
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    if args.action == "stop":
        stop(args.dir)
        return 0
    if None in (args.port, args.control_port, args.pki, args.artifacts):
        parser.error("start needs --port, --control-port, --pki and --artifacts")
    return start(args)


if __name__ == "__main__":
    sys.exit(main())
