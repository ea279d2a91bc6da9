// Mail as scripts use it: fields, parts, files in and out, and the misuse that must leave a
// message as it was. trace joins its arguments without a separator and its lines with "|".
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

class MailCases : public HostScriptTest, public ::testing::WithParamInterface<ScriptCase> {};
TEST_P(MailCases, Traces) { EXPECT_EQ(RunWithHelpers(GetParam().source), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Mail, MailCases, ::testing::Values(
    ScriptCase{"var m = new Mail(); trace(m + ' [' + m.from + '] ' + m.priority + ' ' + m.attachmentCount + ' ' + m.htmlItemCount + ' [' + m.text + ']');",
               "[object Mail] [] 3 0 0 []"},
    // Header fields: line breaks in addresses are refused (they would start header lines or
    // SMTP commands), a subject may hold any text, priority takes integers only.
    ScriptCase{"var m = new Mail(); m.from = 'a@x.test'; m.to = 'b@x.test\\r\\nBcc: spy@x.test'; m.cc = 'c\\nd'; m.subject = 'two\\r\\nlines';"
               "m.priority = 'high'; m.priority = 1; m.text = 'body';"
               "var t = m.asText(); trace(m.from + ' [' + m.to + '] [' + m.cc + '] ' + (t.indexOf('spy') < 0) + ' ' + m.priority + ' ' + (t.indexOf('X-Priority: 1') > 0));"
               "var back = new Mail(); var s = new StringStream(); s.write(t); s.saveToFile(dir + '/m.eml'); back.load(dir + '/m.eml');"
               "trace(back.subject == 'two\\r\\nlines', back.text, back.priority);",
               "a@x.test [] [] true 1 true|truebody1"},
    ScriptCase{"var m = new Mail(); m.subject = 'S'; var before = m.size; m.text = 'Hello'; var t = m.asText();"
               "trace(before > 0, m.size == t.length, t.indexOf('From:  \\r\\nTo:  \\r\\nSubject: =?iso-8859-1?B?Uw==?=\\r\\n') == 0);",
               "truetruetrue"},
    // Attachments and HTML items through files, out of range and wrong types doing nothing.
    ScriptCase{"var bin = new StringStream(); for (var i = 0; i < 1000; i++) bin.put(i % 256); bin.saveToFile(dir + '/data.bin');"
               "var m = new Mail(); m.from = 'a@x.test'; m.to = 'b@x.test'; m.text = 'see attached'; m.html = '<img src=\"cid:logo\">';"
               "m.addAttachment(dir + '/data.bin'); m.addAttachment(dir + '/missing.bin'); m.addAttachment(5); m.addHtmlItem(dir + '/data.bin', 'logo');"
               "m.save(dir + '/out.eml');"
               "var r = new Mail(); r.load(dir + '/out.eml');"
               "trace(r.attachmentCount, r.getAttachmentName(0), r.getAttachmentContentType(0), r.htmlItemCount, r.getHtmlItemName(0), r.getHtmlItemID(0), r.text, r.html);"
               "r.saveAttachment(0, dir + '/a.bin'); r.saveHtmlItem(0, dir + '/i.bin');"
               "trace(StringStream.readFromFile(dir + '/a.bin').crc == bin.crc, StringStream.readFromFile(dir + '/i.bin').crc == bin.crc);"
               "trace(show(r.getAttachmentName(1)), show(r.getAttachmentName(-1)), show(r.getAttachmentName('0')), show(r.getHtmlItemID(3)));"
               "r.removeAttachment(4); trace(r.attachmentCount); r.removeAttachment(0); r.removeHtmlItem(0); trace(r.attachmentCount, r.htmlItemCount, r.text);",
               "1data.binapplication/octet-stream1data.binlogosee attached<img src=\"cid:logo\">|truetrue|"
               "undefinedundefinedundefinedundefined|1|00see attached"},
    ScriptCase{"var s = new StringStream(); s.write('Subject: x\\r\\nContent-Type: application/x-thing\\r\\n\\r\\nabc'); s.saveToFile(dir + '/one.eml');"
               "var m = new Mail(); m.load(dir + '/one.eml'); m.load(dir + '/none.eml'); m.load(1);"
               "trace(m.attachmentCount, m.getAttachmentName(0), m.getHtmlItemID(0), '[' + m.text + ']', m.subject);",
               "1attachment 1undefined[]x"}));

}  // namespace
}  // namespace vantor::hostlib::test
