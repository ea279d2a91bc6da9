// Input for movies under test: a JSON array of events applied in order between frames, as the
// corpus runner and the interaction cases use them.
//
//   {"type": "MouseMove", "pos": [x, y]}                    pixels of the stage
//   {"type": "MouseDown" | "MouseUp", "pos": [x, y], "btn": "Left" | "Right"}
//   {"type": "KeyDown" | "KeyUp", "key": "Tab" | ... | {"Char": "a"}}
//   {"type": "TextInput", "codepoint": "a"}                 one character
//   {"type": "TextControl", "code": "SelectAll" | "Copy" | "Cut" | "Paste" | "Backspace" |
//            "Delete" | "Enter" | "MoveLeft" | "MoveRight" | "MoveLeftLine" | "MoveRightLine"}
//   {"type": "SetClipboardText", "text": "..."}
//   {"type": "FocusGained"} | {"type": "FocusLost"}         the player as a whole
//   {"type": "Wait"}                                        ends this frame's events
#pragma once

#include <string>
#include <vector>

#include "moviectl/timeline/player.h"

namespace swftest {

struct InputEvent {
  std::string type;
  double x = 0, y = 0;
  bool right = false;
  int keyCode = 0, charCode = 0;
  std::u16string text;  // TextInput, SetClipboardText (UTF-16 units)
  std::string utf8;     // SetClipboardText
  moviectl::Player::TextControl control = moviectl::Player::TextControl::SelectAll;
};

// The events of an input file, split into frames at each Wait. False (with `error`) when the
// text is no such list.
bool parseInputEvents(const std::string& json, std::vector<std::vector<InputEvent>>& frames, std::string& error);

void applyInputEvent(moviectl::Player& player, const InputEvent& e);

}  // namespace swftest
