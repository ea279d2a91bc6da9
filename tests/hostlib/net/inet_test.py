#!/usr/bin/python3
"""Inet against servers on loopback, run by the Windows build under Wine: MX look-ups from
dnsmasq and from a responder that sends damaged answers, ping of 127.0.0.1, HTTP queries and
downloads from a local HTTP server, an FTP session with pyftpdlib, and the IP configuration
showing loopback.

Usage: inet_test.py NERVAC EMULATOR"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "servers"))
from mail_servers import free_port  # noqa: E402
from net_servers import LAST_MODIFIED_MS, DamagedDns, Dnsmasq, FtpServer, HttpServer  # noqa: E402

NERVAC = sys.argv[1]
EMULATOR = sys.argv[2:3]
failures = []
checks = 0


def check(name, got, expected):
    global checks
    checks += 1
    if got != expected:
        failures.append(f"{name}: got {got!r:.400}, expected {expected!r:.400}")


def script_path(path):
    return "Z:" + path.replace("/", "\\") if EMULATOR else path


# Each value with an effect is computed in a statement of its own: the arguments of one call
# are evaluated from the last to the first.
def run_script(folder, source, *args):
    script = os.path.join(folder, "case.nvs")
    with open(script, "w", encoding="latin-1") as f:
        f.write(source)
    command = EMULATOR + [NERVAC, "run", script_path(script)] + [script_path(a) if a.startswith("/") else a for a in args]
    done = subprocess.run(command, capture_output=True, timeout=120)
    if done.returncode != 0:
        failures.append(f"script failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


MX = """
function list(a) { var s = ''; for (var i = 0; i < a.length; i++) s += a[i].name + ':' + a[i].pref + ' '; return s + a.length; }
var server = args[1];
print(list(Inet.mxfind(args[0], server)));
"""


def damaged(query, kind):
    header = bytearray(query[:12])
    header[2], header[3] = 0x81, 0x80
    question = query[12:]
    record = lambda pref, name, rtype=15: b"\xc0\x0c" + rtype.to_bytes(2, "big") + b"\x00\x01\x00\x00\x00\x3c" + \
        (len(name) + 2).to_bytes(2, "big") + pref.to_bytes(2, "big") + name
    if kind == "loop":
        header[7] = 1
        at = len(header) + len(question) + 12 + 2
        return bytes(header) + question + record(1, b"\x01a" + bytes([0xC0, at]))
    if kind == "wrong type":
        header[7] = 2
        return bytes(header) + question + record(5, b"\x02mx\xc0\x0c", 16) + record(7, b"\x03mxb\xc0\x0c")
    if kind == "truncated":
        header[7] = 3
        return bytes(header) + question + record(1, b"\x02mx\xc0\x0c")[:-3]
    header[0] = ord("X")
    return bytes(header) + question


def dns_cases(folder):
    with Dnsmasq([("example.test", "mx2.example.test", 20), ("example.test", "mx1.example.test", 10)]) as dns:
        lines = run_script(folder, MX, "example.test", dns.address)
        check("mxfind against dnsmasq", lines, ["mx1.example.test:10 mx2.example.test:20 2"])
        lines = run_script(folder, MX, "nothing.test", dns.address)
        check("mxfind of a domain without records", lines, ["0"])
    for kind, expected in (("loop", "0"), ("wrong type", "mxb.example.test:7 1"), ("truncated", "0"), ("wrong id", "0")):
        with DamagedDns(lambda q, kind=kind: damaged(q, kind)) as dns:
            lines = run_script(folder, MX, "example.test", dns.address)
            check(f"mxfind of a damaged answer ({kind})", lines, [expected])
    lines = run_script(folder, MX, "example.test", "127.0.0.2")
    check("mxfind without a server", lines, ["0"])
    lines = run_script(folder, "print(Inet.mxfind('a..b', '127.0.0.1').length, Inet.mxfind(5).length, typeof Inet.getDNS().length);")
    check("mxfind of bad arguments, getDNS", lines, ["0 0 number"])


def ping_cases(folder):
    lines = run_script(folder, """
var net = new Inet(); var kinds = '', texts = [];
net.onPinging = function(kind, value, text) { kinds += kind; texts.push(text); };
var n = net.ping('127.0.0.1', 2); print(n, kinds, texts[0].indexOf('Pinging 127.0.0.1 [127.0.0.1]: with 32 bytes of data:') == 0, texts[1].indexOf('Reply from 127.0.0.1: bytes=32') == 0);
kinds = ''; texts = [];
var none = net.ping('no-such-host.invalid', 3); print(none, kinds, texts[0]);
var up = Inet.isInetConnected('127.0.0.1'); print(up, Inet.ping('127.0.0.1', 1), net.ping(), net);
""")
    check("ping", lines, ["2 344 true true", "0 2 Unkown host no-such-host.invalid", "true 1 0 [object Inet]"])


def http_cases(folder):
    big = bytes(random.Random(3).randrange(256) for _ in range(1 << 20))
    with HttpServer({"small.bin": b"small body", "big.bin": big}) as web:
        base = f"http://127.0.0.1:{web.port}"
        out = os.path.join(folder, "big.out")
        lines = run_script(folder, """
var base = args[0];
var status = Inet.getHttpFileStatus(base + '/small.bin'); var missing = Inet.getHttpFileStatus(base + '/none.bin');
var teapot = Inet.getHttpFileStatus(base + '/status/418'); var ftp = Inet.getHttpFileStatus('ftp://127.0.0.1/x');
print(status, missing, teapot, ftp);
var size = Inet.getHttpFileSize(base + '/big.bin'); var modified = Inet.getHttpFileLastModifiedTime(base + '/small.bin');
var header = Inet.getHttpFileHeader(base + '/small.bin', 'X-Vantor-Test'); var absent = Inet.getHttpFileHeader(base + '/small.bin', 'X-None');
print(size, modified, header, absent === null, Inet.getHttpFileSize(base + '/redirect'));
var net = new Inet(); var calls = 0, last = '', steady = true;
net.onGetUrl = function(kind, text) { calls++; if (last != '' && text - 0 <= last - 0) steady = false; last = text; return true; };
var got = net.getUrl(base + '/big.bin', args[1]); print(got, calls > 1, steady, last);
calls = 0; net.onGetUrl = function(kind, text) { calls++; };
var stopped = net.getUrl(base + '/big.bin', args[1] + '.cut'); print(stopped, calls);
var said = ''; net.onGetUrl = function(kind, text) { said = kind + ' ' + (text.length > 0); };
var refused = net.getUrl('http://127.0.0.1:' + args[2] + '/x', args[1] + '.none'); print(refused, said);
""", base, out, str(free_port()))
        check("http queries and downloads", lines, [
            "200 404 418 -1",
            f"{len(big)} {LAST_MODIFIED_MS} custom value true 10",
            f"true true true {len(big)}",
            "false 1",
            "false 0 true"])
        with open(out, "rb") as f:
            check("downloaded bytes", f.read() == big, True)


def ftp_cases(folder):
    data = bytes(random.Random(4).randrange(256) for _ in range(300_000))
    local = os.path.join(folder, "up.bin")
    with open(local, "wb") as f:
        f.write(data)
    empty = os.path.join(folder, "empty.bin")
    open(empty, "wb").close()
    with FtpServer() as ftp:
        lines = run_script(folder, """
var f = Inet.openFtp('ftp://127.0.0.1', args[0] - 0, args[1], args[2], true);
var none = Inet.openFtp(); var plain = new _InetFtp_('ftpserver.test');
var early = typeof f.list(); print(f, none === null, plain, early, f.createDir('x'));
var up = '', down = '';
f.onUpload = function(p) { up += p + ' '; return true; };
f.onDownload = function(p) { down = p; return true; };
var connected = f.connect(); var made = f.createDir('docs'); f.currentDir = '/docs';
var where = f.currentDir; var sent = f.upload('data.bin', args[3]); var sentEmpty = f.upload('empty.bin', args[4]);
print(connected, made, where, sent, up.indexOf('100 ') >= 0, sentEmpty);
var info = f.getFileInfo('data.bin'); var got = f.download('data.bin', args[5]); var gotEmpty = f.download('empty.bin', args[5] + '.empty');
print(info.size, info.modifiedDate > 0, got, down, gotEmpty, show(f.getFileInfo('none.bin')));
var renamed = f.rename('data.bin', 'moved.bin'); f.currentDir = '/'; var made2 = f.createDir('other');
var listing = f.list(); var inDocs = f.getFileInfo('docs/moved.bin');
var names = listing.folders[0] + ',' + listing.folders[1];
print(renamed, names == 'docs,other' || names == 'other,docs', listing.folders.length, listing.files.length, inDocs.size);
f.onDownload = function(p) { };
var stopped = f.download('docs/moved.bin', args[5] + '.cut');
var deleted = f.deleteFile('docs/moved.bin'); var removedFull = f.removeDir('docs'); var deleted2 = f.deleteFile('docs/empty.bin');
var removed = f.removeDir('docs'); f.close(); var afterClose = f.createDir('late');
print(stopped, deleted, removedFull, deleted2, removed, afterClose, show(f.getFileInfo('x')));
function show(v) { return v === null ? 'null' : v; }
""", str(ftp.port), FtpServer.USER, FtpServer.PASSWORD, local, empty, os.path.join(folder, "down.bin"))
        check("ftp session", lines, [
            "[object Inet.Ftp] true [object Inet.Ftp] undefined false",
            "true true /docs true true true",
            f"{len(data)} true true 100 true null",
            "true true 2 0 300000",
            "false true false true true false null"])
        with open(os.path.join(folder, "down.bin"), "rb") as f:
            check("downloaded file", f.read() == data, True)
        check("empty download", os.path.getsize(os.path.join(folder, "down.bin.empty")), 0)
        check("server side", sorted(os.listdir(ftp.folder)), ["other"])


def ip_config_cases(folder):
    lines = run_script(folder, """
var c = Inet.getIPConfig(); var loopback = -1;
for (var i = 0; i < c.ifNum; i++) if (c.ifType(i) == 'loopback') loopback = i;
var ips = c.ifIP(loopback); var masks = c.ifIPMask(loopback); var found = false;
for (var i = 0; i < ips.length; i++) if (ips[i] == '127.0.0.1' && masks[i] == '255.0.0.0') found = true;
print(c, c.ifNum > 0, loopback >= 0, found, typeof c.ifDesc(loopback), typeof c.ifMac(loopback), typeof c.ifDefaultGateway(0));
var out = c.ifIP(c.ifNum); var none = c.ifType(); var negative = c.ifMac(-1); print(show(out), show(none), show(negative));
function show(v) { return v === null ? 'null' : v; }
""")
    check("IP configuration", lines,
          ["[object IPConfig] true true true string string string", "null null null"])


def main():
    with tempfile.TemporaryDirectory() as folder:
        ip_config_cases(folder)
        dns_cases(folder)
        ping_cases(folder)
        http_cases(folder)
        ftp_cases(folder)
    for failure in failures:
        print("FAIL", failure)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
