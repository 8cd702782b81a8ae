// What the frame's sources share: the frame's own items and commands, and the helpers of its error
// texts, menus and objects.
#pragma once

#include "frame.h"

#include "about_box.h"
#include "view_settings.h"

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <krx/qt/window.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <panekit/panekit.h>
#include <tarnview/module.h>
#include <tarnview/tarnview.h>
#include <tarnview/item_text.h>
#include <win/library.h>
#include <win/message.h>
#include <win/text.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnview {

using krx::com::com_ptr;

// The frame's own items.
enum : int {
    item_menu = 1,
    item_home = 3,
    item_forward = 4,
    item_back = 5,
    item_home_object = 6,
    item_help = 7,
};
constexpr UINT command_show_tree = 4097;
constexpr UINT command_close = 8191;
constexpr UINT command_about = 8191;

bool same_object(IUnknown* a, IUnknown* b);
QString qs(const std::u16string& text);

std::u16string error_text_of(HRESULT hr, std::size_t limit);
void error_box(HWND owner, HRESULT hr, const char16_t* caption);

QPoint on_screen(QPoint at);
UINT track(HMENU menu, QPoint at, HWND owner);

} // namespace tarnview
