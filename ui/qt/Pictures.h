// The program's artwork, drawn in code so that no image file has to travel with the executable.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <string>

namespace vt::qt {

// The status tile's two faces: 50 x 50 pixels, the tile on the key colour RGB(76, 255, 0), which
// the tile's window turns see-through.
inline constexpr const char* kPictureTileConnected = "tile-connected";
inline constexpr const char* kPictureTileDisconnected = "tile-disconnected";
inline constexpr unsigned kTileKeyColor = 0x0000FF4Cu;  // as a form colour, 0x00BBGGRR

// The picture of an id (the icons at 32 x 32 pixels); a null pixmap for an id nobody drew.
QPixmap picture(const std::string& id);
// The icon of an id, with sizes for title bars, task bars and the notification area.
QIcon icon(const std::string& id);

}  // namespace vt::qt
