"""A package index on 127.0.0.1 for the tests: a PEP 503 simple index over a folder of files.

    index_server.py serve FOLDER [--log FILE] [--credentials-env NAME] [--lifetime SECONDS]
                          [--delay SECONDS]
    index_server.py start FOLDER [same options]   # serves in the background, prints "PORT PID"
    index_server.py stop PID

The port is chosen by the system; `serve` prints it on the first line of standard output.
`start` is for callers that can only wait for a program to end: it starts `serve` on its own,
detached, waits until it listens, prints "PORT PID" and ends.

Any path that ends in "simple/" lists the projects of FOLDER and "simple/NAME/" the files of one
project, so the index can stand at the paths of a real repository ("/repository/pypi-all/simple").
Files are served from "/files/NAME".

With --credentials-env, the variable NAME holds "user:password" (read from the environment so that
no command line holds it) and every request must carry them as HTTP basic authentication; others
get 401. The log gets one JSON line per request: method, path, the user name given (never the
password), whether the credentials matched, and the status sent.

With --delay, every request is answered only after that many seconds, for tests that act while
a client waits on the index.

The server ends by itself after --lifetime seconds (default 300), so that a test that dies
cannot leave it running, and on SIGTERM.
"""

import argparse
import base64
import hashlib
import html
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


def canonical_name(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def project_of(file_name):
    """The project a distribution file belongs to, from its name (wheel or sdist)."""
    if file_name.endswith(".whl"):
        return canonical_name(file_name.split("-")[0])
    for suffix in (".tar.gz", ".zip"):
        if file_name.endswith(suffix):
            return canonical_name(file_name[: -len(suffix)].rsplit("-", 1)[0])
    return None


class Index:
    def __init__(self, folder, credentials, log_path, delay):
        self.folder = Path(folder)
        self.credentials = credentials
        self.log_path = log_path
        self.delay = delay
        self.log_lock = threading.Lock()

    def projects(self):
        result = {}
        for path in sorted(self.folder.iterdir()):
            project = project_of(path.name)
            if project is not None and path.is_file():
                result.setdefault(project, []).append(path)
        return result

    def log(self, record):
        if self.log_path is None:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")


def page(title, links):
    body = "".join(
        f'<a href="{html.escape(href)}">{html.escape(text)}</a><br/>\n' for href, text in links
    )
    return (
        f"<!DOCTYPE html>\n<html><head><title>{html.escape(title)}</title></head>"
        f"<body>\n{body}</body></html>\n"
    ).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    index = None  # set on the class before serving

    def log_message(self, format, *args):
        # The request log of http.server would go to standard error, which nobody reads.
        pass

    def given_credentials(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return None, None
        try:
            user, _, password = base64.b64decode(header[6:]).decode("utf-8").partition(":")
        except ValueError:
            return "", None
        return user, password

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def respond(self):
        time.sleep(self.index.delay)
        user, password = self.given_credentials()
        expected = self.index.credentials
        authorized = expected is None or (user, password) == expected
        record = {"method": self.command, "path": self.path, "user": user,
                  "authorized": authorized}
        if not authorized:
            record["status"] = 401
            self.index.log(record)
            self.send(401, b"authentication required\n", "text/plain",
                      [("WWW-Authenticate", 'Basic realm="index"')])
            return
        status, body, content_type = self.route(urllib.parse.urlsplit(self.path).path)
        record["status"] = status
        self.index.log(record)
        self.send(status, body, content_type)

    def route(self, path):
        html_type = "text/html; charset=utf-8"
        projects = self.index.projects()
        parts = [urllib.parse.unquote(part) for part in path.split("/") if part]
        if path.endswith("/") and parts and parts[-1] == "simple":
            return 200, page("Simple index", [(f"{name}/", name) for name in projects]), html_type
        if path.endswith("/") and len(parts) >= 2 and parts[-2] == "simple":
            files = projects.get(canonical_name(parts[-1]))
            if files is None:
                return 404, b"no such project\n", "text/plain"
            links = [
                (f"/files/{file.name}#sha256={hashlib.sha256(file.read_bytes()).hexdigest()}",
                 file.name)
                for file in files
            ]
            return 200, page(f"Links for {parts[-1]}", links), html_type
        if len(parts) == 2 and parts[0] == "files":
            file = self.index.folder / parts[1]
            if project_of(parts[1]) is not None and file.is_file():
                return 200, file.read_bytes(), "application/octet-stream"
        return 404, b"not found\n", "text/plain"

    def do_GET(self):
        self.respond()

    def do_HEAD(self):
        self.respond()


def serve(options):
    credentials = None
    if options.credentials_env:
        user, _, password = os.environ[options.credentials_env].partition(":")
        credentials = (user, password)
    Handler.index = Index(options.folder, credentials, options.log, options.delay)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    # Nothing more is written: a caller that waits for the end of standard output (`start`)
    # must not wait for the server's end.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
    timer = threading.Timer(options.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    server.serve_forever()
    server.server_close()


def start(options):
    command = [sys.executable, os.path.abspath(__file__), "serve", options.folder,
               "--lifetime", str(options.lifetime), "--delay", str(options.delay)]
    if options.log:
        command += ["--log", options.log]
    if options.credentials_env:
        command += ["--credentials-env", options.credentials_env]
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    port = server.stdout.readline().strip().decode()
    server.stdout.close()
    if not port:
        sys.exit(f"the index server did not start (status {server.wait()})")
    print(port, server.pid, flush=True)


def stop(options):
    try:
        os.kill(options.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass  # it has ended by itself already


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("serve", "start"):
        command = commands.add_parser(name)
        command.add_argument("folder")
        command.add_argument("--log")
        command.add_argument("--credentials-env")
        command.add_argument("--lifetime", type=float, default=300)
        command.add_argument("--delay", type=float, default=0)
    commands.add_parser("stop").add_argument("pid", type=int)
    options = parser.parse_args()
    {"serve": serve, "start": start, "stop": stop}[options.command](options)


if __name__ == "__main__":
    main()
