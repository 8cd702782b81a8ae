// The module's own icons as pixmaps: the tree's status images and the parameter view's markers, loaded
// from the resources of the module the widgets are linked into.
#pragma once

#include <win/types.h>

#include <QPixmap>

namespace krx_ctrls::qt {

inline constexpr UINT icon_expanded = 201;
inline constexpr UINT icon_drop_down = 202;
inline constexpr UINT icon_collapsed = 203;
inline constexpr UINT icon_error = 205;
// The status images by index: none, no alarm, alarmed, disconnected.
inline constexpr UINT status_icons[4] = {211, 208, 209, 210};
inline constexpr int status_image_size = 8;

// The resource icon id at size x size; a null pixmap when there is none.
QPixmap resource_pixmap(UINT id, int size);
// An icon handle's image; a null pixmap for none.
QPixmap pixmap_of_icon(HICON icon);

} // namespace krx_ctrls::qt
