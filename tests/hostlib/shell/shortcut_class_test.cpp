// Shortcut and URLShortcut files written and read back through Wine's shell objects.
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Scripts run through RunWithHelpers, and each trace line is joined to the next with '|', as the
// expected strings show.
class ShortcutTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
};

TEST_F(ShortcutTest, EveryPropertySurvivesSavingAndLoading) {
    // These two bytes give the link a target file that exists. The reloaded target path is
    // compared case-insensitively, with its slashes turned forward.
    WriteFile("target.exe", "MZ");
    // The link's paths are given as Windows writes them, with backslashes. (Wine keeps no show
    // command in the file, so the window style is checked on the object only.)
    EXPECT_EQ(Run("var wdir = dir.replace(/\\//g, '\\\\'); var path = wdir + '\\\\link.lnk'; var s = new Shortcut(path);"
                  "s.targetPath = wdir + '\\\\target.exe'; s.arguments = '-a \"b c\"'; s.description = 'A link';"
                  "s.workingDirectory = dir; s.iconLocation = dir + '/target.exe,3';"
                  "s.hotKey = 'CTRL+ALT+f5'; trace(s.save());"
                  "var r = new Shortcut(path);"
                  "trace(r.targetPath.replace(/\\\\/g, '/').toLowerCase() == (dir + '/target.exe').toLowerCase());"
                  "trace(r.arguments + '|' + r.description + '|' + r.hotKey);"
                  "trace(r.iconLocation.substr(r.iconLocation.length - 12) + ' ' + (r.fullName == path) + ' '"
                  " + (r.workingDirectory.replace(/\\\\/g, '/').toLowerCase() == dir.toLowerCase()));"),
              "true|true|-a \"b c\"|A link|CTRL+ALT+F5|target.exe,3 true true");
}

// Each case first sets CTRL+SHIFT+Q and then the case's value. A refused value leaves CTRL+SHIFT+Q
// in place, while 'alt+home' is taken and shown as ALT+Home; a new link reports None.
TEST_F(ShortcutTest, HotKeyNeedsAKeyAndAModifier) {
    const ScriptCase cases[] = {
        {"'q'", "CTRL+SHIFT+Q"},            // no modifier: unchanged
        {"'CTRL+ALT'", "CTRL+SHIFT+Q"},     // no key: unchanged
        {"''", "CTRL+SHIFT+Q"},
        {"'alt+home'", "ALT+Home"},
    };
    for (const ScriptCase& c : cases)
        EXPECT_EQ(Run(std::string("var s = new Shortcut(dir + '/k.lnk'); trace(s.hotKey); s.hotKey = 'ctrl+shift+q';"
                                  "s.hotKey = ") + c.source + "; trace(s.hotKey);"),
                  std::string("None|") + c.expected)
            << c.source;
}

// Of the three window styles only 7 is kept, since '3' is a string and 2.5 is not whole. An icon
// path without an index gains ',0', and assigning fullName is ignored.
TEST_F(ShortcutTest, OnlyIntegersSetTheWindowStyleAndIconIndexDefaultsToZero) {
    EXPECT_EQ(Run("var s = new Shortcut(dir + '/w.lnk'); s.windowStyle = 7; s.windowStyle = '3'; s.windowStyle = 2.5;"
                  "s.iconLocation = 'C:\\\\icons.dll'; trace(s.windowStyle + ' ' + s.iconLocation);"
                  "s.fullName = 'elsewhere'; trace(s.fullName == dir + '/w.lnk');"),
              "7 C:\\icons.dll,0|true");
}

// A missing, numeric or empty path yields null, while a path to a file that does not exist yet
// still yields an object.
TEST_F(ShortcutTest, ConstructionNeedsAPath) {
    EXPECT_EQ(Run("trace(show(new Shortcut()) + ' ' + show(new Shortcut(5)) + ' ' + show(new URLShortcut('')) + ' '"
                  " + new Shortcut(dir + '/new.lnk'));"),
              "null null null [object Shortcut]");
}

TEST_F(ShortcutTest, UrlShortcutRoundTrip) {
    EXPECT_EQ(Run("var u = new URLShortcut(dir + '/site.url'); u.url = 'http://localhost:8080/page?x=1'; trace(u.save());"
                  "trace(new URLShortcut(dir + '/site.url').url);"),
              "true|http://localhost:8080/page?x=1");
    // The saved file holds the address on a URL= line.
    EXPECT_NE(FileText("site.url").find("URL=http://localhost:8080/page?x=1"), std::string::npos);
}

}  // namespace
}  // namespace vantor::hostlib::test
