#!/usr/bin/python3
"""Checks the Windows host classes from outside the program: registry values a script writes
are exported with Wine's own `reg export` and compared byte for byte (types, terminators,
names outside the ANSI code page); values `reg add` writes are read by a script; INI files go
both ways between the Ini class and configparser; folders a script copies and renames are
looked at through the Linux file system, names outside the ANSI code page included.

Usage: windows_oracles.py NERVAC_EXE WINE_RUN"""
import configparser
import os
import subprocess
import sys
import tempfile

NERVAC, WINE_RUN = sys.argv[1], sys.argv[2]
KEY = "HKCU\\Software\\VantorHostlibOracle\\" + str(os.getpid())
failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: got {got!r}, expected {expected!r}")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wine(*command):
    return subprocess.run([WINE_RUN, *command], capture_output=True, timeout=120)


def run_script(folder, source, *args):
    script = os.path.join(folder, "case.nvs")
    with open(script, "w", encoding="latin-1") as f:
        f.write(f"var key = '{KEY.replace(chr(92), chr(92) * 2)}';\n" + source)
    done = wine(NERVAC, "run", windows_path(script), *args)
    if done.returncode != 0:
        failures.append(f"script failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


def exported_values(folder):
    """The values of KEY as `reg export` writes them: name -> text after the '='."""
    target = os.path.join(folder, "export.reg")
    done = wine("reg", "export", KEY, windows_path(target), "/y")
    if done.returncode != 0:
        failures.append(f"reg export failed: {done.stderr.decode(errors='replace')}")
        return {}
    with open(target, "rb") as f:
        text = f.read().decode("utf-16")
    # Long hex values continue on the next line after a backslash.
    text = text.replace("\\\r\n", "").replace("\\\n", "")
    values = {}
    for line in text.splitlines():
        line = line.strip()
        if line.startswith('"') and '"=' in line:
            name, data = line[1:].split('"=', 1)
            values[name] = data.replace(" ", "")
        elif line.startswith("@="):
            values["@"] = line[2:]
    return values


def registry_cases(folder):
    run_script(folder, """
var k = RegKey.create(key);
function put(name, type, data) { var v = new RegValue(); if (name != '') v.name = name; v.type = type; v.data = data; k.write(v); }
put('text', 1, 'abc'); put('expand', 2, '%TEMP%'); put('bytes', 3, 'AB'); put('dword', 4, -1);
put('multi', 7, ['one', 'two']); var omega = String.fromCharCode(937);
put(omega + 'mega', 1, '\\u00e9' + omega); put('', 1, 'default');
""")
    values = exported_values(folder)
    check("REG_SZ written with its terminator", values.get("text"), '"abc"')
    check("REG_EXPAND_SZ ends with one zero unit", values.get("expand"), "hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00")
    check("REG_BINARY as given", values.get("bytes"), "hex:41,42")
    check("REG_DWORD", values.get("dword"), "dword:ffffffff")
    check("REG_MULTI_SZ ends with an empty string", values.get("multi"),
          "hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00")
    check("a name outside the ANSI code page", values.get("\u03a9mega"), '"\u00e9\u03a9"')
    check("the default value", values.get("@"), '"default"')

    wine("reg", "add", KEY + "\\outside", "/v", "n", "/t", "REG_DWORD", "/d", "4294967295", "/f")
    wine("reg", "add", KEY + "\\outside", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "x\\0yz", "/f")
    wine("reg", "add", KEY + "\\outside", "/v", "s", "/t", "REG_SZ", "/d", "plain text", "/f")
    lines = run_script(folder, """
var o = new RegKey(key + '\\\\outside');
var n = o.getValue('n'); var m = o.getValue('m'); var s = o.getValue('s');
print(n.type, n.data, m.type, m.data.length, m.data[1], s.type, s.data);
""")
    check("values reg add wrote", lines, ["4 4294967295 7 2 yz 1 plain text"])
    run_script(folder, "RegKey.deleteKey(key + '\\\\outside'); RegKey.deleteKey(key);")
    check("keys deleted", wine("reg", "query", KEY).returncode != 0, True)


def ini_cases(folder):
    path = os.path.join(folder, "settings.ini")
    run_script(folder, """
var f = new Ini(args[0]); f.writeString('Window', 'width', '640'); f.writeString('Window', 'title', 'My title');
f.writeString('Recent', 'file1', 'C:\\\\a.txt'); f.writeSection('Extra', ['k1=v1', 'k2=v2']);
""", windows_path(path))
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    with open(path, encoding="latin-1") as f:
        ini.read_file(f)
    check("sections the Ini class wrote", ini.sections(), ["Window", "Recent", "Extra"])
    check("keys the Ini class wrote", (dict(ini["Window"]), dict(ini["Recent"]), dict(ini["Extra"])),
          ({"width": "640", "title": "My title"}, {"file1": "C:\\a.txt"}, {"k1": "v1", "k2": "v2"}))

    other = configparser.ConfigParser(interpolation=None)
    other.optionxform = str
    other["Game"] = {"level": "7", "player": "Ann Lee"}
    other["Sound"] = {"volume": "80"}
    written = os.path.join(folder, "written.ini")
    with open(written, "w", encoding="latin-1") as f:
        other.write(f)
    lines = run_script(folder, """
var f = new Ini(args[0]); var level = f.getInt('Game', 'level'); var player = f.getString('game', 'PLAYER');
print(level + 1, player, f.getSectionNames(), f.getSection('Sound'));
""", windows_path(written))
    check("a file configparser wrote", lines, ["8 Ann Lee Game,Sound volume=80"])


def tree(root):
    """Relative path -> content of every file below root."""
    found = {}
    for base, _, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def file_cases(folder):
    source = os.path.join(folder, "source")
    files = {"caf\u00e9.txt": b"latin", "\u03a9\u03b4\u03ae/\u03c8.txt": b"greek", "plain/deeper/x.bin": bytes(range(256))}
    for name, data in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    lines = run_script(folder, """
var src = new Folder(args[0]); var copied = src.copy(args[1]); var size = src.size; var folders = src.subFolders.length;
var greek = new Folder(args[0] + '\\\\' + String.fromCharCode(937, 948, 942));
var file = new File(greek.files[0]); file.name = String.fromCharCode(969) + '.txt';
print(copied, size, folders, greek.type, file.name.charCodeAt(0), src.copy(args[0] + '\\\\plain\\\\inside'));
""", windows_path(source), windows_path(os.path.join(folder, "copy")))
    check("copy, size and rename through the script", lines, ["true 266 2 1 969 false"])
    check("the copied tree on the Linux side", tree(os.path.join(folder, "copy")), files)
    check("the renamed file on the Linux side", sorted(os.listdir(os.path.join(source, "\u03a9\u03b4\u03ae"))), ["\u03c9.txt"])
    check("nothing copied into the source itself", os.path.exists(os.path.join(source, "plain", "inside")), False)


def main():
    with tempfile.TemporaryDirectory() as folder:
        registry_cases(folder)
        ini_cases(folder)
        file_cases(folder)
    wine("reg", "delete", KEY, "/f")
    for failure in failures:
        print("FAIL", failure)
    print("windows oracle checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
