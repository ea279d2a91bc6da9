// Late-bound calls on Wine's Scripting.Dictionary and Scripting.FileSystemObject: methods,
// properties, indexing through Item, exceptions traced, safe arrays both ways, enumeration.
#include "hostlib/automation/win/variant_values.h"
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Run yields the traced lines joined by '|', as the expected strings show.
class ActiveXTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
};

TEST_F(ActiveXTest, DictionaryMethodsPropertiesAndIndexing) {
    // Indexing with d['c'] goes through Item; CompareMode reads 0 by default and 1 after being
    // set, hence "01".
    EXPECT_EQ(Run("var d = new ActiveXObject('Scripting.Dictionary'); d.Add('a', 1); d.Add('b', 'two'); d.Add('c', 2.5);"
                  "trace(d + ' ' + d.Count + ' ' + d.Item('b') + ' ' + d['c'] + ' ' + d.Exists('a') + ' ' + d.Exists('z'));"
                  "d.Remove('a'); var t = new ActiveXObject('Scripting.Dictionary'); t.CompareMode = 1;"
                  "trace(d.Count + ' ' + d.CompareMode + t.CompareMode + ' ' + (d.GetTypeInfoCount() >= 0));"
                  "var keys = d.Keys(); trace(keys.length + ' ' + keys[0] + keys[1]);"),
              "[object ActiveXObject] 3 two 2.5 true false|2 01 true|2 bc");
}

// Values keep their kind on the way in and out: large integers all their bits, booleans and
// null their own variant types, byte buffers and arrays their elements.
TEST_F(ActiveXTest, ValuesRoundTripThroughTheObject) {
    // ActiveXObject also works without new; the StringStream bytes come back as a stream of length
    // 3, and the date compares equal to its milliseconds.
    EXPECT_EQ(Run("var d = ActiveXObject('Scripting.Dictionary');"
                  "d.Add('big', 1099511627776); d.Add('yes', true); d.Add('nothing', null);"
                  "d.Add('words', ['x', 'y', 5]); d.Add('mixed', [1, 'two', 3.5]);"
                  "var s = new StringStream(); s.put(1); s.put(255); s.put(7); d.Add('bytes', s); d.Add('when', new Date(86400000));"
                  "trace(d.Item('big') + ' ' + d.Item('yes') + ' ' + show(d.Item('nothing')) + ' ' + (d.Item('when') == 86400000));"
                  "var w = d.Item('words'), m = d.Item('mixed'); trace(w.join(',') + ' ' + (typeof w[2]) + ' ' + m.join(',') + ' ' + (typeof m[0]));"
                  "var b = d.Item('bytes'); trace(b.length + ':' + b.get() + ',' + b.get() + ',' + b.get());"),
              "1099511627776 true null true|x,y,5 string 1,two,3.5 number|3:1,255,7");
}

// Dates travel as days since 1899-12-30: the start of 1970 is day 25569.
TEST_F(ActiveXTest, DatesAreDaysSinceTheEndOf1899) {
    // Noon on 2 January 1970 is 1.5 days past day 25569, giving 25570.5; converted back, it is 1.5
    // × 86400000 ms.
    ASSERT_EQ(Run("var when = new Date(Date.UTC(1970, 0, 2, 12));"), "");
    VARIANT v;
    ToVariant(*engine, nerva::GlobalSlot(*engine, nerva::Intern(*engine, "when")), v);
    EXPECT_EQ(v.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(v.date, 25570.5);
    nerva::CScriptValue back = FromVariant(*engine, v);
    ASSERT_EQ(back.tag, nerva::TagFloat);
    EXPECT_DOUBLE_EQ(back.f, 86400000.0 * 1.5);
}

TEST_F(ActiveXTest, ObjectsReturnedAndEnumerated) {
    WriteFile("one.txt", "1");
    WriteFile("two.txt", "22");
    // Names are sorted so the order of enumeration doesn't matter; after moveFirst the first name
    // is seven characters, either one.txt or two.txt.
    EXPECT_EQ(Run("var fso = new ActiveXObject('Scripting.FileSystemObject'); var folder = fso.GetFolder(dir);"
                  "var e = new Enumerator(folder.Files); var names = [];"
                  "for (; !e.atEnd(); e.moveNext()) { var f = e.item(); names.push(f.Name + ':' + f.Size); }"
                  "names.sort(); trace(e + ' ' + names.join(' ') + ' ' + fso.FileExists(dir + '/one.txt'));"
                  "e.moveFirst(); trace(e.atEnd() + ' ' + e.item().Name.length);"),
              "[object Enumerator] one.txt:1 two.txt:2 true|false 7");
    // Past the end, item() gives undefined; an Enumerator over a number, a plain object or an
    // object that is not a collection is null.
    EXPECT_EQ(Run("var d = new ActiveXObject('Scripting.Dictionary'); d.Add('k', 1); d.Add('l', 2); var e = new Enumerator(d);"
                  "var seen = ''; while (!e.atEnd()) { seen += e.item(); e.moveNext(); } trace(seen + ' ' + show(e.item()));"
                  "trace(show(new Enumerator(5)) + ' ' + show(Enumerator({})) + ' ' + show(new Enumerator(new ActiveXObject('Scripting.FileSystemObject'))));"),
              "kl undefined|null null null");
}

TEST_F(ActiveXTest, FailuresAreTracedAndGiveUndefined) {
    // Adding a key twice fails: the trace carries the error text with ". See also: ", the call
    // gives undefined and Count stays at 1.
    std::string out = Run("var d = new ActiveXObject('Scripting.Dictionary'); d.Add('k', 1); var r = d.Add('k', 2);"
                          "trace('after ' + show(r) + ' ' + d.Count);");
    EXPECT_NE(out.find(":"), std::string::npos);
    EXPECT_NE(out.find(". See also: "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.rfind('|') + 1), "after undefined 1");
    // An unknown ProgID, an empty name and a non-string all give null instead of an object.
    EXPECT_EQ(Run("trace(show(new ActiveXObject('No.Such.ProgId')) + ' ' + show(new ActiveXObject('')) + ' ' + show(ActiveXObject(3)));"),
              "null null null");
    // A name the object does not have stays a script-side property.
    EXPECT_EQ(Run("var d = new ActiveXObject('Scripting.Dictionary'); d.mine = 5; trace(d.mine + ' ' + d.Count);"), "5 0");
}

}  // namespace
}  // namespace vantor::hostlib::test
