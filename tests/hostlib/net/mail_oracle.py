#!/usr/bin/python3
"""Checks Mail against Python's email package in both directions: messages our Mail writes are
parsed by Python, which must find every field and every body byte for byte; messages Python
writes are loaded by our Mail, which must give back what Python's own parser gives.

Usage: mail_oracle.py NERVAC [EMULATOR]"""
import email.policy
import os
import random
import subprocess
import sys
import tempfile
from email.message import EmailMessage
from email.parser import BytesParser

NERVAC = sys.argv[1]
EMULATOR = sys.argv[2:3]
WINDOWS = bool(EMULATOR)
failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: got {got!r:.300}, expected {expected!r:.300}")


def script_path(path):
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def run_script(folder, source, *args):
    script = os.path.join(folder, "case.nvs")
    with open(script, "w", encoding="latin-1") as f:
        f.write(source)
    command = EMULATOR + [NERVAC, "run", script_path(script)] + [script_path(a) for a in args]
    done = subprocess.run(command, capture_output=True, timeout=120)
    if done.returncode != 0:
        failures.append(f"script failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


def script_text(data):
    """A script string literal of latin-1 bytes."""
    return "'" + "".join(c if 32 <= ord(c) < 127 and c not in "'\\" else f"\\u{ord(c):04x}"
                         for c in data.decode("latin-1")) + "'"


def parse(path):
    with open(path, "rb") as f:
        return BytesParser(policy=email.policy.default).parse(f)


def our_messages_in_python(folder):
    rng = random.Random(7)
    binary = bytes(rng.randrange(256) for _ in range(5000))
    data = os.path.join(folder, "data.bin")
    with open(data, "wb") as f:
        f.write(binary)
    text = (b"Line one \r\n.starts with a dot\r\n\r\ntab\tat end\t\r\n" + b"long " * 40 + b"\r\ncaf\xe9 = 100%")
    html = b"<html><body><p>caf\xe9</p><img src=\"cid:pic\"></body></html>\r\n"
    subject = b"Subject of more than one encoded word: caf\xe9 " * 3
    layouts = {
        "text": "m.text = T;",
        "alternative": "m.text = T; m.html = H;",
        "related": "m.text = T; m.html = H; m.addHtmlItem(args[1], 'pic');",
        "mixed": "m.text = T; m.addAttachment(args[1]); m.addAttachment(args[1]);",
        "everything": "m.text = T; m.html = H; m.addHtmlItem(args[1], 'pic'); m.addAttachment(args[1]);",
    }
    for name, build in layouts.items():
        out = os.path.join(folder, name + ".eml")
        run_script(folder, f"""
var T = {script_text(text)}; var H = {script_text(html)};
var m = new Mail(); m.from = 'Sender <sender@example.test>'; m.to = 'a@example.test, b@example.test';
m.cc = 'c@example.test'; m.subject = {script_text(subject)}; m.date = 'Sat, 12 Dec 2026 10:00:00 +0000';
{build}
m.save(args[0]);
""", out, data)
        msg = parse(out)
        check(f"{name}: defects", [p.defects for p in msg.walk() if p.defects], [])
        check(f"{name}: subject", msg["Subject"], subject.decode("latin-1"))
        check(f"{name}: addresses", [msg["From"], msg["To"], msg["CC"]],
              ["Sender <sender@example.test>", "a@example.test, b@example.test", "c@example.test"])
        check(f"{name}: date", msg["Date"], "Sat, 12 Dec 2026 10:00:00 +0000")
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        plain = [p.get_payload(decode=True) for p in leaves if p.get_content_type() == "text/plain"]
        # Python's parser gives text lines with LF ends.
        check(f"{name}: text body", plain, [text.replace(b"\r\n", b"\n")])
        if "html" in build or "H;" in build:
            check(f"{name}: html body", [p.get_payload(decode=True) for p in leaves
                                         if p.get_content_type() == "text/html"], [html.replace(b"\r\n", b"\n")])
        attachments = [(p.get_filename(), p.get_payload(decode=True)) for p in leaves
                       if p.get_content_disposition() == "attachment"]
        check(f"{name}: attachments", attachments, [("data.bin", binary)] * build.count("addAttachment"))
        items = [(p["Content-ID"], p.get_param("name"), p.get_payload(decode=True)) for p in leaves if p["Content-ID"]]
        check(f"{name}: html items", items, [("<pic>", "data.bin", binary)] * build.count("addHtmlItem"))


def python_messages_in_ours(folder):
    rng = random.Random(11)
    picture = bytes(rng.randrange(256) for _ in range(3000))
    document = bytes(rng.randrange(256) for _ in range(7000))
    cases = {}
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "x@example.test", "y@example.test", "Plain caf\xe9 text"
    m.set_content("Hello,\n.dot line\n\nbye caf\xe9 " + "word " * 30 + "\n", cte="quoted-printable")
    cases["plain"] = m
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "x@example.test", "y@example.test", "Rich"
    m.set_content("plain version\n")
    m.add_alternative("<p>html version <img src='cid:logo'></p>\n", subtype="html")
    m.get_payload()[1].add_related(picture, "image", "png", cid="<logo>")
    m.get_payload()[1].get_payload()[1].set_param("name", "logo.png")
    m.add_attachment(document, maintype="application", subtype="pdf", filename="report.pdf")
    m.add_attachment(b"a,b\r\n1,2\r\n", maintype="application", subtype="octet-stream", filename="C:\\docs\\table.csv")
    cases["rich"] = m
    for name, message in cases.items():
        path = os.path.join(folder, name + ".py.eml")
        raw = message.as_bytes(policy=email.policy.SMTP)
        with open(path, "wb") as f:
            f.write(raw)
        outputs = [os.path.join(folder, f"{name}.{i}.out") for i in range(5)]
        lines = run_script(folder, """
var m = new Mail(); m.load(args[0]);
function save(text, path) { var s = new StringStream(); s.write(text); s.saveToFile(path); }
save(m.subject, args[1]); save(m.text, args[2]); save(m.html, args[3]);
for (var i = 0; i < m.attachmentCount; i++) m.saveAttachment(i, args[4] + i);
for (var i = 0; i < m.htmlItemCount; i++) m.saveHtmlItem(i, args[5] + i);
var names = ''; for (var i = 0; i < m.attachmentCount; i++) names += m.getAttachmentName(i) + '|' + m.getAttachmentContentType(i) + ';';
var items = ''; for (var i = 0; i < m.htmlItemCount; i++) items += m.getHtmlItemName(i) + '|' + m.getHtmlItemID(i) + ';';
print(m.from, m.to); print(names); print(items);
""", path, *outputs)
        parsed = BytesParser(policy=email.policy.default).parsebytes(raw)
        leaves = [p for p in parsed.walk() if not p.is_multipart()]

        def read(path):
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()
        check(f"{name}: subject", read(outputs[0]), str(message["Subject"]).encode("utf-8")
              if any(ord(c) > 127 for c in str(message["Subject"])) else str(message["Subject"]).encode())
        check(f"{name}: text", read(outputs[1]),
              next(p.get_payload(decode=True) for p in leaves if p.get_content_type() == "text/plain"))
        html = [p.get_payload(decode=True) for p in leaves if p.get_content_type() == "text/html"]
        check(f"{name}: html", read(outputs[2]), html[0] if html else b"")
        attached = [p for p in leaves if p.get_content_disposition() == "attachment"]
        for i, p in enumerate(attached):
            check(f"{name}: attachment {i}", read(outputs[3] + str(i)), p.get_payload(decode=True))
        related = [p for p in leaves if p["Content-ID"]]
        for i, p in enumerate(related):
            check(f"{name}: item {i}", read(outputs[4] + str(i)), p.get_payload(decode=True))
        expected_names = "".join(f"{os.path.basename(p.get_filename().replace(chr(92), '/'))}|{p.get_content_type()};"
                                 for p in attached)
        expected_items = "".join(f"{p.get_param('name')}|{p['Content-ID'].strip('<>')};" for p in related)
        check(f"{name}: listing", lines, [f"{message['From']} {message['To']}", expected_names, expected_items])


def main():
    with tempfile.TemporaryDirectory() as folder:
        our_messages_in_python(folder)
        python_messages_in_ours(folder)
    for failure in failures:
        print("FAIL", failure)
    print("mail oracle checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
