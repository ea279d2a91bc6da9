// StringStream, FileStream and DataFile as scripts use them. Each case traces its results;
// files live in the test's private folder `dir`.
#include <cstdlib>

#include "runtime/heap.h"
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// A helper every case may use: the bytes of a StringStream as hex pairs.
const char* const kHexHelper =
    "function hex(s) { var out = ''; s.getPos = 0; var c; while ((c = s.get()) != $STREAM_EOF) {"
    " var h = c.toString(16); if (h.length < 2) h = '0' + h; out += (out == '' ? '' : ' ') + h; } return out; }\n";

// Each parameter is one script and its expected trace output; the StringStream and FileStream
// suites share this shape.
class StringStreamCases : public HostScriptTest, public ::testing::WithParamInterface<ScriptCase> {};
// kHexHelper goes first so every script can call hex(), which rewinds getPos to 0 and reads until
// $STREAM_EOF.
TEST_P(StringStreamCases, Traces) { EXPECT_EQ(RunWithHelpers(std::string(kHexHelper) + GetParam().source), GetParam().expected); }

// Worked bytes: writeLine('abc', 1) writes the characters, then 1 as four little-endian bytes,
// then CR LF. write(true, -1, 'x', 1.5) gives a four-byte 1, ff ff ff ff, one byte 78 and an
// eight-byte little-endian double. put('BC') writes only 'B', and put() and putShort('x') write
// nothing, so that length is 2 + 1 + 1 + 2 = 6. A getPos of 2.9 reads from 2, -1 is ignored and
// 'x' goes to 0. Reads past the end return what is there and set eof, while read(0), read('2') and
// read(-1) give undefined.
INSTANTIATE_TEST_SUITE_P(StringStream, StringStreamCases, ::testing::Values(
    ScriptCase{"var s = new StringStream(); s.writeLine('abc', 1); trace(hex(s));", "61 62 63 01 00 00 00 0d 0a"},
    ScriptCase{"var s = new StringStream(); s.write(true, -1, 'x', 1.5); trace(hex(s));",
               "01 00 00 00 ff ff ff ff 78 00 00 00 00 00 00 f8 3f"},
    ScriptCase{"var s = StringStream(); s.writeLine(); s.put(65); s.put('BC'); s.put(); s.putShort(-2); "
               "s.putShort('x');trace('' + hex(s) + ' ' + s.length);",
               "0d 0a 41 42 fe ff 6"},
    ScriptCase{"var s = new StringStream(); s.write('a\\nb\\r\\nc'); "
               "trace('' + s.readLine() + s.readLine() + s.eof + s.readLine() + s.eof + '[' + s.readLine() + ']');",
               "abfalsectrue[]"},
    ScriptCase{"var s = new StringStream(); s.putShort(-2); s.write(7, 2.5); s.putFloat(0.25); "
               "s.putFloat(3);trace('' + s.getShort() + ' ' + s.getLong() + ' ' + s.getDouble() + ' ' + s.getFloat() + ' ' + s.getFloat() + ' ' + s.getLong() + ' ' + s.eof);",
               "-2 7 2.5 0.25 3 0 true"},
    ScriptCase{"var s = new StringStream(); s.write('abc'); var r = s.read(1000000000000); "
               "trace('' + r.length + ' ' + r + ' ' + s.eof + ' ' + s.read(0) + ' ' + s.read('2') + ' ' + (s.read(-1)));",
               "3 abc true undefined undefined undefined"},
    ScriptCase{"var s = new StringStream(); s.write('abc'); s.getPos = 1; "
               "trace('' + s.crc + ' ' + s.getPos + ' ' + s.get());",
               "891568578 1 98"},
    ScriptCase{"var s = new StringStream(); var z = s.compress(); "
               "trace('' + z.length + ' ' + hex(z) + ' ' + z.uncompress().length + ' ' + show(s.uncompress()) + ' ' + show(z.compress(12)));",
               "8 78 9c 03 00 00 00 00 01 0 null null"},
    ScriptCase{"var s = new StringStream(); for (var i = 0; i < 200; i++) s.write('line ', i); "
               "var z = s.compress(9);var u = z.uncompress(); "
               "trace('' + (z.length < s.length) + ' ' + (u.length == s.length) + ' ' + (u.crc == s.crc) + ' ' + (s.compress(1).uncompress().crc == s.crc));",
               "true true true true"},
    ScriptCase{"var s = new StringStream(); s.writeString('ab', 12); var euro = String.fromCharCode(0x20ac); s.writeUnicodeString(euro + '!'); "
               "s.getPos = 0;trace('' + s.readString() + '|' + s.readString() + '|' + (s.readUnicodeString() == euro + '!') + '|' + s.readString() + '|' + s.eof);",
               "ab|12|true||true"},
    ScriptCase{"var s = new StringStream(); s.write('xyz'); s.get(); s.unget(); trace(s.get()); s.unget('Q'); "
               "trace('' + s.get() + ' ' + s);s.getPos = 0; s.unget(); trace(s.get());",
               "120|81 Qyz|-1"},
    ScriptCase{"var s = new StringStream(); s.write('abcdef'); s.getPos = 2.9; trace(s.get()); s.getPos = -1; "
               "trace(s.get());s.getPos = 'x'; trace(s.get()); s.putPos = 1; s.write('Z'); "
               "trace('' + s + ' ' + s.putPos); s.length = 0; trace(s.length);",
               "99|100|97|aZcdef 2|6"},
    ScriptCase{"var s = new StringStream($STREAM_IN); s.write('abc'); "
               "trace('' + s.length + ' ' + s.get());var o = new StringStream($STREAM_OUT); o.write('abc'); "
               "trace('' + o.length + ' ' + o.get() + ' ' + ($STREAM_IN + $STREAM_OUT));",
               "0 -1|3 -1 3"},
    ScriptCase{"var s = new StringStream(); s.write('abc'); s.close(); trace('' + s + ' ' + s.length); s.get(); "
               "trace(StringStream);",
               "Warning: using undefined property \"length\"|[object StringStream] undefined|Warning: unknown method \"get\"|"
               "[object StringStream]"},
    ScriptCase{"var s = new StringStream(); s.write('one\\r\\ntwo'); s.saveToFile(dir + '/s.bin'); "
               "var t = StringStream.readFromFile(dir + '/s.bin');trace('' + t.length + ' ' + t.readLine() + ' ' + (s.readFromFile(dir + '/missing')) + ' ' + s.length);",
               "8 one undefined 8"}));

// FileStream scripts work on files in dir, except the one built with no path, which writes a
// temporary file.
class FileStreamCases : public HostScriptTest, public ::testing::WithParamInterface<ScriptCase> {};
TEST_P(FileStreamCases, Traces) { EXPECT_EQ(RunWithHelpers(std::string(kHexHelper) + GetParam().source), GetParam().expected); }

// Worked cases: in 'w+b' mode, putShort, an integer, a double, 'x' and putFloat add 2 + 4 + 8 + 1
// + 4 = 19 bytes. Setting length to 20 on a 10-byte file leaves 10, setting 4 truncates and
// reports pos 0, and -1 or 'x' change nothing. readString stops at a zero byte, so ff 41 00 ff
// reads as two strings. writeLine(s, 1) copies the StringStream's 11 bytes, the integer's 4 and CR
// LF, ending at pos 17. A pos of 5000000000 lies beyond 32 bits, and a put there makes the length
// 5000000001.
INSTANTIATE_TEST_SUITE_P(FileStream, FileStreamCases, ::testing::Values(
    // The mode table: a single path must exist; a mode is made binary; a bad mode is refused.
    ScriptCase{"var p = dir + '/m.txt'; "
               "trace('' + show(new FileStream(p)) + ' ' + show(FileStream(p, 5)) + ' ' + show(new Stream(p, 'r')) + ' ' + show(new FileStream(p, 'zz')) + ' ' + show(new FileStream(p, '')) + ' ' + show(new FileStream(5)));var f = new Stream(p, 'w+t'); "
               "f.write('a\\nb'); f.close(); f = FileStream(p); trace('' + f.length + ' ' + f);",
               "null null null null null null|3 [object FileStream]"},
    ScriptCase{"var f = new FileStream(dir + '/l.txt', 'w+'); f.write('a\\r\\nb\\rc\\n\\nlast'); "
               "f.pos = 0;trace('' + f.readLine() + '|' + (f.readLine() == 'b\\rc') + '|' + f.readLine() + '|' + f.readLine() + '|' + f.eof + '|' + f.readLine());",
               "a|true||last|true|"},
    ScriptCase{"var f = new FileStream(dir + '/z.bin', 'w+b'); f.put(255); f.put(65); f.put(0); f.put(255); "
               "f.pos = 0;var s = f.readString(); "
               "trace('' + s.length + ' ' + s.charCodeAt(0) + ' ' + f.readString().charCodeAt(0) + ' ' + f.get() + ' ' + f.eof);",
               "2 255 255 -1 true"},
    ScriptCase{"var f = new FileStream(dir + '/n.bin', 'w+b'); f.putShort(-3); f.write(70000, 0.5, 'x'); "
               "f.putFloat(1.5); "
               "f.pos = 0;trace('' + f.getShort() + ' ' + f.getLong() + ' ' + f.getDouble() + ' ' + f.get() + ' ' + f.getFloat() + ' ' + f.getLong() + ' ' + f.length);",
               "-3 70000 0.5 120 1.5 0 19"},
    ScriptCase{"var f = new FileStream(dir + '/t.bin', 'w+b'); f.write('0123456789'); f.length = 20; "
               "trace(f.length);f.length = 4; trace('' + f.length + ' ' + f.pos); f.length = -1; f.length = 'x'; "
               "trace('' + f.length + ' ' + f.read(100) + ' ' + f.read(1000000000000).length + ' ' + f.eof);",
               "10|4 0|4 0123 0 true"},
    // Mixed reading and writing without a seek in between reaches the right bytes.
    ScriptCase{"var f = new FileStream(dir + '/x.bin', 'w+b'); f.write('abc'); f.pos = 0; trace(f.get()); "
               "f.put(90);trace(f.get()); f.pos = 0; "
               "trace('' + f.read(3) + ' ' + f.unget(65) + ' ' + f.get() + ' ' + f.unget() + ' ' + f.flush());",
               "97|99|aZc true 65 false true"},
    ScriptCase{"var s = new StringStream(); s.write('from buffer'); "
               "var f = new FileStream(dir + '/b.bin', 'w+');f.writeLine(s, 1); f.pos = 0; "
               "trace('' + f.readLine().length + ' ' + f.get() + ' ' + f.pos + ' ' + f.close() + ' ' + f + ' ' + f.pos);",
               "Warning: using undefined property \"pos\"|15 -1 17 undefined [object FileStream] undefined"},
    ScriptCase{"var f = new FileStream(); f.write('temporary'); f.pos = 2; trace('' + f.read(3) + ' ' + f.length); "
               "f.close(); f.get();",
               "mpo 9|Warning: unknown method \"get\""},
    ScriptCase{"var f = new FileStream(dir + '/big.bin', 'w+b'); f.pos = 5000000000; f.put(7); "
               "trace('' + f.length + ' ' + f.pos);f.pos = 5000000000; trace('' + f.get() + ' ' + f.pos); "
               "f.length = 3; trace(f.length);",
               "5000000001 5000000001|7 5000000001|3"}));

// The temporary folder is TMP's; the test points it at its private folder for the while.
class TemporaryFolderTest : public HostScriptTest {
protected:
    // SetUp records whether TMP was set and its old value, then points TMP at the test's folder,
    // so temporary FileStreams are created where the test can check them.
    void SetUp() override {
        HostScriptTest::SetUp();
        const char* old = std::getenv("TMP");
        hadTmp = old != nullptr;
        if (old) oldTmp = old;
        SetTmp(folder.string().c_str());
    }
    // TearDown restores the old TMP, or removes it when there was none, before the base teardown.
    void TearDown() override {
        SetTmp(hadTmp ? oldTmp.c_str() : nullptr);
        HostScriptTest::TearDown();
    }
    // Both branches set or remove the variable; on Windows, _putenv_s with an empty value removes
    // it.
    static void SetTmp(const char* value) {
#ifdef _WIN32
        _putenv_s("TMP", value ? value : "");
#else
        if (value) setenv("TMP", value, 1);
        else unsetenv("TMP");
#endif
    }
    // hadTmp tells an unset TMP apart from one set to an empty string, which oldTmp alone cannot.
    bool hadTmp = false;
    std::string oldTmp;
};

TEST_F(TemporaryFolderTest, TemporaryFileStreamLeavesNothingBehind) {
    // Closing the stream must remove its temporary file.
    EXPECT_EQ(Run("var f = new FileStream(); f.write('x'); trace(f.length); f.close();"), "1");
    // trace joins its two arguments with no separator, so lengths 1 and 2 print as 12.
    EXPECT_EQ(Run("var f = new FileStream(); var g = new FileStream(); f.write('a'); g.write('bb'); trace(f.length, g.length);"),
              "12");
    // Collection releases the second pair without a close.
    EXPECT_EQ(Run("f = null; g = null;"), "");
    // f and g are globals that outlive each Run. Once they are cleared, collecting the heap
    // finalizes both unclosed streams, and the folder must then hold no file.
    nerva::Collect(*engine);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

class DataFileCases : public HostScriptTest, public ::testing::WithParamInterface<ScriptCase> {};
// DataFile scripts save named globals to a file and load them back under the same names.
TEST_P(DataFileCases, Traces) { EXPECT_EQ(RunWithHelpers(GetParam().source), GetParam().expected); }

// load restores each saved name, replacing what it holds now. Null and function properties are not
// written and 'missing' is skipped, hence the warnings. A property pointing back at its own object
// is not restored, though the array that held it keeps length 2. load with no path or a numeric
// one answers false, and a missing file answers true.
INSTANTIATE_TEST_SUITE_P(DataFile, DataFileCases, ::testing::Values(
    ScriptCase{"var list = ['one', 'two words']; DataFile.save(dir + '/d.ini', 'list'); "
               "list = 0;trace('' + (DataFile.load(dir + '/d.ini')) + ' ' + list.length + ' ' + list[0] + ' ' + list[1]);",
               "true 2 one two words"},
    ScriptCase{"var o = new Object(); o.n = 42; o.f = 2.5; o.b = true; o.s = 'a=b; [x] %\\u00e9\"'; o.e = ''; "
               "o.a = [1, [2, 3]];o.skip = null; o.fn = function() {}; var d = new DataFile(); "
               "d.save(dir + '/o.ini', 'o', '', 'missing'); o = 0;d.load(dir + '/o.ini'); "
               "trace('' + (o.n + 1) + ' ' + o.f + ' ' + o.b + ' ' + (o.s == 'a=b; "
               "[x] %\\u00e9\"') + ' ' + o.e.length + ' ' + o.a[1][1] + ' ' + typeof o.skip + ' ' + typeof o.fn + ' ' + typeof missing);",
               "Warning: using undefined property \"skip\"|Warning: using undefined property \"fn\"|"
               "Warning: using undefined variable \"missing\"|43 2.5 true true 0 3 undefined undefined undefined"},
    ScriptCase{"var o = new Object(); o.self = o; o.list = [o, 1]; DataFile.save(dir + '/c.ini', 'o'); "
               "o = 0;DataFile.load(dir + '/c.ini'); "
               "trace('' + typeof o.self + ' ' + o.list.length + ' ' + o.list[1]);",
               "Warning: using undefined property \"self\"|undefined 2 1"},
    ScriptCase{"DataFile.save(dir + '/x.ini', 5, 'a'); DataFile.save(dir + '/x.ini'); "
               "trace('' + DataFile.load() + ' ' + DataFile.load(3) + ' ' + (DataFile.load(dir + '/none.ini')) + ' ' + DataFile);",
               "false false true [object DataFile]"}));

// Each value gets its own section: [list] has type=array and each element gets a [list.N] section
// with type and value. Strings are percent-encoded, so the space becomes %20; lines end in CR LF,
// and a blank line separates sections.
TEST_F(HostScriptTest, DataFileWritesOneSectionPerValue) {
    EXPECT_EQ(Run("var list = ['a b', 'c']; DataFile.save(dir + '/d.ini', 'list');"), "");
    EXPECT_EQ(FileText("d.ini"),
              "[list]\r\ntype=array\r\n\r\n[list.0]\r\ntype=string\r\nvalue=a%20b\r\n\r\n[list.1]\r\ntype=string\r\nvalue=c\r\n");
    // remove deletes the file it names.
    EXPECT_EQ(Run("DataFile.remove(dir + '/d.ini');"), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "d.ini"));
}

// Files written by hand or by other programs: sections that cannot be placed are skipped, and
// an index far beyond an array's length is refused rather than making a huge length.
TEST_F(HostScriptTest, DataFileLoadSkipsWhatItCannotPlace) {
    // Traced: 12abc as an integer reads as 12; arr.-1, arr.99999999999 and arr.x are skipped;
    // arr.3 makes the length 4, with TRUE read as true. num.sub is lost because num is no object,
    // and orphan.child has no parent. plain has no type and keeps %zz as written, a float with no
    // value becomes 0, and the unknown type leaves odd untouched.
    WriteFile("h.ini",
              "[arr]\ntype=array\n[arr.0]\ntype=integer\nvalue=12abc\n[arr.-1]\ntype=string\nvalue=neg\n"
              "[arr.99999999999]\ntype=string\nvalue=far\n[arr.x]\nvalue=nan\n[arr.3]\ntype=boolean\nvalue=TRUE\n"
              "[num]\ntype=integer\nvalue=5\n[num.sub]\ntype=string\nvalue=lost\n[orphan.child]\ntype=string\nvalue=lost\n"
              "[plain]\nvalue=%zz\n[f]\ntype=float\n[odd]\ntype=mystery\nvalue=1\n");
    // trace joins its arguments directly, so the ' ' arguments supply the spaces.
    EXPECT_EQ(Run("var odd = 'kept'; DataFile.load(dir + '/h.ini'); trace(arr.length, ' ', arr[0], ' ', arr[3], ' ', num, ' ',"
                  " typeof orphan, ' ', plain, ' ', f, ' ', odd);"),
              "Warning: using undefined variable \"orphan\"|4 12 true 5 undefined %zz 0 kept");
}

}  // namespace
}  // namespace vantor::hostlib::test
