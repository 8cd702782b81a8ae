/*
 * Turns icons into pixmaps through PNG bytes; a resource id is first loaded to a handle, then
 * converted like any other.
 */
#include "resource_icons.h"

#include <krx/ui/resources.h>
#include <krx/platform/this_module.h>
#include <win/winuser.h>

namespace krx_ctrls::qt {

QPixmap resource_pixmap(UINT id, int size) {
    // LR_SHARED leaves the handle to the system, so nothing here destroys it.
    HANDLE icon =
        LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED);
    return pixmap_of_icon(static_cast<HICON>(icon));
}

QPixmap pixmap_of_icon(HICON icon) {
    QPixmap pixmap;
    krx::ui::icon_image image{};
    // A null handle or a failed conversion leaves the pixmap null.
    if (icon && krx::ui::icon_of(icon, image))
        pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG");
    return pixmap;
}

} // namespace krx_ctrls::qt
