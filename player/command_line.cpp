/*
 * Splits the projector's command line into items and reads the installer hook mode from the first
 * argument after the program name. SplitAll does the splitting, SplitCommandItems drops the
 * program name, and InstallerHookOf and InstallerScriptName build on that result.
 */
#include "player/command_line.h"

#include "player/text_util.h"

namespace vantor {

namespace {

// Splits every item, the program name included.
std::vector<std::string> SplitAll(std::string_view line) {
    std::vector<std::string> items;
    size_t i = 0;
    // Spaces between items are skipped. A quote opens a quoted item only at the start of an item,
    // so a quote inside an unquoted word stays part of that word.
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string item;
        if (line[i] == '"' || line[i] == '\'') {
            char quote = line[i++];
            size_t end = line.find(quote, i);
            // A quote with no closing partner runs to the end of the line; for example, 'a b
            // becomes the item "a b".
            if (end == std::string_view::npos) end = line.size();
            item.assign(line.substr(i, end - i));
            i = end < line.size() ? end + 1 : end;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string_view::npos) end = line.size();
            item.assign(line.substr(i, end - i));
            i = end;
        }
        // An empty pair of quotes gives an empty item, which is dropped here rather than kept as a
        // blank argument.
        if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<std::string> SplitCommandItems(std::string_view commandLine) {
    std::vector<std::string> items = SplitAll(commandLine);
    // For prog "a b" c, SplitAll gives prog, a b and c; removing the first item leaves a b and c.
    if (!items.empty()) items.erase(items.begin());
    return items;
}

InstallerHook InstallerHookOf(std::string_view commandLine) {
    std::vector<std::string> items = SplitCommandItems(commandLine);
    if (items.empty()) return InstallerHook::None;
    // Only the first argument is examined, so a hook word in a later position selects nothing.
    if (EqualsNoCase(items[0], "/AfterInstall")) return InstallerHook::AfterInstall;
    if (EqualsNoCase(items[0], "/BeforeUninst")) return InstallerHook::BeforeUninstall;
    return InstallerHook::None;
}

const char* InstallerScriptName(InstallerHook hook) {
    switch (hook) {
        case InstallerHook::AfterInstall: return "AfterInstall";
        case InstallerHook::BeforeUninstall: return "BeforeUninst";
        // InstallerHook::None has no script and gives an empty name.
        default: return "";
    }
}

}  // namespace vantor
