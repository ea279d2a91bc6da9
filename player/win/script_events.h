// What the projector asks of the script handlers that scripts keep on Application.
#pragma once

#include <optional>
#include <string>

namespace vantor {

// Application.onGetFlashPlayer: the path of the movie control to load, when it chose one.
std::optional<std::string> AskScriptForControlPath();
// Application.onGetMovie: the first movie, when it chose one.
std::optional<std::string> AskScriptForFirstMovie();
// Application.onMovieLoaded, after each load (path in UTF-8).
void RaiseMovieLoaded(const std::string& path);
// SysTray's handler for a mouse message over the tray icon (without the default handler).
void RaiseTrayEvent(unsigned mouseMessage);

}  // namespace vantor
