// The program's artwork, drawn in code so that no image file has to travel with the executable.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <string>

#include "forms/Form.h"

namespace vt::qt {

// The status tile's two faces: 50 x 50 pixels, the tile on the key colour, which the tile's
// window turns see-through. The ids and the colour are the tile's layout's own.
using forms::kPictureTileConnected;
using forms::kPictureTileDisconnected;
using forms::kTileKeyColor;

// The picture of an id (the icons at 32 x 32 pixels); a null pixmap for an id nobody drew.
QPixmap picture(const std::string& id);
// The icon of an id, with sizes for title bars, task bars and the notification area.
QIcon icon(const std::string& id);

}  // namespace vt::qt
