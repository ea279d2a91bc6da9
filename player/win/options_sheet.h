// The options sheet: the end user's own settings for the title in five pages (appearance,
// size and position, interaction, behaviour, miscellaneous). OK stores the whole record in
// the title's registry cache and applies it to the running window.
#pragma once

namespace vantor {

class CMainFrame;

// Shows the sheet; true when the user chose OK.
bool ShowOptions(CMainFrame& frame);
// Applies every settings group to the running window, as after the sheet.
void ReapplySettings(CMainFrame& frame);

}  // namespace vantor
