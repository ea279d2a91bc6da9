// The settings applied to the main frame: its styles and caption, its size and position for
// a movie, and its clip shape. Used at start-up, by the "fullscreen" command and by scripts.
#pragma once

#include <windows.h>

#include <string>

#include "app/settings.h"

namespace vantor {

class CMainFrame;

// The dots per inch of the monitor the window is on (96 where the system cannot tell).
UINT WindowDpi(HWND window);

// Hides the frame, sets its styles from the border settings and its caption, and sends it the
// scale mode. The frame stays hidden until ApplySizeAndPosition or the caller shows it.
void ApplyAppearance(CMainFrame& frame, const CProjectSettings& settings);
// Sizes and places the frame for the movie at moviePath and shows it.
void ApplySizeAndPosition(CMainFrame& frame, const CProjectSettings& settings, const std::string& moviePath);
// Cuts the frame to the clip shape's mask (scaled like the movie) or removes any cut.
void ApplyWindowShape(CMainFrame& frame, const CProjectSettings& settings);
// The region of a clip shape's mask file in the run folder, through the transform (as stored
// without one); null when the mask is missing or malformed.
HRGN LoadMaskRegion(const std::string& shapeName, const XFORM* transform = nullptr);

}  // namespace vantor
