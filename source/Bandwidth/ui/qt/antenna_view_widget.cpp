/*
 * Draws the tree held by an rf_tree::model into a scrolling viewport and turns mouse and drag
 * input into calls on the model and on an antenna_view_events object. The model keeps the rows,
 * their boxes and their selected, expanded and drop-target marks in content coordinates; painting
 * subtracts the scroll offsets and hit testing adds them back. When rows or folding change,
 * rows_changed must run so that the scroll ranges follow the model's extent.
 * make_antenna_view_window creates the widget, binds it to the requested handle and returns an
 * object that drives it and deletes it.
 */
#include "antenna_view_widget.h"

#include <krx-ctrls/qt/view_drag.h>
#include <krx/qt/drawn_items.h>
#include <krx/qt/window.h>
#include <krx/ui/resources.h>
#include <krx/platform/this_module.h>
#include <win/winuser.h>

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <vector>

namespace bandwidth_console::qt {

namespace {

// The length is passed along, so a text is not cut at an embedded zero.
QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Converts by way of PNG bytes. A null icon or a failed conversion leaves the pixmap null, which
// the drawing code tests with isNull to paint a plain mark instead. The icon handle is only read,
// never destroyed here.
QPixmap pixmap_of(HICON icon) {
    QPixmap pixmap;
    krx::ui::icon_image image{};
    if (icon && krx::ui::icon_of(icon, image))
        pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG");
    return pixmap;
}

// The plug-in's icon by id at 16 by 16; empty when the module has none.
QPixmap own_icon(int id) {
    // LR_SHARED leaves the handle with the system, so it must not be passed to DestroyIcon.
    HANDLE icon =
        LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED);
    return pixmap_of(static_cast<HICON>(icon));
}

// The resource ids of the antenna (406), the converters (409, 410) and the expanders (407, 408).
constexpr int antenna_icon = 406;
constexpr int collapsed_icon = 407;
constexpr int expanded_icon = 408;
constexpr int up_converter_icon = 409;
constexpr int down_converter_icon = 410;

// A box's right and bottom are exclusive, while QRect takes a width and a height: left 20 and
// right 36 give a width of 16, and the QRect's own right() is then 35.
QRect rect_of(const rf_tree::box& b) {
    return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

// Keeps references to the model and the events object, so both must outlive the widget.
class rf_tree_widget final : public QAbstractScrollArea {
public:
    rf_tree_widget(rf_tree::model& tree, antenna_view_events& events, QWidget* parent)
        : QAbstractScrollArea(parent), m_tree(tree), m_events(events) {
        setObjectName(QStringLiteral("rf_tree"));
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
        viewport()->setAcceptDrops(true);
        // Rows are painted, not child widgets, so accessibility learns of them through this
        // callback, which reads the model anew when it is called.
        krx::qt::tell_drawn_items(this, QAccessible::Tree, [this] { return shown_rows(); });
        // The metrics are captured by value, so the model may call the measure after the
        // constructor has returned without reaching into the widget.
        const QFontMetrics metrics(font());
        m_tree.set_measure(
            [metrics](const std::u16string& text) { return metrics.horizontalAdvance(qs(text)); });
        rows_changed();
    }

    // Each range is the part of the extent that does not fit: 500 pixels of rows in a viewport of
    // 300 give 0 to 200, and rows that fit give 0 to 0. The single step is a hundredth of the
    // extent, 5 here, and at least 1 so that a small tree still scrolls.
    void rows_changed() {
        horizontalScrollBar()->setRange(0, std::max(0, m_tree.extent_width() - viewport()->width()));
        verticalScrollBar()->setRange(0, std::max(0, m_tree.extent_height() - viewport()->height()));
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
        horizontalScrollBar()->setSingleStep(std::max(1, m_tree.extent_width() / 100));
        verticalScrollBar()->setSingleStep(std::max(1, m_tree.extent_height() / 100));
        viewport()->update();
    }

protected:
    // A new viewport size changes how much of the tree fits, and with it both ranges and page
    // steps.
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        rows_changed();
    }
    // No pixels are shifted; the whole viewport is painted again at the offsets that paintEvent
    // reads from the scroll bars.
    void scrollContentsBy(int, int) override { viewport()->update(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        // Rows are then drawn at their content coordinates: scrolled down by 40, a row at y 60
        // appears at 20.
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        if (const rf_tree::item* root = m_tree.root())
            draw(p, *root);
    }

    // Folding changes the extent and needs rows_changed, while selecting only needs a repaint. A
    // press beside the expander, icon and label leaves the selection as it was.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const rf_tree::hit h = hit_at(e->position().toPoint());
        if (!h.row)
            return;
        if (h.where == rf_tree::part::expander) {
            m_tree.toggle(*h.row);
            rows_changed();
        } else if (h.where == rf_tree::part::icon || h.where == rf_tree::part::label) {
            m_tree.select(h.row);
            viewport()->update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::RightButton)
            return;
        const rf_tree::hit h = hit_at(e->position().toPoint());
        if (!h.row || (h.where != rf_tree::part::icon && h.where != rf_tree::part::label))
            return;
        m_tree.select(h.row);
        // repaint draws at once where update would wait for the event loop, so the row is
        // highlighted before row_menu is called.
        viewport()->repaint();
        const QPoint at = e->globalPosition().toPoint();
        m_events.row_menu(*h.row, POINT{at.x(), at.y()});
    }

    // A drag is followed only when it carries an object; every row under the cursor is marked, and the
    // effect is the row's own (link on a converter of the modem's kind, else none).
    void dragEnterEvent(QDragEnterEvent* e) override {
        // Clears what an earlier drag may have left, so that the first hover below works out its
        // effect afresh.
        end_drag();
        m_dragged = m_events.dragged(krx_ctrls::qt::formats_of(e->mimeData()));
        if (!m_dragged) {
            e->ignore();
            return;
        }
        // Accepted whatever the row answers, so that the moves come; the action tells the effect.
        e->setDropAction(hover(e->position().toPoint()) == rf_tree::drop_link ? Qt::LinkAction
                                                                              : Qt::IgnoreAction);
        e->accept();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        answer(e, m_dragged ? hover(e->position().toPoint()) : rf_tree::drop_none);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { end_drag(); }
    void dropEvent(QDropEvent* e) override {
        // The object is asked for again if no drag is being followed when the drop arrives.
        if (!m_dragged)
            m_dragged = m_events.dragged(krx_ctrls::qt::formats_of(e->mimeData()));
        rf_tree::item* row = nullptr;
        DWORD effect = rf_tree::drop_none;
        if (m_dragged) {
            effect = hover(e->position().toPoint());
            row = candidate_at(e->position().toPoint());
        }
        // end_drag releases m_dragged and resets m_effect, so the object, the row and the effect
        // are all taken before it runs. The event is answered before the drop itself is carried
        // out.
        const com_ptr<IUnknown> dropped = m_dragged;
        end_drag();
        answer(e, effect);
        if (row && effect != rf_tree::drop_none)
            m_events.drop(*row, dropped.get());
    }

private:
    // The rows shown (those under collapsed rows aside), each its label and its row's rectangle here.
    std::vector<krx::qt::drawn_item> shown_rows() const {
        std::vector<krx::qt::drawn_item> out;
        // Items are placed relative to the widget, not the viewport: with the viewport at y 1 and
        // scrolled down by 40, a row at y 60 is told at 21.
        const QPoint origin = viewport()->geometry().topLeft() -
                              QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        // A std::function, since a lambda has no name by which to call itself. Parents come before
        // their children, in the order they are drawn.
        std::function<void(const rf_tree::item&)> add = [&](const rf_tree::item& it) {
            out.push_back({qs(it.label), rect_of(it.row).translated(origin)});
            if (it.expanded)
                for (const auto& child : it.children)
                    add(*child);
        };
        if (const rf_tree::item* root = m_tree.root())
            add(*root);
        return out;
    }

    // Takes the base class QDropEvent, so it serves moves and drops alike. Any effect other than
    // link refuses the drop at that point.
    static void answer(QDropEvent* e, DWORD effect) {
        if (effect == rf_tree::drop_link) {
            e->setDropAction(Qt::LinkAction);
            e->accept();
        } else {
            e->setDropAction(Qt::IgnoreAction);
            e->ignore();
        }
    }

    // The row whose icon or label is under the point.
    rf_tree::item* candidate_at(QPoint p) const {
        const rf_tree::hit h = hit_at(p);
        return h.row && (h.where == rf_tree::part::icon || h.where == rf_tree::part::label) ? h.row : nullptr;
    }
    // The effect is asked for again only when the identity under the cursor changes, so moves
    // within one row reuse m_effect. With no row the branch is always taken, which clears the mark
    // even if no candidate was set. The reference in m_candidate keeps that object alive, so its
    // address cannot be reused by another one and compare equal.
    DWORD hover(QPoint p) {
        rf_tree::item* row = candidate_at(p);
        IUnknown* identity = row ? row->identity.get() : nullptr;
        if (identity != m_candidate.get() || !row) {
            m_candidate = com_ptr<IUnknown>(identity);
            m_tree.mark_drop_target(row);
            m_effect = rf_tree::model::query_drop(row, m_dragged.get());
            viewport()->update();
        }
        return m_effect;
    }
    // May be called with no drag under way; it then only clears the mark and repaints.
    void end_drag() {
        m_dragged.reset();
        m_candidate.reset();
        m_effect = rf_tree::drop_none;
        m_tree.mark_drop_target(nullptr);
        viewport()->update();
    }

    // The reverse of the shift in paintEvent: viewport coordinates become the content coordinates
    // the model tests against.
    rf_tree::hit hit_at(QPoint p) const {
        return m_tree.hit_test(p.x() + horizontalScrollBar()->value(), p.y() + verticalScrollBar()->value());
    }

    // Draws one row and then, if it is expanded, its children in turn. A selected row and a drop
    // target look the same.
    void draw(QPainter& p, const rf_tree::item& it) {
        const QPalette& colours = palette();
        const QRect label = rect_of(it.label_box);
        if (it.selected || it.drop_target) {
            p.fillRect(label, colours.highlight());
            p.setPen(colours.highlightedText().color());
        } else {
            p.setPen(colours.text().color());
        }
        p.drawText(label.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   qs(it.label));
        draw_icon(p, it);
        if (it.expandable() && it.child_count > 0)
            draw_expander(p, it);
        // The pen may still hold the highlighted text colour, which would be wrong for the
        // columns, as they lie outside the filled label.
        p.setPen(colours.text().color());
        // Stops at the shorter of the two lists, so a column without a box is not drawn.
        for (std::size_t c = 0; c < it.columns.size() && c < it.column_boxes.size(); ++c)
            p.drawText(rect_of(it.column_boxes[c]), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       qs(it.columns[c]));
        if (it.expanded)
            for (const auto& child : it.children)
                draw(p, *child);
    }

    // The antenna's and the converters' icons are the plug-in's, a modem's its UI's; without one a plain
    // mark stands in.
    void draw_icon(QPainter& p, const rf_tree::item& it) {
        const QRect icon = rect_of(it.icon);
        QPixmap pixmap;
        QColor fill(0x80, 0x80, 0x80);
        switch (it.type) {
        case rf_tree::kind::antenna:
            pixmap = m_antenna;
            fill = QColor(0x40, 0x80, 0xC0);
            break;
        case rf_tree::kind::up_converter:
            pixmap = m_up;
            fill = QColor(0xC0, 0x60, 0x20);
            break;
        case rf_tree::kind::down_converter:
            pixmap = m_down;
            fill = QColor(0x20, 0x90, 0x40);
            break;
        default:
            // Converted at each paint, so a changed picture shows at the next repaint.
            pixmap = pixmap_of(it.picture);
            break;
        }
        if (!pixmap.isNull())
            p.drawPixmap(icon, pixmap);
        else
            p.fillRect(icon.adjusted(2, 2, -2, -2), fill);
    }
    void draw_expander(QPainter& p, const rf_tree::item& it) {
        const QPixmap& own = it.expanded ? m_expanded : m_collapsed;
        if (!own.isNull()) {
            p.drawPixmap(rect_of(it.expander), own);
            return;
        }
        // In a 16-pixel expander at 0 the box runs from 3 to 11 with its centre at 7, and the bar
        // from 5 to 9. The vertical stroke is added only to a collapsed row, making a plus; an
        // expanded one keeps the minus.
        const QRect box = rect_of(it.expander).adjusted(3, 3, -4, -4);
        p.setPen(palette().text().color());
        p.drawRect(box);
        const int cy = box.center().y();
        p.drawLine(box.left() + 2, cy, box.right() - 2, cy);
        if (!it.expanded)
            p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
    }

    rf_tree::model& m_tree;
    antenna_view_events& m_events;
    // The drag under way: its object, the identity of the row under the cursor and that row's effect.
    com_ptr<IUnknown> m_dragged;
    com_ptr<IUnknown> m_candidate;
    DWORD m_effect = rf_tree::drop_none;
    QPixmap m_antenna = own_icon(antenna_icon);
    QPixmap m_up = own_icon(up_converter_icon);
    QPixmap m_down = own_icon(down_converter_icon);
    QPixmap m_collapsed = own_icon(collapsed_icon);
    QPixmap m_expanded = own_icon(expanded_icon);
};

// The widget may be deleted first by its Qt parent. The QPointer is then null, so the destructor
// deletes nothing and rows_changed does nothing.
class qt_antenna_view_window final : public antenna_view_window {
public:
    explicit qt_antenna_view_window(rf_tree_widget* widget) : m_widget(widget) {}
    ~qt_antenna_view_window() override { delete m_widget.data(); }
    void rows_changed() override {
        if (m_widget)
            m_widget->rows_changed();
    }

private:
    QPointer<rf_tree_widget> m_widget;
};

} // namespace

// The model and events pointers are dereferenced unchecked, so the request must supply both.
std::unique_ptr<antenna_view_window> make_antenna_view_window(const antenna_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* widget = new rf_tree_widget(*request.model, *request.events, parent);
    krx::qt::bind_window(widget, request.handle);
    const RECT& r = request.rect;
    widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // An explicit hide keeps the widget hidden when its parent is shown, until it is shown itself.
    widget->hide();
    return std::make_unique<qt_antenna_view_window>(widget);
}

} // namespace bandwidth_console::qt
