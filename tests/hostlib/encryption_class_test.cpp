// Encryption as scripts use it.
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Each parameter is a script paired with the trace it must produce.
class EncryptionCases : public HostScriptTest, public ::testing::WithParamInterface<ScriptCase> {};
TEST_P(EncryptionCases, Traces) { EXPECT_EQ(RunWithHelpers(GetParam().source), GetParam().expected); }

// md5 works on the class and on an instance, and gives null with no argument or a number, as
// md5File does for a missing file. Encoding empty text gives empty text. DES decoding stops at a
// NUL, leaving 'cut'.
INSTANTIATE_TEST_SUITE_P(Encryption, EncryptionCases, ::testing::Values(
    ScriptCase{"trace('' + Encryption.md5('') + ' ' + new Encryption().md5('abc') + ' ' + show(Encryption.md5()) + ' ' + show(Encryption.md5(5)));",
               "d41d8cd98f00b204e9800998ecf8427e 900150983cd24fb0d6963f7d28e17f72 null null"},
    ScriptCase{"var s = new StringStream(); s.write('message digest'); "
               "s.saveToFile(dir + '/m.txt');trace('' + (Encryption.md5File(dir + '/m.txt')) + ' ' + (show(Encryption.md5File(dir + '/none'))));",
               "f96b697d7cb7938d525a2f31aaf161d0 null"},
    ScriptCase{"var E = Encryption; "
               "trace('' + '[' + E.blowfishEncode('pw', '') + '][' + E.desEncode('pw', '') + '] ' + E.blowfishEncode('pw', '12345678').length + ' ' + E.desEncode('pw', '123456789').length);",
               "[][] 12 24"},
    ScriptCase{"var E = Encryption; "
               "var t = 'Text with \\u00e9 and more than one block';trace('' + (E.blowfishDecode('pw', E.blowfishEncode('pw', t)) == t) + ' ' + (E.desDecode('pw', E.desEncode('pw', t)) == t) + ' ' + (E.desDecode('other', E.desEncode('pw', t)) != t) + ' ' + (E.blowfishDecode('other', E.blowfishEncode('pw', t)) != t));",
               "true true true true"},
    ScriptCase{"var E = Encryption; "
               "trace('' + (E.desDecode('pw', E.desEncode('pw', 'cut' + String.fromCharCode(0) + 'here'))) + ' ' + typeof E.blowfishDecode('pw', 'AAAA') + ' ' + show(E.desEncode('pw')) + ' ' + show(E.blowfishDecode(1, 'x')) + ' ' + E);",
               "cut string null null [object Encrpytion]"}));

}  // namespace
}  // namespace vantor::hostlib::test
