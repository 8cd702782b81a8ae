/*
 * Draws a bar of item groups and turns mouse input into clicks. The bar owns its groups, and each
 * group holds one reference on each of its items, given back by clear or remove. Changes to items
 * run through lay_out, which measures them, places them and decides what part of each is shown;
 * drawing, hit tests and accessibility then rely on that shown rectangle. Items made from an
 * object also subscribe to its name and icon events and refresh themselves. m_hot is a plain
 * pointer, so an item must be passed to forget before its group lets go of it.
 */
#include "item_bar.h"

#include <panekit/panekit.h>
#include <tarnview/item_text.h>
#include <tarnview/module.h>

#include <krx/qt/drawn_items.h>
#include <krx/ui/resources.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>

namespace tarnview {

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The name asked in the alternative wording.
constexpr DWORD name_kind = 0x80000000u;

} // namespace

QIcon icon_of(HICON icon) {
    krx::ui::icon_image image{};
    // A null or unreadable icon gives an empty QIcon, which the layout treats as an item without
    // icon.
    if (!icon || !krx::ui::icon_of(icon, image))
        return {};
    QPixmap pixmap;
    if (!pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG"))
        return {};
    return QIcon(pixmap);
}

// ---- Items ----

HRESULT bar_item::FinalConstruct() {
    // Each living item keeps the module locked; FinalRelease gives the lock back.
    the_module().lock();
    return S_OK;
}

void bar_item::FinalRelease() {
    detach();
    the_module().unlock();
}

// Ends the subscription and drops what the item refers to. It can run twice, as clear or remove
// calls it and FinalRelease does again: the second time there is no information or cookie left.
void bar_item::detach() {
    if (information && cookie)
        UnadviseUI(information.get(), ui::IID_IInformationEvents, cookie);
    cookie = 0;
    information.reset();
    id = item_id{};
}

HRESULT bar_item::read_name() {
    WCHAR buffer[260] = {};
    HRESULT hr = information->QueryName(name_kind, buffer, 260);
    if (FAILED(hr))
        return hr;
    // Reached only on success, so a failed query keeps the old caption.
    text = cut_text(buffer);
    return S_OK;
}

HRESULT bar_item::read_icon() {
    HICON icon = nullptr;
    // The size comes from the bar through group, so group has to be set before the first call;
    // without a bar it is 16.
    const int size = group && group->bar ? group->bar->icon_size() : 16;
    HRESULT hr = information->QueryIcon(0, size, size, &icon);
    if (FAILED(hr))
        return hr;
    normal = icon_of(icon);
    // The handle is ours to destroy, and normal no longer needs it: icon_of made its own pixmap
    // from the image data.
    if (icon)
        DestroyIcon(icon);
    return S_OK;
}

HRESULT bar_item::NameChanged(IUnknown*, DWORD kind) {
    if (!group || !group->bar)
        return E_UNEXPECTED;
    // Changes of other kinds do not touch what the bar shows.
    if (kind != 0)
        return S_OK;
    if (!information || FAILED(read_name()))
        return S_FALSE;
    // A new caption can change the item's width, and with it the place of the items after it.
    group->bar->lay_out();
    return S_OK;
}

HRESULT bar_item::IconChanged(IUnknown*, DWORD flags) {
    if (!group || !group->bar)
        return E_UNEXPECTED;
    if (flags != 0)
        return S_OK;
    if (!information || FAILED(read_icon()))
        return S_FALSE;
    group->bar->lay_out();
    return S_OK;
}

// Takes the item out of its group and gives up the group's reference. The item must still be in a
// group, and may be gone on return unless the caller holds a reference of its own.
void bar_item::remove() {
    detach();
    if (bar_group* g = std::exchange(group, nullptr)) {
        g->items.erase(std::remove(g->items.begin(), g->items.end(), this), g->items.end());
        if (g->bar) {
            g->bar->forget(this);
            g->bar->lay_out();
        }
    }
    Release();
}

// ---- Groups ----

bar_item* bar_group::add_item(const QIcon& normal, const QIcon& hot, const QIcon& pressed,
                              const std::u16string& text, item_id id, bool button, bool text_shown,
                              bool highlighted, bool pressed_state) {
    CComObject<bar_item>* item = nullptr;
    if (FAILED(CComObject<bar_item>::CreateInstance(&item)))
        return nullptr;
    // CreateInstance returns an object with no references; this one is the group's. The returned
    // pointer carries none for the caller.
    item->AddRef();
    item->normal = normal;
    item->hot = hot;
    item->pressed_icon = pressed;
    item->text = cut_text(text);
    item->id = std::move(id);
    item->button = button;
    item->text_shown = text_shown;
    item->highlighted = highlighted;
    item->pressed = pressed_state;
    item->group = this;
    items.push_back(item);
    if (bar)
        bar->lay_out();
    return item;
}

HRESULT bar_group::add_object_item(IUnknown* object, item_id id, bool button, bool text_shown,
                                   bar_item** added) {
    if (added)
        *added = nullptr;
    CComObject<bar_item>* item = nullptr;
    if (HRESULT hr = CComObject<bar_item>::CreateInstance(&item); FAILED(hr))
        return hr;
    // Keeps the new item alive while foreign code is called, and destroys it on the early return
    // below.
    krx::com::com_ptr<IUnknown> held(item->GetUnknown());
    // Set ahead of the queries because read_icon asks the group's bar for the icon size.
    item->group = this;
    HRESULT hr = QueryInstanceUI(object, ui::IID_IInformation, item->information.put_void());
    if (SUCCEEDED(hr))
        hr = item->read_name();
    if (SUCCEEDED(hr))
        hr = item->read_icon();
    if (FAILED(hr)) {
        item->group = nullptr;
        item->information.reset();
        return hr;
    }
    item->id = std::move(id);
    item->button = button;
    item->text_shown = text_shown;
    // Subscribes only once name and icon are read, so a failure above leaves nothing to undo.
    AdviseUI(item->information.get(), item->GetUnknown(), ui::IID_IInformationEvents, &item->cookie);
    items.push_back(item);
    // The group's own reference; held drops its one at the end.
    item->AddRef();
    if (bar)
        bar->lay_out();
    if (added)
        *added = item;
    return S_OK;
}

bar_item* bar_group::find_item(const item_id& id) const {
    for (bar_item* item : items)
        if (item->id == id)
            return item;
    return nullptr;
}

void bar_group::clear() {
    // The list is emptied first, so anything that looks at the group during the calls below finds
    // no half-released items.
    std::vector<bar_item*> gone = std::exchange(items, {});
    for (bar_item* item : gone) {
        // Done here and not left to FinalRelease, as others may still hold the item and it would
        // go on receiving events.
        item->detach();
        item->group = nullptr;
        if (bar)
            bar->forget(item);
        item->Release();
    }
    if (bar)
        bar->lay_out();
}

// ---- The bar ----

item_bar::item_bar(QWidget* parent, bar_events* sink, int icon_size, const QString& name)
    : QWidget(parent), m_sink(sink), m_icon_size(icon_size) {
    setObjectName(name);
    // Its items as accessible children: buttons and status panels named by their texts.
    krx::qt::tell_drawn_items(this, QAccessible::ToolBar, [this] {
        // Asked for at need, so the list follows the current layout. Items left out for lack of
        // room are not listed.
        std::vector<krx::qt::drawn_item> items;
        for (bar_group* group : groups())
            for (bar_item* item : group->items)
                if (!item->shown.isEmpty())
                    items.push_back({qs(item->text), item->shown,
                                     item->button ? QAccessible::Button : QAccessible::StaticText});
        return items;
    });
    // Without tracking, moves arrive only while a button is down and no item would light up under
    // the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QFont small = font();
    small.setPointSize(9);
    setFont(small);
}

item_bar::~item_bar() {
    // With bar null, clear neither lays out nor calls forget on a widget that is being destroyed.
    for (bar_group* group : m_groups)
        group->bar = nullptr;
    m_hot = nullptr;
    for (bar_group* group : std::exchange(m_groups, {})) {
        group->clear();
        delete group;
    }
}

bar_group* item_bar::add_group(bar_group* before) {
    auto* group = new bar_group;
    group->bar = this;
    auto at = std::find(m_groups.begin(), m_groups.end(), before);
    // A null or unknown before gives the end of the list, so the group is appended. The bar keeps
    // ownership of the returned group.
    m_groups.insert(at, group);
    return group;
}

void item_bar::forget(bar_item* item) {
    if (m_hot == item)
        m_hot = nullptr;
}

// Sets the item's size at the origin; lay_out moves it into place. With a 16-pixel icon and a
// 40-pixel caption the content is 16 + 2 + 40 + 2 = 60 wide, and a button's margins of 4 make the
// outer rectangle 68.
void item_bar::measure(bar_item& item) const {
    const QFontMetrics metrics(font());
    const bool icon = !item.normal.isNull();
    const QString text = qs(item.text);
    const bool shows_text = item.text_shown && !text.isEmpty();
    int width = icon ? m_icon_size : 0;
    if (icon && !text.isEmpty())
        width += 2;
    if (shows_text)
        width += metrics.horizontalAdvance(text) + 2;
    int height = std::max(icon ? m_icon_size : 0, shows_text ? metrics.height() : 0);
    item.content = QRect(0, 0, width, height);
    const int margin = item.button ? 4 : 2;
    item.outer = item.content.adjusted(-margin, -margin, margin, margin);
}

// Works in two passes: the first places all items at full width from left to right, the second
// shortens or hides those without room. In a bar 400 wide the client area runs from 5 to 394, so a
// lone 24-pixel button covers 6 to 29 and the next group's items start at 32.
void item_bar::lay_out() {
    const QRect client = rect().adjusted(5, 1, -5, -1);
    int left = client.left();
    for (bar_group* group : m_groups) {
        group->rect = QRect(QPoint(left, client.top()), QPoint(client.right(), client.bottom()));
        if (group->items.empty()) {
            group->rect.setWidth(0);
            continue;
        }
        int x = left + 1;
        const int y = client.top() + 1;
        for (bar_item* item : group->items) {
            measure(*item);
            const QPoint shift = QPoint(x, y) - item->outer.topLeft();
            item->outer.translate(shift);
            item->content.translate(shift);
            x = item->outer.right() + 1;
        }
        int end = x + 1;
        if (group->right_aligned) {
            // Moves the group so that its end meets the client area's end: with client.right() at
            // 394 and end at 31, every item moves by 364.
            const int by = client.right() + 1 - end;
            for (bar_item* item : group->items) {
                item->outer.translate(by, 0);
                item->content.translate(by, 0);
            }
            end += by;
        }
        group->rect.setRight(end - 1);
        left = end;
    }
    // From the end back: each item shows up to the bar's end or the first right-aligned group after it.
    int limit = client.right() + 1;
    // Going backwards, the limit is already lowered by the right-aligned groups that follow. If
    // such a group starts at 300, the limit becomes 299 and earlier items may reach 298 at most.
    for (auto group = m_groups.rbegin(); group != m_groups.rend(); ++group) {
        for (bar_item* item : (*group)->items) {
            item->shown = item->outer;
            item->caption_cut = false;
            if (item->outer.right() < limit)
                continue;
            // No caption is drawn in part: an item without room for its caption shows its icon alone,
            // one without room for that is left out.
            item->caption_cut = true;
            const int margin = item->content.left() - item->outer.left();
            // The right edge the item would have with its icon alone. For content starting at 10,
            // a 16-pixel icon and a margin of 4 that is 29. Later items of the group lie beyond
            // the limit altogether, so at most one item per group is cut to its icon.
            const int icon_end = item->content.left() + m_icon_size + margin - 1;
            if (item->normal.isNull() || icon_end >= limit)
                item->shown = QRect();
            else
                item->shown.setRight(icon_end);
        }
        if ((*group)->right_aligned && !(*group)->items.empty())
            limit = std::min(limit, (*group)->items.front()->outer.left() - 1);
    }
    update();
}

bar_item* item_bar::item_at(const QPoint& point) const {
    // Tests shown, not outer, so hidden items and cut-off captions cannot be hit.
    for (bar_group* group : m_groups)
        for (bar_item* item : group->items)
            if (item->shown.contains(point))
                return item;
    return nullptr;
}

void item_bar::draw(QPainter& painter, const bar_item& item) const {
    if (item.icon_only()) {
        // The hot and pressed icons are used only while the item is highlighted, so dragging off a
        // pressed item brings back hot.
        const QIcon& icon = item.highlighted ? (item.pressed ? item.pressed_icon : item.hot) : item.normal;
        const QIcon::Mode mode = item.highlighted ? QIcon::Active : QIcon::Normal;
        icon.paint(&painter, QRect(item.content.topLeft(), QSize(m_icon_size, m_icon_size)), Qt::AlignCenter,
                   mode);
        return;
    }
    if (item.button) {
        QStyleOptionToolButton option;
        option.initFrom(this);
        option.rect = item.shown;
        option.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
        if (item.highlighted)
            option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (item.highlighted && item.pressed)
            option.state |= QStyle::State_Sunken | QStyle::State_On;
        if (item.highlighted)
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    } else {
        QStyleOptionFrame option;
        option.initFrom(this);
        option.rect = item.shown;
        option.lineWidth = 1;
        option.state = QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
    }
    int x = item.content.left();
    if (!item.normal.isNull()) {
        item.normal.paint(&painter, QRect(QPoint(x, item.content.top()), QSize(m_icon_size, m_icon_size)));
        x += m_icon_size + 2;
    }
    // x now stands after the icon and its gap, the same 2 pixels that measure counted.
    if (item.text_shown && !item.text.empty() && !item.caption_cut) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(QRect(x, item.content.top(), item.content.right() - x + 1, item.content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qs(item.text));
    }
}

void item_bar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionToolBar option;
    option.initFrom(this);
    option.rect = rect();
    option.state |= QStyle::State_Horizontal;
    painter.fillRect(rect(), palette().color(QPalette::Button));
    style()->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
    painter.setFont(font());
    for (bar_group* group : m_groups)
        for (bar_item* item : group->items)
            if (!item->shown.isEmpty()) {
                painter.setClipRect(item->shown);
                draw(painter, *item);
            }
}

void item_bar::resizeEvent(QResizeEvent*) {
    lay_out();
}

void item_bar::mousePressEvent(QMouseEvent* event) {
    // A second button pressed while the first is held changes nothing.
    if (m_capturing)
        return;
    m_capturing = true;
    bar_item* under = item_at(event->position().toPoint());
    if (m_hot && m_hot != under && m_hot->button)
        m_hot->highlighted = false;
    // May be null: a press on empty space still captures, so no item lights up until the release.
    m_hot = under;
    if (m_hot && m_hot->button) {
        m_hot->highlighted = true;
        m_hot->pressed = true;
    }
    update();
}

void item_bar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (m_capturing) {
        if (m_hot && m_hot->button) {
            // While captured, the pressed item stays m_hot wherever the pointer goes; only its
            // pressed look follows the pointer.
            const bool over = m_hot->shown.contains(point);
            if (over != m_hot->pressed) {
                m_hot->pressed = over;
                update();
            }
        }
        return;
    }
    bar_item* under = item_at(point);
    if (under == m_hot)
        return;
    if (m_hot && m_hot->button)
        m_hot->highlighted = false;
    m_hot = under;
    if (m_hot && m_hot->button)
        m_hot->highlighted = true;
    update();
}

void item_bar::leaveEvent(QEvent*) {
    // The pressed item has to stay m_hot outside the bar too, because the release reports it.
    if (m_capturing)
        return;
    if (m_hot && m_hot->button)
        m_hot->highlighted = false;
    m_hot = nullptr;
    update();
}

void item_bar::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_capturing)
        return;
    m_capturing = false;
    bar_item* item = m_hot;
    // m_hot is also null here if the item was removed while the button was held.
    if (!item || !item->button)
        return;
    const QPoint point = event->position().toPoint();
    item->highlighted = item->shown.contains(point);
    item->pressed = false;
    // With no hot item, the next move finds what is under the pointer afresh.
    if (!item->highlighted)
        m_hot = nullptr;
    update();
    // Reported also when released outside the item. The click may remove the item: keep it meanwhile.
    krx::com::com_ptr<IUnknown> keep(item->GetUnknown());
    // Copied, since detach resets the item's id and the handler may cause that while it still uses
    // its argument.
    const item_id id = item->id;
    const QRect at(mapToGlobal(item->outer.topLeft()), item->outer.size());
    // A group's owner takes the clicks on its items; the bar's sink gets those of groups without
    // one.
    bar_events* to = item->group && item->group->owner ? item->group->owner : m_sink;
    if (to)
        to->on_item_click((event->buttons() & Qt::RightButton) != 0, at, id);
}

} // namespace tarnview
