#include "tree_view_widget.h"

#include <algorithm>

namespace krx_ctrls::qt {

namespace {

int index_in_parent(const tree_row* row) {
    if (!row->parent)
        return 0;
    const auto& siblings = row->parent->children;
    auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == row; });
    return static_cast<int>(at - siblings.begin());
}

} // namespace

tree_item_model::tree_item_model(IUnknown* root, instance_ui_source& source, DWORD child_flags)
    : m_rows(std::make_unique<tree_model>(root, source, this, child_flags)) {}

tree_row* tree_item_model::row_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<tree_row*>(index.internalPointer()) : nullptr;
}

QModelIndex tree_item_model::index_of(tree_row* row) const {
    return row ? createIndex(index_in_parent(row), 0, row) : QModelIndex();
}

QModelIndex tree_item_model::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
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
    return {};
}

void tree_item_model::rows_inserting(tree_row* parent, std::size_t first, std::size_t count) {
    beginInsertRows(index_of(parent), static_cast<int>(first), static_cast<int>(first + count - 1));
}

void tree_item_model::rows_inserted(tree_row*, std::size_t, std::size_t) {
    endInsertRows();
}

void tree_item_model::rows_removing(tree_row* parent, std::size_t first, std::size_t count) {
    beginRemoveRows(index_of(parent), static_cast<int>(first), static_cast<int>(first + count - 1));
}

void tree_item_model::rows_removed(tree_row*, std::size_t, std::size_t) {
    endRemoveRows();
}

void tree_item_model::row_changed(tree_row* row) {
    const QModelIndex at = index_of(row);
    emit dataChanged(at, at);
}

void tree_item_model::show_error(const std::u16string& caption, const std::u16string& text) {
    errors.emplace_back(caption, text);
    if (on_error)
        on_error(caption, text);
}

tree_view_widget::tree_view_widget(IUnknown* root, instance_ui_source& source, DWORD child_flags,
                                   QWidget* parent)
    : QTreeView(parent), m_items(root, source, child_flags) {
    setHeaderHidden(true);
    setModel(&m_items);
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_items.rows().expand_row(m_items.row_of(index)); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { m_items.rows().collapse_row(m_items.row_of(index)); });
}

} // namespace krx_ctrls::qt
