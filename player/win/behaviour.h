// The title's behaviour settings applied to the main frame: the system menu's additions and
// the tray menu, the lockdown options, the tray icon and the window's start state.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/settings.h"

namespace vantor {

class CMainFrame;

// Adds the title's items (the player submenu, Config..., Help, About...) to the system menu,
// replacing earlier additions.
void BuildSystemMenu(CMainFrame& frame, const CProjectSettings& settings);
// The title's items (the player submenu, Config..., Help, About... after a separator when
// asked) appended to a menu.
void AppendTitleMenuItems(HMENU menu, uint32_t items, bool separateAbout = true);
// Applies the lockdown options (task switching, Windows keys, screen saver, cursor); returns
// what is held.
uint32_t ApplyDisableOptions(const CProjectSettings& settings);
// Releases exactly what ApplyDisableOptions took.
void RestoreDisableOptions(uint32_t screenState);
// The tray icon from the settings (application or tray icon) with the caption as its tip.
bool AddTrayIcon(CMainFrame& frame, const CProjectSettings& settings);
void RemoveTrayIcon(CMainFrame& frame);
// "Always on top" and "Start minimized"; afterOptions shows the window (after the options
// sheet), at start-up nothing is redrawn.
void ApplyZOrderAndState(CMainFrame& frame, const CProjectSettings& settings, bool afterOptions = false);
// The tray icon's default handler: a double click shows or hides the window, the right
// button's release opens the tray menu.
void RunTrayDefaultHandler(CMainFrame& frame, UINT mouseMessage);

}  // namespace vantor
