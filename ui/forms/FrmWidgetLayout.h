// The status tile as laid out at design time: a borderless window that takes the size of the
// picture it shows, with its two pictures and a button kept outside the visible tile.
#pragma once

#include <memory>

#include "ui/forms/Form.h"

namespace vt::forms {

// The tile's two faces, 50 x 50 pixels each, drawn on the key colour; the host supplies them.
inline constexpr const char* kPictureTileConnected = "tile-connected";
inline constexpr const char* kPictureTileDisconnected = "tile-disconnected";
// RGB(76, 255, 0): the pictures' margin and the colour the tile's window shows see-through.
inline constexpr Color kTileKeyColor = 0x0000FF4Cu;
// The window's own picture: the form model has no window picture, so this control covers the
// whole window and shows the face the tile wears.
inline constexpr const char* kTileSurface = "picTile";

std::unique_ptr<Form> makeFrmWidget();

}  // namespace vt::forms
