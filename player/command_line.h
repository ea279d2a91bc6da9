// The projector's command line as scripts and start-up see it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The items after the program name: separated by spaces; an item that starts with a double
// or single quote runs to the matching quote (the quotes are dropped); empty items are skipped.
std::vector<std::string> SplitCommandItems(std::string_view commandLine);

enum class InstallerHook { None, AfterInstall, BeforeUninstall };
// The installer hook mode selected by the first argument ("/AfterInstall" or "/BeforeUninst",
// any case); only when there is such an argument.
InstallerHook InstallerHookOf(std::string_view commandLine);
// The compiled script an installer hook runs.
const char* InstallerScriptName(InstallerHook hook);

}  // namespace vantor
