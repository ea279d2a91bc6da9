#!/usr/bin/python3
"""SendMail and RecvMail against real servers on loopback: aiosmtpd for SMTP (authentication
choice, envelope, dot-stuffing, aborting handlers, refused injection) and Dovecot for POP3
(listings longer than one buffer, RETR with dot lines across receive seams, TOP, DELE then
QUIT).

Usage: mail_servers_test.py NERVAC [EMULATOR]"""
import email.policy
import os
import subprocess
import sys
import tempfile
from email.parser import BytesParser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "servers"))
from mail_servers import PASSWORD, USER, Pop3Server, SmtpServer, free_port  # noqa: E402

NERVAC = sys.argv[1]
EMULATOR = sys.argv[2:3]
WINDOWS = bool(EMULATOR)
failures = []
checks = 0


def check(name, got, expected):
    global checks
    checks += 1
    if got != expected:
        failures.append(f"{name}: got {got!r:.400}, expected {expected!r:.400}")


def script_path(path):
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


# Scripts compute each value in its own statement: the arguments of one call are evaluated
# from the last to the first.
def run_script(folder, source, *args):
    script = os.path.join(folder, "case.nvs")
    with open(script, "w", encoding="latin-1") as f:
        f.write(source)
    command = EMULATOR + [NERVAC, "run", script_path(script)] + [script_path(a) if a.startswith("/") else a for a in args]
    done = subprocess.run(command, capture_output=True, timeout=120)
    if done.returncode != 0:
        failures.append(f"script failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


SEND = """
var kinds = '';
var m = new Mail(); m.from = 'Sender Name <sender@example.test>'; m.to = args[2]; m.subject = 'Test';
m.text = args[3];
var s = new SendMail(); s.server = '127.0.0.1'; s.port = args[0] - 0;
if (args[1] != '-') { s.username = args[1]; s.password = args[4]; }
s.onSend = function(kind, text) { kinds += kind; if (kind == 2 && text.indexOf('AUTH') == 0) print('auth ' + text.split(' ')[1].replace('\\r\\n', '')); return true; };
print(s.send(m));
print(kinds.substring(0, 2) == '12', kinds.indexOf('3') > 0);
m.save(args[5]);
"""


def smtp_cases(folder):
    text = "Dear reader,\r\n.\r\n..two dots\r\n.starts with a dot\r\nlast line without end"
    table = [
        # offered mechanisms, credentials given, expected mechanism
        (("LOGIN", "PLAIN"), True, "LOGIN"),
        (("CRAM-MD5", "LOGIN", "PLAIN"), True, "CRAM-MD5"),
        (("PLAIN",), True, "PLAIN"),
        (("CRAM-MD5", "LOGIN", "PLAIN"), False, None),
        ((), True, None),
    ]
    saved = os.path.join(folder, "sent.eml")
    for offered, with_credentials, expected in table:
        name = f"offered {offered} credentials {with_credentials}"
        with SmtpServer(offered) as server:
            lines = run_script(folder, SEND, str(server.port), USER if with_credentials else "-",
                               "First <one@example.test>,, two@example.test ,<three@example.test>", text, PASSWORD, saved)
            auth = [line.split()[1] for line in lines if line.startswith("auth ")]
            check(f"{name}: mechanism", auth, [expected] if expected else [])
            check(f"{name}: result and reports", [l for l in lines if not l.startswith("auth ")], ["true", "true true"])
            check(f"{name}: server saw", server.recorder.mechanisms, [expected] if expected else [])
            check(f"{name}: one delivery", len(server.recorder.deliveries), 1)
            if not server.recorder.deliveries:
                continue
            delivery = server.recorder.deliveries[0]
            check(f"{name}: envelope", (delivery["from"], delivery["to"]),
                  ("sender@example.test", ["one@example.test", "two@example.test", "three@example.test"]))
            with open(saved, "rb") as f:
                written = f.read()
            # The server undoes the dot-stuffing: it holds exactly the message as written out,
            # its last line ended.
            check(f"{name}: message bytes", delivery["data"], written if written.endswith(b"\r\n") else written + b"\r\n")
            body = BytesParser(policy=email.policy.default).parsebytes(delivery["data"]).get_payload(decode=True)
            check(f"{name}: dot lines", body.replace(b"\n", b"\r\n").replace(b"\r\r\n", b"\r\n"), text.encode())

    with SmtpServer(("LOGIN",)) as server:
        lines = run_script(folder, SEND, str(server.port), USER, "a@example.test", "x", "wrong password", saved)
        check("wrong password: refused and nothing sent", (lines[-2:], server.recorder.deliveries), (["false", "true false"], []))

    with SmtpServer(("LOGIN",)) as server:
        lines = run_script(folder, """
var m = new Mail(); m.from = 'a@example.test'; m.to = 'b@example.test'; m.text = 'one\\r\\ntwo\\r\\nthree';
m.to = 'c@example.test>\\r\\nRCPT TO:<evil@example.test'; m.from = 'x\\nMAIL FROM:<evil@example.test>';
var s = new SendMail(); s.server = '127.0.0.1'; s.port = args[0] - 0; var progress = 0;
s.onSend = function(kind, text) { if (kind == 3) { progress++; return undefined; } return false; };
var sent = s.send(m); print(sent, progress, m.to, m.from);
s.onSend = 5; print(typeof s.onSend);
var c = s.connect(); var ehlo = s.command('EHLO client.test\\r\\n'); var noop = s.command('NOOP\\r\\n');
print(c, ehlo.indexOf('250-') == 0, noop.length, noop.indexOf('250 ') == 0, s.write('QUIT\\r\\n'));
s.close(); var after = s.command('NOOP\\r\\n'); print(after, s.write('x'));
var bad = new SendMail(); bad.server = '127.0.0.1'; bad.port = args[1] - 0; var said = '';
bad.onSend = function(kind, text) { said = kind + ' ' + text; };
var failed = bad.send(m); print(failed, said, bad.send(new Mail()));
bad.port = 70000; bad.server = 5; print(bad.port, bad.server, new SendMail().port, new RecvMail().port, bad);
""", str(server.port), str(free_port()))
        check("aborting handler, refused line breaks, command and write", lines,
              ["false 1 b@example.test a@example.test", "function", "true true 8 true true", "false false",
               "false 0 can't connect to the smtp server false", "4464 127.0.0.1 25 110 [object SendMail]"])
        check("aborted send delivers nothing", server.recorder.deliveries, [])


def pop3_messages():
    plain = b"From: a@example.test\r\nSubject: first\r\n\r\nhello\r\n"
    # Dot lines placed at every offset around the 512-byte receive size, so some are split
    # across receives.
    lines = [b"x" * (i % 37) for i in range(200)]
    dotted = b"".join((b"." + line if i % 3 == 0 else line) + b"\r\n" for i, line in enumerate(lines))
    dotted += b".\r\n..\r\n.x.\r\n"
    second = b"From: b@example.test\r\nSubject: second\r\nContent-Type: text/plain\r\n\r\n" + dotted
    return [plain, second] + [b"Subject: filler %d\r\n\r\nbody %d\r\n" % (n, n) for n in range(60)]


def pop3_cases(folder):
    messages = pop3_messages()
    out = os.path.join(folder, "retr.txt")
    with Pop3Server(messages) as server:
        lines = run_script(folder, """
var r = new RecvMail(); r.server = '127.0.0.1'; r.port = args[0] - 0; r.username = args[1]; r.password = args[2];
var stored = 0, replies = [];
r.onRecv = function(kind, text) { if (kind == 3) stored = text - 0; if (kind == 1) replies.push(text); return true; };
var before = show(r.stat()); var c = r.connect(); print(before, c, r.stat());
var sizes = r.list(); var ids = r.uidl();
print(sizes.length, sizes[0], sizes[61], r.list(2), ids.length, ids[0] == r.uidl(1));
var m = r.retr(2); var s = new StringStream(); s.write(m.text); s.saveToFile(args[3]);
print(m.subject, m.from, stored > 512);
var top = r.top(1, 0); print(top.indexOf('Subject: first') >= 0, top.indexOf('hello') < 0);
var steps = ''; function step(v) { steps += (steps ? ' ' : '') + show(v); }
step(r.list(999)); step(replies.length > 0); step(r.noop()); step(r.dele(1)); step(r.list(1)); step(r.rset());
step(r.list(1) > 0); step(r.dele(62)); print(steps);
print(r.quit()); r.close(); var closed = show(r.stat()); print(closed, r.noop());
var wrong = new RecvMail(); wrong.server = '127.0.0.1'; wrong.port = args[0] - 0; wrong.username = args[1]; wrong.password = 'nope';
var refused = wrong.connect(); print(refused, show(wrong.stat()));
function show(v) { return v === null ? 'null' : v; }
""", str(server.port), USER, PASSWORD, out)
        stored = [len(m.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")) for m in messages]
        check("pop3 session", lines, [
            "null true " + f"{len(messages)} {sum(stored)}",
            f"62 {stored[0]} {stored[61]} {stored[1]} 62 true",
            "second b@example.test true",
            "true true",
            "null true true true null true true true",
            "true", "null false", "false null"])
        body = messages[1].split(b"\r\n\r\n", 1)[1]
        with open(out, "rb") as f:
            check("retr keeps dot lines across receive seams", f.read(), body)

    # Whichever way the transfer ends, the session must not fall out of step: an aborted
    # RETR closes the connection, a later command fails cleanly.
    with Pop3Server(messages) as server:
        lines = run_script(folder, """
var r = new RecvMail(); r.server = '127.0.0.1'; r.port = args[0] - 0; r.username = args[1]; r.password = args[2];
var calls = 0; r.onRecv = function(kind, text) { if (kind == 3) calls++; };
print(r.connect()); var m = r.retr(2); var noop = r.noop(); print(calls, m.attachmentCount, m.subject == '', m.size > 0, noop);
r.onRecv = function(kind, text) { if (kind == 3) r.close(); return true; };
var c = r.connect(); var subject = r.retr(2).subject; print(c, subject, r.noop());
""", str(server.port), USER, PASSWORD)
        check("aborted retr and a handler closing mid-transfer", lines, ["true", "1 0 true true false", "true second true"])


def main():
    with tempfile.TemporaryDirectory() as folder:
        smtp_cases(folder)
        pop3_cases(folder)
    for failure in failures:
        print("FAIL", failure)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
