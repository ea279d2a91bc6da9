// The menu resource reader on good and damaged data, and the command identifiers of items.
#include <gtest/gtest.h>

#include "hostlib/window/menu_ids.h"
#include "hostlib/window/menu_resource.h"

namespace vantor::hostlib {
namespace {

// Two top-level items. The first is a File pop-up whose three children are an item with id,
// tab-separated shortcut text and icon path, a separator with every string empty, and a nested
// Recent pop-up holding one checked item. The second is a Help item with two flags OR'd together,
// so the round trip covers nesting, empty strings and combined flags.
std::vector<CMenuItemSpec> SampleMenu() {
    return {{MenuItemPopup, u"", u"File", u"",
             {{0, u"open", u"Open\tCtrl+O", u"icons/open.ico", {}}, {MenuItemSeparator, u"", u"", u"", {}},
              {MenuItemPopup, u"", u"Recent", u"", {{MenuItemChecked, u"r1", u"One", u"", {}}}}}},
            {MenuItemDisabled | MenuItemDefault, u"help", u"Help", u"", {}}};
}

TEST(MenuResource, ReadsWhatWasWritten) {
    // The result is tested for presence before use, so a failed parse stops the test here rather
    // than being dereferenced.
    auto items = ParseMenuResource(SerializeMenuResource(SampleMenu()));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    const CMenuItemSpec& file = (*items)[0];
    EXPECT_EQ(file.caption, u"File");
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].id, u"open");
    EXPECT_EQ(file.children[0].caption, u"Open\tCtrl+O");
    EXPECT_EQ(file.children[0].iconFile, u"icons/open.ico");
    // children[2] is the nested Recent pop-up, so this reaches a grandchild's flags.
    EXPECT_EQ(file.children[2].children[0].flags, uint32_t(MenuItemChecked));
    EXPECT_EQ((*items)[1].flags, uint32_t(MenuItemDisabled | MenuItemDefault));
}

// Writes value little-endian into four existing bytes starting at at; the vector is not grown, so
// at + 4 must not exceed its size. Example: 0x7FFFFFFF becomes FF FF FF 7F.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

TEST(MenuResource, DamagedDataIsRefusedWithinItsBytes) {
    const std::vector<uint8_t> good = SerializeMenuResource(SampleMenu());
    // Offsets of words in the serialization of SampleMenu; they hold only while
    // SerializeMenuResource lays that menu out the same way.
    constexpr size_t kCountAt = 24, kFirstIdLengthAt = 40, kFirstChildCountAt = 60;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Truncations: nothing, 11 bytes, everything before the item count, half, and all but the
    // final byte; each must be refused.
    for (size_t keep : {size_t(0), size_t(11), kCountAt, good.size() / 2, good.size() - 1})
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + long(keep))});
    auto patched = [&](size_t at, uint32_t value) {
        // Each patched case starts from a fresh copy, so only one word differs from the good data.
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, at, value);
        return bytes;
    };
    cases.push_back({"item count beyond the data", patched(kCountAt, 0x7FFFFFFF)});
    // Two top items were written, so 3 asks for exactly one item past the data.
    cases.push_back({"item count one too many", patched(kCountAt, 3)});
    cases.push_back({"string length beyond the data", patched(kFirstIdLengthAt, 0x40000000)});
    cases.push_back({"string length of all ones", patched(kFirstIdLengthAt, 0xFFFFFFFF)});
    cases.push_back({"child count beyond the data", patched(kFirstChildCountAt, 1000)});
    // The last item ("help", "Help", no icon: 40 bytes) made a pop-up whose items would follow the end.
    cases.push_back({"pop-up flag on the last item", patched(good.size() - 40, MenuItemPopup)});
    // The case name goes into the failure message so a failing truncation or patch can be
    // identified.
    for (const Case& c : cases) EXPECT_FALSE(ParseMenuResource(c.bytes)) << c.what;

    // Pop-ups nested past the limit are refused; up to it they are read.
    auto nested = [](int depth) {
        // nested(d) wraps a single leaf item in d pop-ups; nested(0) is the bare leaf.
        std::vector<CMenuItemSpec> items = {{0, u"leaf", u"Leaf", u"", {}}};
        for (int i = 0; i < depth; ++i) items = {{MenuItemPopup, u"", u"Level", u"", items}};
        return SerializeMenuResource(items);
    };
    // Exactly kMaxMenuDepth pop-up levels parse, one more is refused, and a depth far past the
    // limit is refused as well.
    EXPECT_TRUE(ParseMenuResource(nested(kMaxMenuDepth)));
    EXPECT_FALSE(ParseMenuResource(nested(kMaxMenuDepth + 1)));
    EXPECT_FALSE(ParseMenuResource(nested(5000)));
}

TEST(MenuCommandIds, HashedCandidatesThenSpareRange) {
    // The first candidate of a string is its hash modulo 191 above 47000.
    uint32_t h = MenuIdHash("open");
    CMenuCommandIds ids;
    // The second request for the same string skips the candidate already taken and lands 191
    // higher.
    EXPECT_EQ(*ids.Allocate("open"), h % 191 + 47000);
    EXPECT_EQ(*ids.Allocate("open"), h % 191 + 47000 + 191);
    EXPECT_EQ(MenuIdHash(""), 0u);
    EXPECT_EQ(MenuIdHash("a"), 0x61u);
    // Worked: for "ab" the shifts of 0x61 by 7 and 16 are 0 and 0x61 << 5 is 0xC20, so the hash is
    // 0xC20 ^ 0x62 = 0xC42.
    EXPECT_EQ(MenuIdHash("ab"), ((0x61u >> 7) ^ (0x61u >> 16) ^ 0x62u ^ (0x61u << 5)));

    // Every candidate of a string taken: the spare range follows, then nothing.
    CMenuCommandIds full;
    int hashed = 0;
    // Each request for "x" takes the next hashed candidate until they run out; the first id at or
    // above 54000 must be 54000 itself, the start of the spare range.
    while (true) {
        std::optional<uint32_t> id = full.Allocate("x");
        ASSERT_TRUE(id);
        if (*id >= 54000) {
            EXPECT_EQ(*id, 54000u);
            break;
        }
        ++hashed;
    }
    // Candidates run first, first + 191, and so on while not above 53998. If first were 47000:
    // (53998 - 47000) / 191 = 36, plus one gives 37 candidates, the last being 53876.
    EXPECT_EQ(hashed, int((53998 - (MenuIdHash("x") % 191 + 47000)) / 191 + 1));
    // After 54000 the spare range hands out ids one by one up to 56998, and then Allocate returns
    // empty.
    for (uint32_t n = 54001; n <= 56998; ++n) ASSERT_EQ(full.Allocate("x"), n);
    EXPECT_FALSE(full.Allocate("x"));
    // A released spare id is the one the next Allocate gives back.
    full.Release(55000);
    EXPECT_EQ(full.Allocate("x"), 55000u);
}

}  // namespace
}  // namespace vantor::hostlib
