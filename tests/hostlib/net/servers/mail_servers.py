"""Mail servers on loopback for the mail class tests: an SMTP server (aiosmtpd, in this
process) that records every delivery and the authentication each session used, and a POP3
server (Dovecot, a child process in the foreground) over a maildir written byte for byte.
Each takes a free port and a private folder, and is stopped by the `with` block that made it,
whatever the test did."""
import asyncio
import hmac
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

USER = "reader"
PASSWORD = "s3cret pass"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process=None, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"server ended with {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


class _Recorder:
    """aiosmtpd handler: keeps deliveries and offers CRAM-MD5 beside the built-in mechanisms."""

    CHALLENGE = b"<1896.697170952@loopback.test>"

    def __init__(self):
        self.deliveries = []
        self.mechanisms = []

    async def handle_DATA(self, server, session, envelope):
        self.deliveries.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                                "data": envelope.original_content,
                                "auth": session.auth_data is not None})
        return "250 OK"

    async def auth_CRAM__MD5(self, server, args):
        response = await server.challenge_auth(self.CHALLENGE)
        if not isinstance(response, bytes) or b" " not in response:
            return AuthResult(success=False, handled=False)
        user, digest = response.rsplit(b" ", 1)
        expected = hmac.new(PASSWORD.encode(), self.CHALLENGE, "md5").hexdigest().encode()
        ok = user.decode() == USER and hmac.compare_digest(digest, expected)
        if ok:
            self.mechanisms.append("CRAM-MD5")
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)


class SmtpServer:
    def __init__(self, mechanisms=("LOGIN", "PLAIN", "CRAM-MD5")):
        self.recorder = _Recorder()
        self.port = free_port()
        excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5") if m not in mechanisms]

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == USER \
                and auth_data.password.decode() == PASSWORD
            if ok:
                self.recorder.mechanisms.append(mechanism)
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

        self.controller = Controller(self.recorder, hostname="127.0.0.1", port=self.port, auth_require_tls=False,
                                     authenticator=authenticator, auth_exclude_mechanism=excluded)

    def __enter__(self):
        self.controller.start()
        return self

    def __exit__(self, *exc):
        self.controller.stop()


DOVECOT_CONFIG = """\
base_dir = {folder}/run
state_dir = {folder}/state
log_path = {folder}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
first_valid_uid = {uid}
default_login_user = dovenull
default_internal_user = dovecot
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {folder}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={folder}/home
}}
mail_location = maildir:{folder}/home/Maildir
pop3_uidl_format = %f
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
}}
service anvil {{
  chroot =
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
"""


class Pop3Server:
    """Dovecot with a maildir of the given messages (bytes, CR LF line ends), in order."""

    def __init__(self, messages):
        self.folder = tempfile.mkdtemp(prefix="pop3-")
        self.port = free_port()
        self.messages = messages
        self.process = None

    def _write_maildir(self, uid, gid):
        cur = os.path.join(self.folder, "home", "Maildir", "cur")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.folder, "home", "Maildir", sub))
        for n, message in enumerate(self.messages, 1):
            # Stored with LF ends as maildirs are; the server sends CR LF and its own sizes.
            stored = message.replace(b"\r\n", b"\n")
            name = f"{1000000 + n}.M{n}P1.loopback,S={len(stored)}:2,"
            with open(os.path.join(cur, name), "wb") as f:
                f.write(stored)
        for root, dirs, files in os.walk(os.path.join(self.folder, "home")):
            for entry in dirs + files:
                os.chown(os.path.join(root, entry), uid, gid)
        os.chown(os.path.join(self.folder, "home"), uid, gid)

    def __enter__(self):
        uid, gid = 65534, 65534
        self._write_maildir(uid, gid)
        with open(os.path.join(self.folder, "passwd"), "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}\n")
        config = os.path.join(self.folder, "dovecot.conf")
        with open(config, "w") as f:
            f.write(DOVECOT_CONFIG.format(folder=self.folder, port=self.port, uid=uid, gid=gid))
        os.chmod(self.folder, 0o755)
        self.process = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_port(self.port, self.process)
        except Exception:
            self.__exit__()
            raise
        return self

    def log(self):
        path = os.path.join(self.folder, "dovecot.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
