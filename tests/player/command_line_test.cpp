// Command-line items as scripts see them, and the installer hook modes.
#include <gtest/gtest.h>

#include "player/command_line.h"

namespace vantor {
namespace {

TEST(CommandItems, QuotesGroupWordsAndEmptyItemsAreSkipped) {
    struct Case {
        const char* line;
        std::vector<std::string> items;
    } cases[] = {
        {R"("C:\Titles\atlas.exe" "two words" a)", {"two words", "a"}},
        {R"(atlas.exe 'single quoted' "double")", {"single quoted", "double"}},
        {"atlas.exe    spaced   out  ", {"spaced", "out"}},
        {R"(atlas.exe "" '' x)", {"x"}},
        {R"(atlas.exe "unterminated quote)", {"unterminated quote"}},
        {R"(atlas.exe "a"b)", {"a", "b"}},
        {"atlas.exe", {}},
        {"", {}},
    };
    // Each case is checked separately, and the line is printed with any failure.
    for (const Case& c : cases) EXPECT_EQ(SplitCommandItems(c.line), c.items) << c.line;
}

TEST(CommandItems, InstallerHookIsTheFirstArgumentInAnyCase) {
    // Only the first argument after the program name is checked, and its case does not matter.
    EXPECT_EQ(InstallerHookOf("setup.exe /afterinstall"), InstallerHook::AfterInstall);
    EXPECT_EQ(InstallerHookOf(R"("C:\x\t.exe" /AFTERINSTALL more)"), InstallerHook::AfterInstall);
    EXPECT_EQ(InstallerHookOf("t.exe /BeforeUninst"), InstallerHook::BeforeUninstall);
    // The same switch in a later position selects no hook.
    EXPECT_EQ(InstallerHookOf("t.exe other /AfterInstall"), InstallerHook::None);
    EXPECT_EQ(InstallerHookOf("/AfterInstall"), InstallerHook::None) << "the program name is not an argument";
    // The script names keep their own fixed spelling, whatever case the switch had on the command
    // line.
    EXPECT_STREQ(InstallerScriptName(InstallerHook::AfterInstall), "AfterInstall");
    EXPECT_STREQ(InstallerScriptName(InstallerHook::BeforeUninstall), "BeforeUninst");
}

}  // namespace
}  // namespace vantor
