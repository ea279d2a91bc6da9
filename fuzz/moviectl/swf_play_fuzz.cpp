// Arbitrary bytes as a movie: load, play and draw a few frames with mouse, key and text input,
// read variables through the host interface. Tight limits and a small surface keep each run short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  moviectl::PlayerLimits limits;
  limits.maxActionsPerRun = 20000;
  limits.maxDisplayObjects = 2000;
  limits.maxObjects = 200000;
  limits.maxCallDepth = 64;
  moviectl::Player player(limits);
  player.onTrace = [](const std::string&) {};
  player.onFSCommand = [](const std::string&, const std::string&) {};
  if (!player.load(data, size)) return 0;
  moviectl::Surface surface(64, 48);
  moviectl::RenderOptions ro;
  ro.view = moviectl::stageTransform(player.movie()->header.frameSize, surface.width, surface.height,
                                     moviectl::ScaleMode::ShowAll);
  for (int frame = 0; frame < 4; ++frame) {
    player.mouseMove(100.0 * frame, 80.0 * frame);
    if (frame == 1) player.mouseDown();
    if (frame == 2) player.mouseUp();
    if (frame == 2) {  // typing into whatever field the press focused
      for (uint16_t unit : {0x61, 0xD83D, 0xDE00, 0xDC00, 0x0A})
        player.charInput(unit);
      player.setClipboardText("pasted\rtext");
      player.textControl(moviectl::Player::TextControl::Paste);
      player.textControl(moviectl::Player::TextControl::MoveLeftLine);
      player.textControl(moviectl::Player::TextControl::Delete);
      player.keyDown(9, 9);
      player.keyUp(9);
    }
    if (frame == 3) player.keyDown(13, 13);
    player.advance();
    moviectl::renderPlayer(player, surface, ro);
  }
  std::string out;
  player.getVariable("/:x", out);
  player.setVariable("_root.y", "1");
  player.callLabel("/", "start");
  return 0;
}
