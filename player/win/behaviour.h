// The title's behaviour settings applied to the main frame at start-up and shut-down: the
// system menu's additions, the "disable" options, the tray icon and the window's start state.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/settings.h"

namespace vantor {

class CMainFrame;

// Adds the title's items (Config..., Help, About..., the player submenu) to the system menu.
void BuildSystemMenu(CMainFrame& frame, const CProjectSettings& settings);
// Applies the task-bar, screen-saver and cursor options; returns what was changed.
uint32_t ApplyDisableOptions(const CProjectSettings& settings);
// Restores exactly what ApplyDisableOptions changed.
void RestoreDisableOptions(uint32_t screenState);
// The tray icon with the frame's caption as its tip.
bool AddTrayIcon(CMainFrame& frame, HICON icon);
void RemoveTrayIcon(CMainFrame& frame);
// "Always on top" and "Start minimized".
void ApplyZOrderAndState(CMainFrame& frame, const CProjectSettings& settings);

}  // namespace vantor
