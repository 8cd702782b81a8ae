/*
 * Shows the rows of a toolkit-free list_model as a Qt item view and turns mouse input into calls
 * on it. list_item_model observes the rows, announces their changes to Qt and passes sizes,
 * repaints and errors to callbacks that the widget installs. Selection, focus and geometry stay in
 * list_model, in content coordinates, so the widget adds the scroll offsets to mouse points and
 * subtracts them when painting. fill reads the shown rows within a time slice, and
 * read_behind_later reads the rest from the event loop. A press records an operation and what is
 * pending, which a move or the release then resolves.
 */
#include "list_view_widget.h"
#include <krx-ctrls/qt/view_drag.h>

#include <krx/ui/resources.h>

#include <krx-ctrls/drag_drop.h>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMimeData>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

namespace krx_ctrls::qt {

namespace {

QString qstring(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The right and bottom of a list_rect are exclusive, while QRect's are inclusive: left 10 and
// right 50 give a width of 40, whose QRect::right() is 49. Code below that mixes the two has to
// allow for this one pixel.
QRect qrect(const list_rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The colours of one kind of row: text, background, and per tile state (0, 1, 2) brush and pen.
struct colour_set {
    QColor text;
    QColor background;
    QColor brush[3];
    QColor pen[3];
};

// A selected row in a widget without focus keeps the normal text and tile colours and changes its
// background alone, so focus changes must repaint the rows.
colour_set colours_of(const QPalette& palette, bool selected, bool focused) {
    if (selected && focused)
        return {palette.color(QPalette::HighlightedText),
                palette.color(QPalette::Highlight),
                {QColor(96, 96, 96), QColor(0, 128, 0), QColor(128, 0, 0)},
                {QColor(64, 64, 64), QColor(0, 96, 0), QColor(96, 0, 0)}};
    return {palette.color(QPalette::Text),
            selected ? palette.color(QPalette::Midlight) : palette.color(QPalette::Base),
            {QColor(192, 192, 192), QColor(0, 255, 0), QColor(255, 0, 0)},
            {QColor(96, 96, 96), QColor(0, 128, 0), QColor(128, 0, 0)}};
}

const QColor grid_colour(224, 224, 224);

} // namespace

// This object hands itself over as the rows' observer, so their changes come back through
// rows_inserting and the other overrides below.
list_item_model::list_item_model(IUnknown* container, instance_ui_source& source, text_extent extent,
                                 int client_width)
    : m_rows(std::make_unique<list_model>(container, source, this, std::move(extent), client_width)) {}

// The table is flat: an index inside it has no rows or columns of its own, hence 0 under a valid
// parent.
int list_item_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows->rows().size());
}

// Answers the count last announced to Qt, not the current number of boundaries, which sync_columns
// may still have to announce.
int list_item_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

// The selected flag belongs to the whole row and is answered for any column. Column 0 has the
// name; the others map to cells, and a row with fewer cells than there are columns answers an
// empty value.
QVariant list_item_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows->rows().size())
        return {};
    const list_row& row = *m_rows->rows()[static_cast<std::size_t>(index.row())];
    if (role == selected_role)
        return row.selected;
    if (index.column() == 0)
        return role == Qt::DisplayRole ? QVariant(qstring(row.name)) : QVariant();
    // Column 0 is the name, so column 3 reads cells[2].
    const auto k = static_cast<std::size_t>(index.column() - 1);
    if (k >= row.cells.size())
        return {};
    const list_cell& cell = row.cells[k];
    switch (role) {
    case Qt::DisplayRole:
        return qstring(cell.text);
    case caption_role:
        return qstring(*cell.caption);
    case tile_role:
        return cell.tile;
    default:
        return {};
    }
}

Qt::ItemFlags list_item_model::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList list_item_model::mimeTypes() const {
    return drag_mime_types();
}

// Carries one object: the first index whose row has one decides, even when its data turns out
// null. The caller owns the result.
QMimeData* list_item_model::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows->rows().size())
            continue;
        IUnknown* object = m_rows->rows()[static_cast<std::size_t>(index.row())]->object.get();
        if (!object)
            continue;
        return object_drag_data::of(object);
    }
    return nullptr;
}

Qt::DropActions list_item_model::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// Columns are added but not taken away here. With 2 columns known and 4 boundaries, columns 2 to 3
// are announced; m_columns changes between the begin and end calls, as Qt requires of a model's
// counts.
void list_item_model::sync_columns() {
    const int wanted = static_cast<int>(m_rows->boundaries().size());
    if (wanted > m_columns) {
        beginInsertColumns({}, m_columns, wanted - 1);
        m_columns = wanted;
        endInsertColumns();
    }
}

void list_item_model::rows_inserting(std::size_t index) {
    beginInsertRows({}, static_cast<int>(index), static_cast<int>(index));
}

void list_item_model::rows_inserted(std::size_t) {
    // The row insertion must end before sync_columns may begin a column insertion, since Qt's
    // begin and end pairs do not nest.
    endInsertRows();
    sync_columns();
}

void list_item_model::rows_appending(std::size_t first, std::size_t count) {
    // Qt takes the last row inclusively: first 10 and count 5 announce rows 10 to 14. The count
    // must be at least 1.
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + count - 1));
}

void list_item_model::rows_appended(std::size_t, std::size_t) {
    endInsertRows();
    sync_columns();
}

void list_item_model::rows_removing(std::size_t index) {
    beginRemoveRows({}, static_cast<int>(index), static_cast<int>(index));
}

void list_item_model::rows_removed(std::size_t) {
    endRemoveRows();
}

void list_item_model::row_changed(std::size_t index) {
    // New columns are announced first, so that the changed range below reaches the last of them.
    sync_columns();
    const int row = static_cast<int>(index);
    emit dataChanged(this->index(row, 0), this->index(row, m_columns - 1));
}

void list_item_model::repaint() {
    sync_columns();
    if (on_repaint)
        on_repaint();
}

void list_item_model::set_scroll_size(int width, int height) {
    sync_columns();
    if (on_scroll_size)
        on_scroll_size(width, height);
}

// Without a handler of its own this falls back to on_scroll_size, whose handler in
// list_view_widget also scrolls back to the start.
void list_item_model::keep_scroll_size(int width, int height) {
    sync_columns();
    if (on_keep_scroll_size)
        on_keep_scroll_size(width, height);
    else if (on_scroll_size)
        on_scroll_size(width, height);
}

void list_item_model::content_size(int width, int height) {
    if (on_content_size)
        on_content_size(width, height);
}

void list_item_model::show_error(const std::u16string& caption, const std::u16string& text) {
    // The error is kept even when no handler is set to show it.
    errors.emplace_back(caption, text);
    if (on_error)
        on_error(caption, text);
}

list_view_widget::list_view_widget(IUnknown* container, instance_ui_source& source, QWidget* parent)
    : QAbstractItemView(parent) {
    // Qt's own selection is turned off because list_model keeps the selected and focused rows.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // The widget starts its drags itself (mouseMoveEvent); the flag tells that its rows can be dragged.
    setDragEnabled(true);
    // Moves without a button held must arrive too, since mouseMoveEvent changes the cursor over a
    // column boundary.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so paintEvent has to cover every pixel
    // itself, including the space right of and below the rows.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    const QFontMetrics metrics(font());
    m_items = std::make_unique<list_item_model>(
        container, source,
        // The rows repeat their captions and many texts: their widths are kept, a few hundred at most.
        [metrics, widths = std::unordered_map<std::u16string, int>()](std::u16string_view text) mutable {
            if (text.empty())
                return 0;
            // The map needs a key that owns its text, as the view passed in may not outlive the
            // call.
            std::u16string key(text);
            if (const auto it = widths.find(key); it != widths.end())
                return it->second;
            const int width = metrics.horizontalAdvance(
                QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
            // At 256 texts the whole cache is dropped rather than single entries, which bounds its
            // memory at the cost of measuring again.
            if (widths.size() >= 256)
                widths.clear();
            widths.emplace(std::move(key), width);
            return width;
        },
        viewport()->width());
    m_items->on_scroll_size = [this](int width, int height) { set_scroll_size(width, height); };
    // Takes the new size without moving the scroll position, except where the smaller range forces
    // the scroll bars to clamp it.
    m_items->on_keep_scroll_size = [this](int width, int height) {
        m_scroll_width = width;
        m_scroll_height = height;
        update_ranges();
    };
    m_items->on_repaint = [this] { viewport()->update(); };
    // The rows know nothing of scroll bars, so the visible ones are added: content 400 wide beside
    // a vertical bar of 16 asks for 416.
    m_items->on_content_size = [this](int width, int height) {
        if (m_handlers.content_size)
            m_handlers.content_size(
                width + (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0),
                height + (horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0));
    };
    // setModel takes no ownership; m_items keeps the model, and the destructor has to detach it
    // before it goes.
    setModel(m_items.get());
}

list_view_widget::~list_view_widget() {
    // The model goes first: its rows unadvise while the widget still exists. An unadvise may wait in a
    // call whose loop paints, so the widget is hidden and without its model then (and tells its view of
    // nothing more): no paint reads the rows that are going.
    m_handlers = {};
    // Stops read_behind_later from queueing another slice and makes a queued one return at once.
    m_closing = true;
    hide();
    setModel(nullptr);
    if (m_items && m_items->rows().reading()) {
        // A read of the rows waits in a call further up the stack (this window went in a call it served):
        // the rows go once that read is back, telling nobody.
        list_item_model* items = m_items.release();
        // From here the callback given to release_after_reading owns the model. The handlers
        // cleared below capture this widget, which is gone by the time the waiting read returns.
        items->on_error = nullptr;
        items->on_scroll_size = nullptr;
        items->on_keep_scroll_size = nullptr;
        items->on_repaint = nullptr;
        items->on_content_size = nullptr;
        items->rows().release_after_reading([items] { delete items; });
        return;
    }
    m_items.reset();
}

// Reads the rows in view first, for at most about m_slice_ms as the callback tells, and leaves the
// others to the event loop. A failure is returned and queues nothing.
HRESULT list_view_widget::fill() {
    // The extra row covers one cut off at the bottom: were the pitch 40, a viewport 100 high would
    // ask for 3 rows. At least one row is asked for, whatever the height.
    const int shown = std::max(1, viewport()->height() / list_model::row_pitch + 1);
    QElapsedTimer clock;
    clock.start();
    const HRESULT hr = m_items->rows().fill_shown(0, static_cast<std::size_t>(shown),
                                                  [&] { return clock.elapsed() < m_slice_ms; });
    if (SUCCEEDED(hr))
        read_behind_later();
    return hr;
}

// The division rounds down, so a row partly scrolled off the top still counts as shown.
std::size_t list_view_widget::first_shown_row() const {
    return static_cast<std::size_t>(std::max(0, verticalOffset() / list_model::row_pitch));
}

// A slice of the unread rows from the event loop, the first shown first; again while rows are unread.
void list_view_widget::read_behind_later() {
    // At most one slice is queued at a time, and none once the widget is closing or all rows are
    // read.
    if (m_behind_queued || m_closing || !m_items || !m_items->rows().unread())
        return;
    m_behind_queued = true;
    // With this as the timer's context, Qt drops the call if the widget is destroyed first. The
    // zero delay lets events be handled between slices.
    QTimer::singleShot(0, this, [this] {
        list_view_widget* widget = this;
        // Cleared before reading, or the call at the end could not queue the next slice.
        widget->m_behind_queued = false;
        if (widget->m_closing || !widget->m_items)
            return;
        // The window may go in a call the read serves; its rows then stop reading and go themselves.
        const QPointer<list_view_widget> alive(widget);
        QElapsedTimer clock;
        clock.start();
        // Copied to a local because the callback may still be asked after the widget has gone
        // during the read, when m_slice_ms can no longer be read.
        const int slice = widget->m_slice_ms;
        widget->m_items->rows().read_behind(widget->first_shown_row(),
                                            [&clock, slice] { return clock.elapsed() < slice; });
        if (alive)
            widget->read_behind_later();
    });
}

QPoint list_view_widget::content_point(const QPoint& viewport_point) const {
    return viewport_point + QPoint(horizontalOffset(), verticalOffset());
}

// Unlike the keep handler set in the constructor, this returns to the top left corner. The ranges
// are set before the values.
void list_view_widget::set_scroll_size(int width, int height) {
    m_scroll_width = width;
    m_scroll_height = height;
    update_ranges();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// The range is the part of the content that does not fit: content 500 wide in a viewport of 300
// scrolls from 0 to 200, and content that fits gives 0. It depends on the viewport's size, so
// resizeEvent calls it again.
void list_view_widget::update_ranges() {
    const QSize visible = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_scroll_width - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setRange(0, std::max(0, m_scroll_height - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
    verticalScrollBar()->setSingleStep(list_model::row_pitch);
}

// Answers viewport coordinates, as Qt expects, and an empty rectangle for a row or cell that does
// not exist.
QRect list_view_widget::visualRect(const QModelIndex& index) const {
    const auto& rows = m_items->rows().rows();
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows.size())
        return {};
    const list_row& row = *rows[static_cast<std::size_t>(index.row())];
    QRect r = qrect(row.rect);
    if (index.column() == 0) {
        // The first boundary is where column 1 begins; setRight is inclusive, hence one less.
        r.setRight(m_items->rows().boundaries().front() - 1);
    } else {
        const auto k = static_cast<std::size_t>(index.column() - 1);
        if (k >= row.cells.size())
            return {};
        r = qrect(row.cells[k].rect);
    }
    return r.translated(-horizontalOffset(), -verticalOffset());
}

// Qt's requests to bring an index into view are ignored, so a change of the current index does not
// scroll the list.
void list_view_widget::scrollTo(const QModelIndex&, ScrollHint) {}

// The column is the number of boundaries at or left of the point. With boundaries 100, 200 and 300
// and three columns, x 99 is column 0, x 100 is column 1, and x 350 counts 3 and is held to column
// 2.
QModelIndex list_view_widget::indexAt(const QPoint& point) const {
    const QPoint at = content_point(point);
    const int row = m_items->rows().row_at(at.x(), at.y());
    if (row == list_model::no_row)
        return {};
    const auto& boundaries = m_items->rows().boundaries();
    int column = 0;
    while (static_cast<std::size_t>(column) < boundaries.size() && at.x() >= boundaries[column])
        ++column;
    return m_items->index(row, std::min(column, m_items->columnCount() - 1));
}

// Cursor keys leave Qt's current index where it is.
QModelIndex list_view_widget::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    return currentIndex();
}

int list_view_widget::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int list_view_widget::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool list_view_widget::isIndexHidden(const QModelIndex&) const {
    return false;
}

void list_view_widget::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion list_view_widget::visualRegionForSelection(const QItemSelection&) const {
    return {};
}

const QPixmap* list_view_widget::pixmap_of(HICON icon) {
    if (!icon)
        return nullptr;
    if (auto found = m_pixmaps.find(icon); found != m_pixmaps.end())
        return found->second.isNull() ? nullptr : &found->second;
    QPixmap pixmap;
    krx::ui::icon_image image{};
    if (krx::ui::icon_of(icon, image))
        pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG");
    // A failed load is kept as a null pixmap too, so an icon without a usable image is not looked
    // up again at each paint.
    auto& kept = m_pixmaps[icon] = pixmap;
    return kept.isNull() ? nullptr : &kept;
}

// Paints in content coordinates; paintEvent has already translated the painter. The background
// goes first because everything else lies on it.
void list_view_widget::paint_row(QPainter& painter, std::size_t index) {
    const list_row& row = *m_items->rows().rows()[index];
    const colour_set set = colours_of(palette(), row.selected, hasFocus());
    const QRect r = qrect(row.rect);
    painter.fillRect(r, set.background);
    int name_left = r.left();
    if (const QPixmap* icon = pixmap_of(row.icon)) {
        painter.drawPixmap(QRect(r.left() + 1, r.top() + 1, list_model::icon_size, list_model::icon_size),
                           *icon);
        name_left = r.left() + list_model::icon_size + list_model::margin;
    }
    painter.setPen(set.text);
    painter.drawText(QRect(name_left, r.top(), r.right() - name_left, r.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qstring(row.name));
    for (const list_cell& cell : row.cells) {
        const QRect c = qrect(cell.rect);
        // The tile's state indexes the brush and pen, so tile_none must not reach these lines.
        if (cell.tile != tile_none) {
            painter.setBrush(set.brush[cell.tile]);
            painter.setPen(set.pen[cell.tile]);
            painter.drawRoundedRect(c, 8, 8);
        }
        painter.setPen(set.text);
        // The model sized the cell as its longer text and a margin: 8 on each side of a tile, 4 without.
        const int inset = cell.tile != tile_none ? 8 : 4;
        const QRect text_area = c.adjusted(inset, 0, -inset, 0);
        // Caption above, text below. An odd height gives its spare pixel to the text: 33 splits
        // into 16 and 17.
        const int half = text_area.height() / 2;
        painter.drawText(QRect(text_area.left(), text_area.top(), text_area.width(), half),
                         Qt::AlignCenter | Qt::TextSingleLine, qstring(*cell.caption));
        painter.drawText(
            QRect(text_area.left(), text_area.top() + half, text_area.width(), text_area.height() - half),
            Qt::AlignCenter | Qt::TextSingleLine, qstring(cell.text));
    }
    painter.setBrush(Qt::NoBrush);
}

void list_view_widget::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QColor window = palette().color(QPalette::Base);
    const auto& rows = m_items->rows().rows();
    if (rows.empty()) {
        // Filled before the painter is translated, so the viewport's own rectangle is right here.
        painter.fillRect(viewport()->rect(), window);
        return;
    }
    painter.translate(-horizontalOffset(), -verticalOffset());
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Only the rows the viewport shows: a large list paints as fast as a small one.
    const std::size_t first = first_shown_row();
    // One past the last row shown. Were the pitch 40, an offset of 90 and a height of 100 would
    // give 190 / 40 + 1 = 5, so rows 2 to 4 are painted.
    const std::size_t last = std::min(
        rows.size(),
        static_cast<std::size_t>((verticalOffset() + viewport()->height()) / list_model::row_pitch + 1));
    for (std::size_t i = first; i < last; ++i)
        paint_row(painter, i);
    painter.setPen(grid_colour);
    const int bottom = list_model::row_pitch * static_cast<int>(rows.size());
    // The grid is drawn after all the row backgrounds, so that none of them covers a line; each
    // lies just below the pixels its row filled.
    for (std::size_t i = first; i < last; ++i)
        painter.drawLine(rows[i]->rect.left, rows[i]->rect.bottom, rows[i]->rect.right, rows[i]->rect.bottom);
    for (int boundary : m_items->rows().boundaries())
        painter.drawLine(boundary, 0, boundary, bottom);
    // The viewport's far edges in content coordinates, for filling what the rows leave uncovered.
    const int far_right = horizontalOffset() + viewport()->width();
    const int far_bottom = verticalOffset() + viewport()->height();
    painter.fillRect(QRect(QPoint(0, bottom), QPoint(far_right, std::max(bottom, far_bottom))), window);
    // One past the rows' right edge, where the horizontal grid lines end, so the fill does not
    // erase their last pixel.
    const int right = rows.front()->rect.right + 1;
    painter.fillRect(QRect(QPoint(right, 0), QPoint(std::max(right, far_right), bottom - 1)), window);
    if (const int focused = m_items->rows().focused(); focused != list_model::no_row && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = qrect(rows[static_cast<std::size_t>(focused)]->rect);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

// The pointer is borrowed from the row; a caller that keeps it beyond the row's life must add its
// own reference.
IUnknown* list_view_widget::focused_object() const {
    const int focused = m_items->rows().focused();
    return focused == list_model::no_row
               ? nullptr
               : m_items->rows().rows()[static_cast<std::size_t>(focused)]->object.get();
}

// One operation runs at a time: a second button pressed while the first is held takes the focus
// but starts nothing. The press is kept in content coordinates, with its time for
// mouseDoubleClickEvent.
void list_view_widget::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton)
        return;
    setFocus(Qt::MouseFocusReason);
    if (m_operation != operation::none)
        return;
    const QPoint at = content_point(event->position().toPoint());
    m_pressed = at;
    m_pressed_time = event->timestamp();
    m_operation = left ? operation::left : operation::right;
    m_pending = pending::none;
    list_model& rows = m_items->rows();
    if (left) {
        // A boundary under the pointer wins over the row there, for the left button alone, and the
        // selection stays as it is.
        if (const int boundary = rows.boundary_at(at.x()); boundary >= 0) {
            m_dragged = boundary;
            m_pending = pending::boundary_drag;
            return;
        }
    }
    // A press beside the rows passes no_row on. Whether a click is pending depends on the focused
    // row the model has afterwards.
    rows.press(rows.row_at(at.x(), at.y()), (event->modifiers() & Qt::ControlModifier) != 0);
    if (rows.focused() != list_model::no_row)
        m_pending = pending::row_click;
}

void list_view_widget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = content_point(event->position().toPoint());
    list_model& rows = m_items->rows();
    if (m_operation == operation::none) {
        viewport()->setCursor(rows.boundary_at(at.x()) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    if (m_pending == pending::boundary_drag) {
        rows.drag_boundary(m_dragged, at.x());
        return;
    }
    // The pointer must move more than 4 pixels on either axis: pressed at x 100, it is still a
    // click at 104 and a drag at 105. The right button starts no drag.
    if (m_operation == operation::left && m_pending == pending::row_click &&
        (std::abs(at.x() - m_pressed.x()) > 4 || std::abs(at.y() - m_pressed.y()) > 4)) {
        // The press ends before the handler runs, so a release arriving later finds no operation
        // and makes no click.
        m_operation = operation::none;
        m_pending = pending::none;
        if (m_handlers.begin_drag)
            m_handlers.begin_drag(focused_object(), at);
    }
}

void list_view_widget::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    // A left release ends only an operation the left button began.
    if ((left && m_operation != operation::left) || (!left && m_operation != operation::right))
        return;
    const QPoint at = content_point(event->position().toPoint());
    const pending was = m_pending;
    // The state is reset before any handler is called, so that a press arriving while a menu or
    // another loop runs can start anew; was keeps what is still to be done.
    m_operation = operation::none;
    m_pending = pending::none;
    m_dragged = -1;
    // A boundary drag ends here: the column was already moved by the mouse moves.
    if (was != pending::row_click)
        return;
    // The model finishes the click begun by press before the handler hears of it.
    m_items->rows().toggle_focused();
    const auto& handler = left ? m_handlers.click : m_handlers.context_menu;
    if (handler)
        handler(focused_object(), at);
}

void list_view_widget::mouseDoubleClickEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The second press of a double click comes just before it, at its time: what that press began is
    // the double click's own, not an operation running.
    if (event->button() == Qt::LeftButton && m_operation == operation::left &&
        event->timestamp() == m_pressed_time) {
        // With the operation cleared, the release after the double click does not report a click
        // as well.
        m_operation = operation::none;
        m_pending = pending::none;
        m_dragged = -1;
    }
    if (event->button() != Qt::LeftButton || m_operation != operation::none)
        return;
    const QPoint at = content_point(event->position().toPoint());
    const int row = m_items->rows().row_at(at.x(), at.y());
    // The object comes from the row under the pointer, not from the focused row as with a click.
    if (row != list_model::no_row && m_handlers.double_click)
        m_handlers.double_click(m_items->rows().rows()[static_cast<std::size_t>(row)]->object.get(), at);
}

void list_view_widget::focusInEvent(QFocusEvent*) {
    if (m_handlers.focus)
        m_handlers.focus(true);
    // The selected rows' colours and the focus rectangle depend on hasFocus, so both focus events
    // repaint.
    viewport()->update();
}

void list_view_widget::focusOutEvent(QFocusEvent*) {
    if (m_handlers.focus)
        m_handlers.focus(false);
    viewport()->update();
}

void list_view_widget::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    update_ranges();
}

// Repaints whole rows whichever columns changed. The row range is held to the rows that exist, and
// their rectangles are joined in content coordinates before being moved to the viewport's.
void list_view_widget::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                   const QList<int>&) {
    const auto& rows = m_items->rows().rows();
    QRect changed;
    for (int r = std::max(0, top_left.row());
         r <= bottom_right.row() && static_cast<std::size_t>(r) < rows.size(); ++r)
        changed |= qrect(rows[static_cast<std::size_t>(r)]->rect);
    changed.translate(-horizontalOffset(), -verticalOffset());
    // The focus rectangle and the grid lines lie on the row's edges.
    changed.adjust(-1, -1, 1, 1);
    // Rows read while scrolled out of view cause no paint.
    if (changed.intersects(viewport()->rect()))
        viewport()->update(changed);
}

// Nothing is shifted on screen: the next paint reads the new offsets and draws the rows then in
// view.
void list_view_widget::scrollContentsBy(int, int) {
    viewport()->update();
}

} // namespace krx_ctrls::qt
