/*
 * Shows the rows of a tree_model in a QTreeView and hands the user's actions back to that model.
 * Each valid QModelIndex carries a tree_row pointer, and row_of and index_of translate between the
 * two. Changes in the tree_model arrive through the observer methods, which turn them into Qt's
 * begin and end calls and dataChanged signals. Expanding, selecting, right-clicking and dropping
 * go the other way, through rows(). While a drag is over the view, the dragged object and the
 * highlighted row are kept between events, and end_drag clears both.
 */
#include "tree_view_widget.h"

#include "resource_icons.h"
#include <krx-ctrls/qt/view_drag.h>

#include <krx/ui/resources.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace krx_ctrls::qt {

namespace {

// Finds the row by address among its siblings, so the cost grows with their number; the third
// child gives 2. The row must still be in its parent's children at this point, since a row not
// found would give the sibling count.
int index_in_parent(const tree_row* row) {
    if (!row->parent)
        return 0;
    const auto& siblings = row->parent->children;
    auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == row; });
    return static_cast<int>(at - siblings.begin());
}

// A link, or nothing.
void answer(QDropEvent* event, DWORD effect) {
    // The comparison is exact: an effect that combines link with other bits is refused too.
    if (effect == drop_effect_link) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

} // namespace

tree_item_model::tree_item_model(IUnknown* root, instance_ui_source& source, DWORD child_flags)
    : m_rows(std::make_unique<tree_model>(root, source, this, child_flags)) {
    for (int i = 0; i < 4; ++i)
        m_status[i] = resource_pixmap(status_icons[i], status_image_size);
}

// Draws each pair of icon and status once and keeps it. try_emplace puts a null pixmap under a new
// key, and that is what a row with neither picture gets. A std::map keeps references to its
// elements good when others are added, so a reference can be returned.
const QPixmap& tree_item_model::decoration_of(HICON icon, int status_image) const {
    auto [at, made] = m_decorations.try_emplace({icon, status_image});
    if (!made || (!icon && status_image <= 0))
        return at->second;
    const QPixmap image = pixmap_of_icon(icon);
    // With an 8 pixel status image this is 24 by 16: the status at x 0 and 4 pixels down, the icon
    // from x 8. The left strip stays reserved without a status, so the icons of all rows line up.
    QPixmap decoration(status_image_size + 16, 16);
    decoration.fill(Qt::transparent);
    QPainter painter(&decoration);
    if (status_image > 0 && status_image < 4)
        painter.drawPixmap(0, (16 - status_image_size) / 2, m_status[status_image]);
    if (!image.isNull())
        painter.drawPixmap(QRect(status_image_size, 0, 16, 16), image);
    // Ended first, so that the cache takes a pixmap no painter is still working on.
    painter.end();
    at->second = decoration;
    return at->second;
}

namespace {

// Status 2 with icon resource 106 gives "alarmed, icon 106". An icon that icon_of doesn't know
// adds nothing, and neither part gives an empty string.
QString decoration_name(HICON icon, int status_image) {
    static const char* const statuses[] = {nullptr, "no alarm", "alarmed", "disconnected"};
    QStringList parts;
    if (status_image > 0 && status_image < 4)
        parts << QLatin1String(statuses[status_image]);
    krx::ui::icon_image image{};
    if (icon && krx::ui::icon_of(icon, image))
        parts << QStringLiteral("icon %1").arg(image.id);
    return parts.join(QLatin1String(", "));
}

} // namespace

tree_row* tree_item_model::row_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<tree_row*>(index.internalPointer()) : nullptr;
}

// A null row becomes the invalid index, which Qt takes as the invisible root. That makes parent()
// right for the top row.
QModelIndex tree_item_model::index_of(tree_row* row) const {
    return row ? createIndex(index_in_parent(row), 0, row) : QModelIndex();
}

QModelIndex tree_item_model::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    // The invisible root has at most one child, the top row; any other row number under it gives
    // an invalid index.
    if (!parent.isValid())
        return row == 0 && m_rows->top() ? createIndex(0, 0, m_rows->top()) : QModelIndex();
    tree_row* owner = row_of(parent);
    if (static_cast<std::size_t>(row) >= owner->children.size())
        return {};
    return createIndex(row, 0, owner->children[static_cast<std::size_t>(row)].get());
}

QModelIndex tree_item_model::parent(const QModelIndex& child) const {
    tree_row* row = row_of(child);
    return row ? index_of(row->parent) : QModelIndex();
}

int tree_item_model::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_rows->top() ? 1 : 0;
    return static_cast<int>(row_of(parent)->children.size());
}

int tree_item_model::columnCount(const QModelIndex&) const {
    return 1;
}

// has_children can be true while no child is loaded and rowCount is still 0. The view then offers
// the expander, and expanding is what loads the children.
bool tree_item_model::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_rows->top() != nullptr;
    const tree_row* row = row_of(parent);
    return row->has_children || !row->children.empty();
}

QVariant tree_item_model::data(const QModelIndex& index, int role) const {
    const tree_row* row = row_of(index);
    if (!row)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf16(row->text.data(), static_cast<qsizetype>(row->text.size()));
    if (role == status_image_role)
        return row->status_image;
    if (role == Qt::DecorationRole) {
        const QPixmap& decoration = decoration_of(row->icon, row->status_image);
        // An empty variant in place of a null pixmap tells the view that the row has no
        // decoration.
        return decoration.isNull() ? QVariant() : QVariant(decoration);
    }
    if (role == decoration_name_role)
        return decoration_name(row->icon, row->status_image);
    if (role == drop_highlight_role)
        return row == m_highlighted;
    // The drop target is shown in the palette's selection colours, since the view's own drop
    // indicator is switched off.
    if (role == Qt::BackgroundRole && row == m_highlighted)
        return QApplication::palette().highlight();
    if (role == Qt::ForegroundRole && row == m_highlighted)
        return QApplication::palette().highlightedText();
    return {};
}

QHash<int, QByteArray> tree_item_model::roleNames() const {
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(decoration_name_role, "decorationName");
    return names;
}

Qt::ItemFlags tree_item_model::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList tree_item_model::mimeTypes() const {
    return drag_mime_types();
}

// Carries one object, that of the first valid index, whatever the length of the list. The caller
// owns the result, which is null when the object has no formats to drag.
QMimeData* tree_item_model::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (tree_row* row = row_of(index))
            return object_drag_data::of(row->object.get());
    return nullptr;
}

Qt::DropActions tree_item_model::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void tree_item_model::set_drop_highlighted(tree_row* row) {
    // A drag calls this on every move, so staying on the same row must not repaint anything.
    if (row == m_highlighted)
        return;
    tree_row* old = m_highlighted;
    // Set before the signals, because a view may call data() from within them and must see the new
    // state for both rows.
    m_highlighted = row;
    for (tree_row* changed : {old, row})
        if (changed) {
            const QModelIndex at = index_of(changed);
            emit dataChanged(at, at);
        }
}

// Qt wants the last row inclusive: first 2 and count 3 announce rows 2 to 4. This must run before
// the children change, and rows_inserted after.
void tree_item_model::rows_inserting(tree_row* parent, std::size_t first, std::size_t count) {
    beginInsertRows(index_of(parent), static_cast<int>(first), static_cast<int>(first + count - 1));
}

void tree_item_model::rows_inserted(tree_row*, std::size_t, std::size_t) {
    endInsertRows();
}

void tree_item_model::rows_removing(tree_row* parent, std::size_t first, std::size_t count) {
    // A highlighted row among the removed ones, or below them, goes with them.
    for (const tree_row* at = m_highlighted; at; at = at->parent)
        if (at->parent == parent) {
            // Here at is the highlighted row or its ancestor directly under parent. With rows 1
            // and 2 going, a highlight anywhere below row 2 is cleared, and one below row 3 stays.
            // It has to happen while the rows are still among the children, or the pointer would
            // outlive its row.
            for (std::size_t i = first; i < first + count && i < parent->children.size(); ++i)
                if (parent->children[i].get() == at)
                    m_highlighted = nullptr;
            break;
        }
    beginRemoveRows(index_of(parent), static_cast<int>(first), static_cast<int>(first + count - 1));
}

void tree_item_model::rows_removed(tree_row*, std::size_t, std::size_t) {
    endRemoveRows();
}

void tree_item_model::row_changed(tree_row* row) {
    const QModelIndex at = index_of(row);
    emit dataChanged(at, at);
}

void tree_item_model::row_expanded(tree_row* row) {
    if (on_expanded)
        on_expanded(index_of(row));
}

void tree_item_model::show_error(const std::u16string& caption, const std::u16string& text) {
    // Recorded before the callback, so the error is kept even when on_error is not set.
    errors.emplace_back(caption, text);
    if (on_error)
        on_error(caption, text);
}

tree_view_widget::tree_view_widget(IUnknown* root, instance_ui_source& source, DWORD child_flags,
                                   QWidget* parent)
    : QTreeView(parent), m_items(root, source, child_flags) {
    setHeaderHidden(true);
    // Comes before the header and selection set-up below: section 0 exists only once there is a
    // model, and setModel replaces the selection model.
    setModel(&m_items);
    // A name longer than the pane is drawn whole, reached by the horizontal scroll bar, never elided.
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_items.rows().expand_row(m_items.row_of(index)); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { m_items.rows().collapse_row(m_items.row_of(index)); });
    // setExpanded emits expanded for a row not yet shown open, so this can lead back into
    // expand_row for the same row.
    m_items.on_expanded = [this](const QModelIndex& index) { setExpanded(index, true); };
    // A row selected is the selection the host navigates to. The current row alone is not: the view
    // makes its first row current without selecting it when it gets the focus.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                // A change that only deselects is not passed on, so the tree_model keeps its last
                // selected row.
                if (!selected.indexes().isEmpty())
                    m_items.rows().select_row(m_items.row_of(selected.indexes().front()));
            });
    // A right click opens the menu of the row under the pointer, else of the selected row.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this position in viewport coordinates, as indexAt expects, so it
    // needs no mapping.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_items.rows().context_menu(m_items.row_of(indexAt(at))); });
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

tree_view_widget::~tree_view_widget() {
    // The rows unadvise after this, while the view still exists, and an unadvise may wait in a call whose
    // loop paints: hidden and without its model, the view reads none of them meanwhile. No selection
    // change reaches them from here on.
    selectionModel()->disconnect(this);
    hide();
    // Must follow the disconnect, since it gives the view another selection model and the one
    // connected in the constructor could no longer be reached through selectionModel().
    setModel(nullptr);
}

void tree_view_widget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Accepted here so that the press does not travel on to the parent widget. The menu comes
        // from a separate context menu event and still opens.
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

// Replaces Qt's own drag, so mimeData is not used here and the actions offered are those
// start_drag sets.
void tree_view_widget::startDrag(Qt::DropActions) {
    if (tree_row* row = m_items.row_of(currentIndex()))
        start_drag(this, row->object.get());
}

DWORD tree_view_widget::hover(const QPoint& point) {
    tree_row* row = m_items.row_of(indexAt(point));
    m_items.set_drop_highlighted(row);
    // Passes false where dropEvent passes true: here only the effect is wanted. The row is null
    // when the pointer is over no item.
    return m_items.rows().drop(row, m_dragged.get(), false);
}

void tree_view_widget::dragEnterEvent(QDragEnterEvent* event) {
    // The object is worked out once on entry and held, so the moves that follow need not read the
    // mime data again.
    m_dragged = m_items.rows().dragged_object(formats_of(event->mimeData()), m_bind);
    if (!m_dragged) {
        answer(event, drop_effect_none);
        return;
    }
    // Accepted whatever the item here answers, so that the moves come; the action tells the effect.
    const DWORD effect = hover(event->position().toPoint());
    // answer() is not used here because it would ignore the event for any effect but a link, and
    // Qt sends no moves after an ignored entry.
    event->setDropAction(effect == drop_effect_link ? Qt::LinkAction : Qt::IgnoreAction);
    event->accept();
}

void tree_view_widget::dragMoveEvent(QDragMoveEvent* event) {
    answer(event, m_dragged ? hover(event->position().toPoint()) : drop_effect_none);
}

void tree_view_widget::dragLeaveEvent(QDragLeaveEvent*) {
    end_drag();
}

void tree_view_widget::dropEvent(QDropEvent* event) {
    // Covers a drop that arrives with no object held from the entry.
    if (!m_dragged)
        m_dragged = m_items.rows().dragged_object(formats_of(event->mimeData()), m_bind);
    DWORD effect = drop_effect_none;
    if (m_dragged) {
        tree_row* row = m_items.row_of(indexAt(event->position().toPoint()));
        // The row is looked up afresh from the drop position, not taken from the highlight.
        effect = m_items.rows().drop(row, m_dragged.get(), true);
    }
    // Only after the drop, which still needs the held object; effect is already a local copy.
    end_drag();
    answer(event, effect);
}

void tree_view_widget::end_drag() {
    m_dragged.reset();
    m_items.set_drop_highlighted(nullptr);
}

} // namespace krx_ctrls::qt
