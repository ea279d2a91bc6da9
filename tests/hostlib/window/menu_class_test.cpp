// Menu under Wine, in-process: items and their string identifiers, a pop-up driven by keys
// from a helper thread, accelerators through the host's message filter, update requests and
// menus from the title's resources (good and malformed).
#include <windows.h>

#include "app/resources.h"
#include "hostlib/window/menu_resource.h"
#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

using namespace std::chrono_literals;

// Each test uses a CTestHost, whose main window gets the script's menu bar and whose PumpFor and
// PumpUntil run its messages.
class MenuTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    // Ctrl+O typed into the focused main window; true when a trace line came of it.
    bool TypeCtrlO() {
        SetForegroundWindow(host.Main());
        SetFocus(host.Main());
        host.PumpFor(std::chrono::milliseconds(100));
        traced.clear();
        SendKeys({VK_CONTROL, 'O'});
        return host.PumpUntil([&] { return !traced.empty(); }, std::chrono::milliseconds(1000));
    }
    CTestHost host;
};

TEST_F(MenuTest, ItemsOfOneIdentifierGetTheirOwnCommands) {
    // Before createMenu, appendItem and setMenu answer false and show answers null. Afterwards the
    // bar holds First, One, Two, a separator from the bare appendItem, and More at position 4.
    // insertItem with a non-numeric position fails, getSubMenu(5) is null, and keep holds the menu
    // between runs.
    EXPECT_EQ(Run("var m = new Menu(); trace(m + ' ' + m.appendItem('a', 'A') + ' ' + show(m.show()) + ' ' + m.setMenu());"
                  "trace(m.createMenu() + ' ' + m.appendItem('same', 'One') + ' ' + m.appendItem('same', 'Two') + ' '"
                  " + m.appendItem() + ' ' + m.insertItem(0, 'first', 'First') + ' ' + m.insertItem('x', 'y', 'z'));"
                  "var sub = new Menu(); sub.createPopupMenu(); sub.appendItem('inner', 'Inner');"
                  "trace(m.appendItem(sub, 'More') + ' ' + show(m.getSubMenu(5)) + ' ' + show(m.getSubMenu(4)));"
                  "trace(m.setMenu()); keep = m; Menu.onCommand = function(id) { trace(id); };"),
              "[object Menu] false null false|true true true true true false|true null [object Menu]|true");
    HMENU bar = GetMenu(host.Main());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 5);
    // Two items sharing the identifier 'same' get separate command IDs, both from 47000 to 56999.
    UINT one = GetMenuItemID(bar, 1), two = GetMenuItemID(bar, 2);
    EXPECT_NE(one, two);
    for (UINT id : {one, two}) {
        EXPECT_GE(id, 47000u);
        EXPECT_LE(id, 56999u);
    }
    traced.clear();
    // A WM_COMMAND for each ID makes onCommand trace the string identifier, including the
    // sub-menu's item.
    for (UINT id : {one, two, GetMenuItemID(bar, 0), GetMenuItemID(GetSubMenu(bar, 4), 0)})
        SendMessageW(host.Main(), WM_COMMAND, id, 0);
    EXPECT_EQ(traced, (std::vector<std::string>{"same", "same", "first", "inner"}));
    // Removing the pop-up item forgets its items; the sub-menu object no longer owns it.
    UINT inner = GetMenuItemID(GetSubMenu(bar, 4), 0);
    // removeItem takes only a position that exists, so 9 and 'x' fail.
    EXPECT_EQ(Run("trace(keep.removeItem(4) + ' ' + keep.removeItem(9) + ' ' + keep.removeItem('x'));"),
              "true false false");
    traced.clear();
    // The removed sub-menu's item keeps its old ID, but that ID now traces nothing.
    SendMessageW(host.Main(), WM_COMMAND, inner, 0);
    EXPECT_TRUE(traced.empty());
}

TEST_F(MenuTest, ShowAnswersTheChosenIdentifier) {
    // The pop-up holds Open, a separator, Second and Third, with the last two sharing 'same'.
    EXPECT_EQ(Run("var m = new Menu(); m.createPopupMenu(); m.appendItem('open', 'Open'); m.appendItem();"
                  "m.appendItem('same', 'Second'); m.appendItem('same', 'Third'); popup = m;"),
              "");
    const struct {
        int downs;
        const char* expected;
    } cases[] = {{1, "open"}, {2, "same"}, {3, "same"}};
    for (const auto& c : cases) {
        // The keys arrive from a helper thread after 400 ms while show is running. One Down picks
        // Open, two skip the separator to Second, and three reach Third.
        CInputThread input(400ms, [&] {
            for (int i = 0; i < c.downs; ++i) SendKeys({VK_DOWN});
            SendKeys({VK_RETURN});
        });
        EXPECT_EQ(Run("trace(show(popup.show(250, 250)));"), c.expected) << c.downs;
    }
    // Escape closes the pop-up without a choice, so show answers null.
    CInputThread input(400ms, [] { SendKeys({VK_ESCAPE}); });
    EXPECT_EQ(Run("trace(show(popup.show(250, 250)));"), "null");
}

TEST_F(MenuTest, AcceleratorReachesTheCommandHandler) {
    // With enableAccel set, Ctrl+O from the Open caption reaches onCommand, with this bound to the
    // Menu.
    EXPECT_EQ(Run("var bar = new Menu(); bar.createMenu(); var file = new Menu(); file.createPopupMenu();"
                  "file.appendItem('open', 'Open\\tCtrl+O'); file.appendItem('quit', 'Quit\\tAlt+F4'); bar.appendItem(file, 'File');"
                  "trace(bar.setMenu()); bar.enableAccel = true; keep = bar;"
                  "Menu.onCommand = function(id) { trace('command ' + id + ' ' + this); };"),
              "true");
    EXPECT_EQ(GetMenu(host.Main()) != nullptr, true);
    // Setting the bar changed the main window's menu bar at least once, as counted by the host.
    EXPECT_GE(host.menuBarChanges, 1);
    EXPECT_TRUE(TypeCtrlO());
    EXPECT_EQ(traced, std::vector<std::string>{"command open [object Menu]"});
    // Turned off: the same keys reach nothing.
    EXPECT_EQ(Run("keep.enableAccel = false;"), "");
    EXPECT_FALSE(TypeCtrlO());
    // Released: the bar leaves the main window.
    EXPECT_EQ(Run("keep = null; bar = null; file = null;"), "");
    // Straight after the run that drops every reference, the main window has no menu.
    EXPECT_EQ(GetMenu(host.Main()), nullptr);
}

TEST_F(MenuTest, UpdateRequestsChangeTheItems) {
    EXPECT_EQ(Run("var bar = new Menu(); bar.createMenu(); var m = new Menu(); m.createPopupMenu();"
                  "m.appendItem('a', 'Alpha'); m.appendItem('b', 'Beta'); m.appendItem('c', 'Gamma');"
                  "bar.appendItem(m, 'Items'); bar.setMenu(); keep = bar;"
                  "Menu.onUpdateItem = function(id, state) { trace('asked ' + id); if (id == 'a') state.enable = false;"
                  " if (id == 'b') state.check = true; if (id == 'c') state.caption = 'Renamed'; };"),
              "");
    HMENU popup = GetSubMenu(GetMenu(host.Main()), 0);
    ASSERT_NE(popup, nullptr);
    traced.clear();
    // WM_INITMENUPOPUP asks onUpdateItem about each item in order. state.enable = false grays
    // Alpha, check marks Beta, and caption renames Gamma.
    SendMessageW(host.Main(), WM_INITMENUPOPUP, WPARAM(popup), 0);
    EXPECT_EQ(traced, (std::vector<std::string>{"asked a", "asked b", "asked c"}));
    EXPECT_TRUE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(popup, 1, MF_BYPOSITION) & MF_CHECKED);
    wchar_t text[32] = L"";
    GetMenuStringW(popup, 2, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Renamed");
}

// Serializes the item specs and wraps them with PackBlock, the form a loadable resource takes; the
// RAW entry shows that unpacked bytes are refused.
std::vector<uint8_t> ResourceBytes(const std::vector<CMenuItemSpec>& items) {
    return PackBlock(SerializeMenuResource(items));
}

class MenuResourceTest : public MenuTest {
protected:
    // An in-memory table replaces the current resources for the test, and resources keeps a
    // pointer to add entries through. TearDown puts the previous source back.
    void SetUp() override {
        MenuTest::SetUp();
        auto table = std::make_unique<InMemoryResources>();
        resources = table.get();
        previous = SetCurrentResources(std::move(table));
    }
    void TearDown() override {
        SetCurrentResources(std::move(previous));
        MenuTest::TearDown();
    }
    InMemoryResources* resources = nullptr;
    std::unique_ptr<ResourceSource> previous;
};

TEST_F(MenuResourceTest, LoadsItemsAndRefusesMalformedData) {
    std::vector<CMenuItemSpec> file = {
        {MenuItemPopup, u"", u"File", u"",
         {{0, u"open", u"Open\tCtrl+O", u"", {}}, {MenuItemSeparator, u"", u"", u"", {}}, {MenuItemChecked, u"auto", u"Auto", u"", {}},
          {MenuItemDisabled, u"quit", u"Quit", u"", {}}}},
    };
    // MAIN loads. CUT loses its last 3 bytes, HUGE claims a huge top-level count, RAW is not
    // packed, NONE does not exist and 5 is not a name; each of these makes load answer false.
    resources->Add("MAIN", "MENUS", ResourceBytes(file));
    std::vector<uint8_t> whole = SerializeMenuResource(file);
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 3);
    std::vector<uint8_t> huge = whole;
    huge[24] = 0xFF, huge[25] = 0xFF, huge[26] = 0xFF, huge[27] = 0x7F;  // the top-level item count
    resources->Add("CUT", "MENUS", PackBlock(cut));
    resources->Add("HUGE", "MENUS", PackBlock(huge));
    resources->Add("RAW", "MENUS", whole);  // not a packed block
    // file.getSubMenu(0) is null because Open is an ordinary item, not a pop-up.
    EXPECT_EQ(Run("var m = new Menu(); trace(m.load('MAIN') + ' ' + m.load('CUT') + ' ' + m.load('HUGE') + ' '"
                  " + m.load('RAW') + ' ' + m.load('NONE') + ' ' + m.load(5));"
                  "var file = m.getSubMenu(0); trace(show(file) + ' ' + show(file.getSubMenu(0)));"
                  "m.enableAccel = true; m.setMenu(); keep = m;"
                  "Menu.onCommand = function(id) { trace('command ' + id); };"),
              "true false false false false false|[object Menu] null");
    HMENU bar = GetMenu(host.Main());
    ASSERT_NE(bar, nullptr);
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_TRUE(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_CHECKED);
    // The disabled item passes with either the gray flag or the disabled flag.
    EXPECT_TRUE(GetMenuState(popup, 3, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED));
    // The loaded item's shortcut works as well.
    EXPECT_TRUE(TypeCtrlO());
    EXPECT_EQ(traced, std::vector<std::string>{"command open"});
    // Commands of items that are gone reach nothing.
    UINT open = GetMenuItemID(popup, 0);
    // Dropping the references removes the bar, and the ID that Open had before reaches no handler.
    EXPECT_EQ(Run("keep = null; m = null; file = null;"), "");
    EXPECT_EQ(GetMenu(host.Main()), nullptr);
    traced.clear();
    SendMessageW(host.Main(), WM_COMMAND, open, 0);
    EXPECT_TRUE(traced.empty());
}

}  // namespace
}  // namespace vantor::hostlib::test
