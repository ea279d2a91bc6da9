// swfgen: makes SWF movies from a JSON description (used by tests and the demo title).
//
// {
//   "version": 7, "width": 550, "height": 400, "fps": 12, "background": "#ffffff",
//   "compress": false,
//   "symbols": [ {"id": 1, "type": "shape", "shapes": [ SHAPE... ]},
//                {"id": 2, "type": "sprite", "frames": [ FRAME... ]},
//                {"id": 3, "type": "button", "up": 1, "over": 1, "down": 1, "hit": 1,
//                 "actions": [ {"on": "release", "steps": [ STEP... ]} ]},
//                {"id": 4, "type": "font", "name": "Sans", "ascent": 800, "descent": 224,
//                 "glyphs": [ {"char": "A", "advance": 600, "shapes": [ SHAPE... ]} ]},
//                {"id": 5, "type": "text", "runs": [ {"font": 4, "size": 20, "color": "#ff0000",
//                 "x": 10, "y": 40, "text": "AA"} ]},
//                {"id": 6, "type": "edittext", "font": 4, "size": 20, "x": 0, "y": 0, "w": 100,
//                 "h": 40, "variable": "name", "text": "", "input": true, "multiline": true,
//                 "wordWrap": true, "border": true},
//                {"id": 7, "type": "sound", "tone": {"hz": 440, "seconds": 1, "rate": 22050,
//                 "amplitude": 0.5, "stereo": false}, "encoding": "adpcm"|"raw"}
//                   or {"id": 7, "type": "sound", "mp3": "path/to/file.mp3"} ],
//   (a button may add "sounds": {"rollOut": 7, "rollOver": 7, "press": 7, "release": 7})
//   "exports": {"name": 2},
//   "stream": {"tone": {...}, "encoding": "adpcm"},   (a sound stream over the main timeline)
//   "frames": [ {"label": "start",
//                "sounds": [ {"id": 7, "loops": 2, "in": 0, "out": 0, "stop": false,
//                             "noMultiple": false, "envelope": [pos, left, right, ...]} ],
//                "place": [ {"id": 1, "depth": 1, "name": "box", "x": 10, "y": 20,
//                            "scale": 1, "rotation": 0} ],
//                "remove": [ 3 ],
//                "actions": [ STEP... ], "asm": "push 'a'\ntrace"} ]
// }
// SHAPE: {"kind": "rect"|"ellipse"|"polygon"|"path", "x", "y", "w", "h", "points": [[x,y],...],
//         "path": "M x y L x y Q cx cy x y Z", "fill": "#rrggbb" or "#rrggbbaa",
//         "line": "#rrggbb", "lineWidth": 1}   (pixels; in a glyph, units of its 1024 em square,
//         y growing down from the baseline at 0)
// STEP: {"fscommand": ["cmd", "args"]}, {"setVariable": ["name", "value"]}, {"trace": "text"},
//       {"stop": true}, {"play": true}, {"gotoFrame": 3}, {"gotoLabel": "name"}
// "asm": one action per line: push 'text' | push 1.5 | push true | push null | push undefined,
//        trace, getVariable, setVariable, stop, play, add, ... (see swfgen.cpp), fscommand 'c' 'a',
//        storeRegister N, pushRegister N, getURL2 FLAGS (url and target from the stack), and blocks closed by `end`: function 'name' 'param'...,
//        function2 'name' REGISTERS FLAGS 'param:register'..., with (object from the stack).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfgen {

// Builds a movie from JSON text. On failure returns false and sets `error`.
bool generate(const std::string& json, std::vector<uint8_t>& out, std::string& error);

// Assembles action text into action records (without the closing zero).
bool assemble(const std::string& text, std::vector<uint8_t>& out, std::string& error);

}  // namespace swfgen
