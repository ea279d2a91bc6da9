// Start-up and shut-down services of the application object that need no window: the run
// folder, the title's registry location, the private movie control and its support
// libraries, and the speakers' mute state.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace vantor {

// The run folder: TMP, else TEMP, else the Windows folder (each only when 1 to 259
// characters long), a backslash, a new GUID in registry form and a backslash. Empty when it
// cannot be created.
std::string CreateRunFolder();
// Deletes the run folder and everything in it. Links and junctions inside are removed as
// links: nothing outside the folder is touched. An empty path deletes nothing.
bool DeleteRunFolder(const std::string& folder);

// The title's registry location from its ID resource: key and profile name. nullopt when the
// resource is missing, not longer than 32 bytes, or its text has no terminator within it.
struct CRegistryLocation {
    std::string key, profile;
};
std::optional<CRegistryLocation> ReadRegistryLocation(const std::string& applicationName);

// The path of the movie control to load: the script's choice, else empty when a good one is
// installed, else the private copy written into the run folder as flash.ocx. `askScript`
// stands for Application.onGetFlashPlayer. The support libraries go to the run folder.
using ControlPathHook = std::function<std::optional<std::string>()>;
std::string ProvisionFlashPlayer(const ControlPathHook& askScript, bool preferInstalled);

// The version of the registered movie control's server file, or 0 when none is registered.
uint64_t InstalledControlVersion();

// The speakers' master mute: remembered at start-up, restored at exit when start-up changed it.
class CMuteState {
public:
    void MuteIfAsked(bool muteOption);
    void Restore();

private:
    bool changed_ = false;
    bool wasMuted_ = false;
};

}  // namespace vantor
