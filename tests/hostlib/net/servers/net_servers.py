"""Servers on loopback for the Inet tests: dnsmasq with fixed MX records, a responder of our
own that answers every DNS query over TCP with a damaged message, and an HTTP server (Python's
http.server in this process) with files of known size, a fixed Last-Modified date, a custom
header, a redirect and a status of choice. Each takes a free port and is stopped by the `with`
block that made it."""
import http.server
import os
import shutil
import signal
import socket
import socketserver
import subprocess
import tempfile
import threading
import random
import time


LAST_MODIFIED = "Wed, 21 Oct 2026 07:28:00 GMT"


def free_dns_address():
    """A loopback address whose port 53 is free: the MX look-up always asks port 53."""
    rng = random.Random()
    for _ in range(50):
        address = f"127.{rng.randrange(64, 250)}.{rng.randrange(1, 250)}.{rng.randrange(1, 250)}"
        try:
            with socket.socket() as tcp, socket.socket(type=socket.SOCK_DGRAM) as udp:
                tcp.bind((address, 53))
                udp.bind((address, 53))
            return address
        except OSError:
            continue
    raise RuntimeError("no loopback address with a free port 53")


def wait_for_address(address, process, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"server ended with {process.returncode}")
        try:
            with socket.create_connection((address, 53), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {address}:53")
LAST_MODIFIED_MS = 1792567680000


class Dnsmasq:
    """MX records given as (domain, exchange, preference), answered over UDP and TCP on port 53
    of a loopback address of its own."""

    def __init__(self, records):
        self.address = free_dns_address()
        self.records = records
        self.folder = tempfile.mkdtemp(prefix="dns-")
        self.process = None

    def __enter__(self):
        args = ["/usr/sbin/dnsmasq", "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--bind-interfaces", f"--listen-address={self.address}", "--port=53",
                f"--pid-file={self.folder}/pid", "--user=root"]
        args += [f"--mx-host={domain},{exchange},{preference}" for domain, exchange, preference in self.records]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_address(self.address, self.process)
        except Exception:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class DamagedDns:
    """Answers each TCP query on port 53 of a loopback address of its own with make(query) (the
    message, without its length prefix)."""

    def __init__(self, make):
        self.make = make
        outer = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while len(data) < 2 or len(data) < 2 + int.from_bytes(data[:2], "big"):
                    chunk = self.request.recv(4096)
                    if not chunk:
                        return
                    data += chunk
                answer = outer.make(data[2:2 + int.from_bytes(data[:2], "big")])
                self.request.sendall(len(answer).to_bytes(2, "big") + answer)

        self.address = free_dns_address()
        self.server = socketserver.ThreadingTCPServer((self.address, 53), Handler)
        self.server.daemon_threads = True

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class HttpServer:
    """Serves files from a private folder; /redirect points at /small.bin, /status/N answers N."""

    def __init__(self, files):
        self.folder = tempfile.mkdtemp(prefix="http-")
        for name, data in files.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)
        folder = self.folder

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("X-Vantor-Test", "custom value")
                super().end_headers()

            def date_time_string(self, timestamp=None):
                return LAST_MODIFIED if timestamp is not None else super().date_time_string()

            def do_GET(self):
                if self.path == "/redirect":
                    self.send_response(302)
                    self.send_header("Location", "/small.bin")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.path.startswith("/status/"):
                    self.send_response(int(self.path.split("/")[2]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                super().do_GET()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


class FtpServer:
    """pyftpdlib on loopback with one user whose home is a private folder; passive ports are
    taken from the loopback range the system hands out."""

    USER = "ftpuser"
    PASSWORD = "ftp pass"

    def __init__(self):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer

        self.folder = tempfile.mkdtemp(prefix="ftp-")
        authorizer = DummyAuthorizer()
        authorizer.add_user(self.USER, self.PASSWORD, self.folder, perm="elradfmwMT")

        class Handler(FTPHandler):
            pass

        Handler.authorizer = authorizer
        Handler.masquerade_address = "127.0.0.1"
        self.server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.address[1]
        self.thread = None

    def __enter__(self):
        import logging
        logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"handle_exit": False}, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.close_all()
        shutil.rmtree(self.folder, ignore_errors=True)
