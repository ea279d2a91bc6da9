// The about box and the open-location dialog of the main frame.
#pragma once

#include <windows.h>

#include <string>

namespace vantor {

class CMainFrame;

void RunAboutBox(CMainFrame& frame);
// The location the user entered (UTF-8), empty when cancelled.
std::string AskOpenLocation(HWND parent);
// The window class of the about box's links.
void RegisterLinkControl();

}  // namespace vantor
