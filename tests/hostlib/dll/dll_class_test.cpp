// Dll and DllParam from scripts against the oracle library (globals `oracle` and `crt` name
// it and the C runtime). Each case registers what it calls.
#include "hostlib/dll/module_cache.h"
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Script fixture that adds the globals oracle and crt, holding the paths of the oracle library and
// the C runtime. Registrations made by one Run stay in the engine for later Runs of the same test,
// which the unloading test relies on.
class DllTest : public HostScriptTest {
protected:
    void SetUp() override {
        HostScriptTest::SetUp();
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "oracle")) = nerva::FromNarrow(*engine, ORACLE_LIBRARY);
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "crt")) = nerva::FromNarrow(*engine, C_RUNTIME);
    }
    // reg(...) stands for Dll.registerFunction(oracle, ...).
    std::string Run(std::string source) {
        // The source is rewritten before it runs, so "reg('x')" becomes
        // "Dll.registerFunction(oracle, 'x')". Moving the search four characters into the inserted
        // text is enough, because that text holds no "reg(", so the loop never rewrites its own
        // output.
        for (size_t at = 0; (at = source.find("reg(", at)) != std::string::npos;) {
            source.replace(at, 4, "Dll.registerFunction(oracle, ");
            at += 4;
        }
        return RunWithHelpers(source);
    }
};

// The arguments after the export name are the alias, the calling convention, the result type and
// the parameter types; an empty alias keeps the export's name. char, short, long and longlong
// stand for the oracle's 8-, 16-, 32- and 64-bit integers.
TEST_F(DllTest, ScalarArgumentsAndResults) {
    // For mixed_args the sum is -3 + 15 - 700 + 250 - 50000 + 250000 - 3000000 = -2800438. Since
    // 1099511627776 is 2^40, add is only right if all 64 bits travel. A void result gives
    // undefined even though identity returns a value.
    const ScriptCase cases[] = {
        // Every argument weighs in at its own power of ten: one in the wrong register shows.
        {"reg('mixed_args', '', 'cdecl', 'double', 'char', 'float', 'long', 'double', 'longlong', 'float', 'short');"
         "var r = mixed_args(-3, 1.5, -7, 0.25, -5, 2.5, -3); trace(r == -2800438 ? 'exact' : r)", "exact"},
        {"reg('half_float', '', 'stdcall', 'float', 'float'); trace(half_float(5))", "2.5"},
        {"reg('add_64', 'add', '', 'longlong', 'longlong', 'longlong'); trace(add(1099511627776, -1))", "1099511627775"},
        // Integers given as floats are truncated; strings give their first character's code.
        {"reg('identity', '', '', 'long', 'long'); trace(identity(-7.9) + ' ' + identity('A') + ' ' + identity(true) + ' '"
         " + identity({value: 12}))", "-7 65 1 12"},
        // Results are sign-extended from their declared width.
        {"reg('byte_255', '', '', 'byte'); reg('short_negative', '', '', 'short'); reg('ulong_max', '', '', 'ulong');"
         "trace(byte_255() + ' ' + short_negative() + ' ' + ulong_max())", "-1 -2 -1"},
        {"reg('identity', 'nothing', '', 'void', 'long'); trace(show(nothing(5)))", "undefined"},
    };
    // The cases share one engine, so the last case registers identity a second time, under the
    // alias nothing.
    for (const ScriptCase& c : cases) EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

// DllParam(n, 0) is an n-byte structure passed by value and filled from the stream. s.write(-5, 6)
// gives -5000 + 60 + 7 = -4933. s.write(5, 0, -6, -1) forms the 64-bit halves 5 and -6, giving
// 5000 - 60 + 9 = 4949.
TEST_F(DllTest, StructuresByValueOfEverySize) {
    const ScriptCase cases[] = {
        {"s.put(7); trace(reg('take_s1', '', '', 'longlong', DllParam(1, 0), 'long') + ' ' + take_s1(s, 3))", "true 73"},
        {"s.put(7); s.put(8); reg('take_s2', '', '', 'longlong', DllParam(2, 0), 'long'); trace(take_s2(s, 3))", "783"},
        {"s.put(1); s.put(2); s.put(3); reg('take_s3', '', '', 'longlong', DllParam(3, 0), 'long'); trace(take_s3(s, 4))", "1234"},
        {"s.putShort(5); s.putShort(6); reg('take_s4', '', '', 'longlong', DllParam(4, 0), 'long'); trace(take_s4(s, 7))", "5067"},
        {"s.write(-5, 6); reg('take_s8', '', '', 'longlong', DllParam(8, 0), 'long'); trace(take_s8(s, 7))", "-4933"},
        {"s.write(1, 2, 3); reg('take_s12', '', '', 'longlong', DllParam(12, 0), 'long'); trace(take_s12(s, 4))", "12034"},
        {"s.write(5, 0, -6, -1); reg('take_s16', '', '', 'longlong', DllParam(16, 0), 'long'); trace(take_s16(s, 9))", "4949"},
        // A short stream fills the structure's first bytes; the rest is zero.
        {"s.put(9); reg('take_s3', '', '', 'longlong', DllParam(3, 0), 'long'); trace(take_s3(s, 0))", "9000"},
    };
    // Each case begins with a new empty stream s, so bytes put by one case never reach the next.
    for (const ScriptCase& c : cases) EXPECT_EQ(Run(std::string("var s = new StringStream();") + c.source), c.expected) << c.source;
}

// A structure result comes back as a stream as long as the structure. make_s16(3) returns {3, -6},
// which reads back as the 32-bit values 3, 0, -6, -1.
TEST_F(DllTest, StructuresReturnedInRegistersAndThroughTheHiddenPointer) {
    EXPECT_EQ(Run("reg('make_s3', '', '', DllParam(3, 0), 'byte'); var r = make_s3(10); trace(r.length + ':' + r.get() + ',' + r.get() + ',' + r.get());"
                  "reg('make_s8', '', '', DllParam(8, 0), 'long'); r = make_s8(6); trace(r.length + ':' + r.getLong() + ',' + r.getLong());"
                  "reg('make_s12', '', '', DllParam(12, 0), 'long'); r = make_s12(4);"
                  "trace(r.length + ':' + r.getLong() + ',' + r.getLong() + ',' + r.getLong());"
                  "reg('make_s16', '', '', DllParam(16, 0), 'longlong'); r = make_s16(3);"
                  "trace(r.length + ':' + r.getLong() + ',' + r.getLong() + ',' + r.getLong() + ',' + r.getLong());"),
              "3:10,11,12|8:6,-6|12:4,8,12|16:3,0,-6,-1");
}

// '...' marks where the variable part begins. 1.5·1 + 2.5·2 + 4·3 = 18.5 needs the float argument
// to arrive promoted to double. A second '...' makes registration fail.
TEST_F(DllTest, VariadicDoublesAndPromotedFloats) {
    EXPECT_EQ(Run("reg('sum_varargs', '', 'cdecl', 'double', 'long', '...', 'double', 'float', 'double'); trace(sum_varargs(3, 1.5, 2.5, 4))"),
              "18.5");
    EXPECT_EQ(Run("trace(reg('sum_varargs', '', '', 'double', 'long', '...', 'double', '...', 'double'))"), "false");
}

// Unsigned pointer types also come back signed at their width: 200 - 256 = -56, 65000 - 65536 =
// -536, and 4000000000 - 4294967296 = -294967296. The value property of each object is what native
// code writes into.
TEST_F(DllTest, ValuesWrittenThroughPointersComeBackWithTheirSign) {
    EXPECT_EQ(Run("reg('write_negative', '', '', 'void', 'char*', 'short*', 'long*', 'longlong*');"
                  "var c = {value: 0}, s = {value: 0}, l = {value: 0}, ll = {value: 0}; write_negative(c, s, l, ll);"
                  "trace(c.value + ' ' + s.value + ' ' + l.value + ' ' + ll.value);"
                  "reg('write_unsigned', '', '', 'void', 'byte*', 'ushort*', 'ulong*');"
                  "var b = {value: 0}, us = {value: 0}, ul = {value: 0}; write_unsigned(b, us, ul);"
                  "trace(b.value + ' ' + us.value + ' ' + ul.value);"
                  "reg('scale_doubles', '', '', 'void', 'double*', 'float*'); var d = {value: 1.5}, f = {value: 2};"
                  "scale_doubles(d, f); trace(d.value + ' ' + f.value);"),
              "-1 -2 -3 -4|-56 -536 -294967296|4.5 8");
}

// A string inside {value: ...} is written back, so t.value becomes 'ABC'. An empty string gives
// undefined instead of 0. DllParam(5, 1) is a 5-byte buffer passed by pointer; it returns as a
// stream holding i * 3.
TEST_F(DllTest, TextsAndBuffersByAddress) {
    EXPECT_EQ(Run("reg('shout', '', '', 'long', 'string'); var t = {value: 'abc'};"
                  "trace(shout(t) + ' ' + t.value + ' ' + t.value.length + ' ' + shout('hello') + ' ' + show(shout('')));"
                  "reg('wide_length', '', '', 'long', 'widestring'); trace(wide_length('x' + String.fromCharCode(937) + 'y'));"
                  "reg('fill_buffer', '', '', 'void', DllParam(5, 1), 'long'); var out = {value: new StringStream()}; fill_buffer(out, 5);"
                  "var r = out.value; trace(r.length + ':' + r.get() + ',' + r.get() + ',' + r.get() + ',' + r.get() + ',' + r.get());"),
              "3 ABC 3 5 undefined|3|5:0,3,6,9,12");
}

// getPointerValue(a, n) copies n bytes at an address into a stream, so 5 bytes of greeting's text
// give 'hello'. Besides unmapped addresses, an address of 0, a negative address, an address given
// as a string, and a negative length also give null.
TEST_F(DllTest, ReadingMemoryAtScriptAddresses) {
    EXPECT_EQ(Run("reg('greeting', '', '', 'void*'); reg('wide_greeting', '', '', 'void*'); var a = greeting();"
                  "trace(Dll.getPointerStringValue(a) + '|' + Dll.getPointerValue(a, 5) + '|' + Dll.getPointerValue(a, 0).length);"
                  "trace(Dll.getPointerWideStringValue(wide_greeting()).charCodeAt(4));"),
              "hello from native|hello|0|937");
    // Addresses nothing is mapped at, and lengths beyond the cap, give null instead of a crash.
    EXPECT_EQ(Run("reg('greeting', '', '', 'void*'); var a = greeting();"
                  "trace([show(Dll.getPointerStringValue(16)), show(Dll.getPointerValue(8, 4)), show(Dll.getPointerWideStringValue(4096)),"
                  " show(Dll.getPointerValue(a, -1)), show(Dll.getPointerValue(a, 1099511627776)), show(Dll.getPointerStringValue(0)),"
                  " show(Dll.getPointerValue('1', 1)), show(Dll.getPointerValue(-8, 16))].join(' '));"),
              "null null null null null null null null");
}

// apply_twice(f, 1, 2) is f(12, 2) = 122, and apply_twice(f, 3, 0) is f(30, 0) = 300. A throwing
// callback answers 0 to native code. A number in place of a function makes the call give
// undefined.
TEST_F(DllTest, ScriptFunctionsAsCallbacks) {
    EXPECT_EQ(Run("reg('apply_twice', '', '', 'long', 'callback:long(long,long)', 'long', 'long');"
                  "function f(a, b) { return a * 10 + b; } trace(apply_twice(f, 1, 2) + ' ' + apply_twice(f, 3, 0));"
                  "reg('apply_double', '', '', 'double', 'callback:double(double,float)', 'double');"
                  "function add(x, y) { return x + y; } trace(apply_double(add, 2));"
                  "reg('count_calls', '', '', 'longlong', 'callback:void(longlong)', 'long'); var seen = [];"
                  "function see(v) { seen.push(v); } trace(count_calls(see, 3) + ' ' + seen.join(','));"
                  "function fail() { throw 'bad'; } trace(apply_twice(fail, 1, 2) + ' ' + show(apply_twice(5, 1, 2)));"),
              "122 300|2.5|3 0,-1,-2|0 undefined");
    // Fewer arguments than parameters: nothing is called.
    EXPECT_EQ(Run("reg('count_calls', '', '', 'longlong', 'callback:void(longlong)', 'long'); var n = 0;"
                  "function count() { n++; } trace(show(count_calls(count)) + ' ' + n);"),
              "undefined 0");
}

// Refused: void, int or a number as a parameter type; a missing export or library; a non-string
// name or alias; an 8192-byte structure by value; a callback as the result. DllParam gives null
// for sizes 0 and 16777217 and for a size given as a string, with or without new.
TEST_F(DllTest, RegistrationFailures) {
    const ScriptCase cases[] = {
        {"reg('identity', '', '', 'long', 'void')", "false"},
        {"reg('identity', '', '', 'long', 'int')", "false"},
        {"reg('identity', '', '', 'long', 5)", "false"},
        {"reg('no_such_export')", "false"},
        {"Dll.registerFunction(dir + '/missing.dll', 'f')", "false"},
        {"Dll.registerFunction(oracle, 5)", "false"},
        {"reg('identity', 3)", "false"},
        {"reg('identity', '', '', 'long', DllParam(8192, 0))", "false"},
        {"reg('identity', '', '', 'callback:long()')", "false"},
        {"show(DllParam(0, 0)) + ' ' + show(new DllParam(16777217, 1)) + ' ' + show(DllParam('4', 0)) + ' ' + DllParam(4, 0)",
         "null null null [object DllParam]"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Run(std::string("trace(") + c.source + ");"), c.expected) << c.source;
}

// Two functions from one library raise the module count by only one.
TEST_F(DllTest, ALibraryLoadsOnceAndUnloadsWithItsLastFunction) {
    size_t before = LoadedModuleCount();
    EXPECT_EQ(Run("reg('identity'); reg('half_float', '', '', 'float', 'float'); trace(identity);"), "[object DllFunction]");
    EXPECT_EQ(LoadedModuleCount(), before + 1);
    // Unregistering trace or nothing, which are not registered Dll functions, changes nothing. The
    // library stays loaded while half_float remains.
    EXPECT_EQ(Run("Dll.unregisterFunction('identity'); Dll.unregisterFunction('trace'); Dll.unregisterFunction('nothing');"
                  "trace(half_float(3) + ' ' + show(identity));"),
              "Warning: using undefined variable \"identity\"|1.5 undefined");
    EXPECT_EQ(LoadedModuleCount(), before + 1);
    // Dropping the last function does not unload the library at once.
    EXPECT_EQ(Run("Dll.unregisterFunction('half_float');"), "");
    EXPECT_EQ(Run(""), "");  // the collection at the end of a run releases the records
    EXPECT_EQ(LoadedModuleCount(), before);
}

// The '%.3f|%d|%.1f' format gives '3.142|-7|2.5', whose 12 characters are sprintf's result.
TEST_F(DllTest, CRuntimeFormatsDoublesAndSortsWithAScriptComparison) {
    EXPECT_EQ(Run("Dll.registerFunction(crt, 'sprintf', '', 'cdecl', 'long', DllParam(64, 1), 'string', '...', 'double', 'long', 'double');"
                  "var out = {value: new StringStream()}; var n = sprintf(out, '%.3f|%d|%.1f', 3.14159, -7, 2.5);"
                  "trace(n + ' ' + out.value.readString());"),
              "12 3.142|-7|2.5");
    // The five 32-bit values travel in a 20-byte buffer, with count 5 and width 4 passed as
    // longlong. compare reads 4 bytes at each address it gets, and the sorted buffer returns in
    // box.value.
    EXPECT_EQ(Run("Dll.registerFunction(crt, 'qsort', '', 'cdecl', 'void', DllParam(20, 1), 'longlong', 'longlong',"
                  " 'callback:long(void*,void*)');"
                  "var data = new StringStream(); data.write(5, -3, 9, 1, -8); var box = {value: data};"
                  "function compare(a, b) { return Dll.getPointerValue(a, 4).getLong() - Dll.getPointerValue(b, 4).getLong(); }"
                  "qsort(box, 5, 4, compare);"
                  "var s = box.value; var r = []; for (var i = 0; i < 5; i++) r.push(s.getLong()); trace(r.join(','));"),
              "-8,-3,1,5,9");
}

#ifdef _WIN32
// 520 bytes hold the 260 UTF-16 characters that GetCurrentDirectoryW is told it may write. The
// callback returns 1 for tag 77, which keeps EnumWindows going over every window.
TEST_F(DllTest, SystemLibraryFunctions) {
    EXPECT_EQ(Run("trace(Dll.registerFunction('kernel32.dll', 'GetTickCount', '', 'stdcall', 'ulong')); var t = GetTickCount();"
                  "trace(typeof t + ' ' + (t != 0));"
                  "Dll.registerFunction('kernel32.dll', 'GetCurrentDirectoryW', '', '', 'ulong', 'ulong', DllParam(520, 1));"
                  "var out = {value: new StringStream()}; var n = GetCurrentDirectoryW(260, out);"
                  "trace((n > 2) + ' ' + (out.value.readUnicodeString().length == n));"
                  "Dll.registerFunction('user32.dll', 'EnumWindows', '', '', 'long', 'callback:long(void*,longlong)', 'longlong');"
                  "var seen = 0; function each(window, tag) { seen++; return tag == 77 ? 1 : 0; }"
                  "trace(EnumWindows(each, 77) + ' ' + (seen > 0));"),
              "true|number true|true true|1 true");
}
#endif

}  // namespace
}  // namespace vantor::hostlib::test
