// The tree view's widget: a QTreeView painting the rows of a tree_model through an item model, so that
// tests read its rows. Expanding an item loads its children, collapsing drops them. An item's object is
// dragged from it; a drop on an item offers the dragged object to the item's container and links it when
// the container takes it.
#pragma once

#include <krx-ctrls/tree_model.h>

#include <QAbstractItemModel>
#include <QPixmap>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>

namespace krx_ctrls::qt {

// The status image of a row (0 none, 1 no alarm, 2 alarmed, 3 disconnected).
inline constexpr int status_image_role = Qt::UserRole + 1;
// Whether the row is the one a drag is over.
inline constexpr int drop_highlight_role = Qt::UserRole + 5;
// What the row's decoration shows, for tests ("decorationName" among the role names): its status image
// ("no alarm", "alarmed", "disconnected") and its icon's resource number ("icon 106"), by ", ".
inline constexpr int decoration_name_role = Qt::UserRole + 6;

class tree_item_model : public QAbstractItemModel, public tree_model::observer {
public:
    tree_item_model(IUnknown* root, instance_ui_source& source, DWORD child_flags = 2);

    tree_model& rows() { return *m_rows; }
    tree_row* row_of(const QModelIndex& index) const;
    QModelIndex index_of(tree_row* row) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A row's object as a drag carries it (the view's own drag starts from startDrag).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row a drag is over (null: none).
    tree_row* drop_highlighted() const { return m_highlighted; }
    void set_drop_highlighted(tree_row* row);

    // The errors the rows showed, caption first; each also handed to on_error when set.
    std::vector<std::pair<std::u16string, std::u16string>> errors;
    std::function<void(const std::u16string&, const std::u16string&)> on_error;
    // A row the model expanded itself (a stored expansion loaded): the view shows it expanded.
    std::function<void(const QModelIndex&)> on_expanded;

private:
    void rows_inserting(tree_row* parent, std::size_t first, std::size_t count) override;
    void rows_inserted(tree_row* parent, std::size_t first, std::size_t count) override;
    void rows_removing(tree_row* parent, std::size_t first, std::size_t count) override;
    void rows_removed(tree_row* parent, std::size_t first, std::size_t count) override;
    void row_changed(tree_row* row) override;
    void row_expanded(tree_row* row) override;
    void show_error(const std::u16string& caption, const std::u16string& text) override;

    // The decoration of a row: its status image (8x8, from the module's icons) left of its icon, by the
    // pair; a null pixmap for neither.
    const QPixmap& decoration_of(HICON icon, int status_image) const;

    std::unique_ptr<tree_model> m_rows;
    tree_row* m_highlighted = nullptr;
    QPixmap m_status[4];
    mutable std::map<std::pair<HICON, int>, QPixmap> m_decorations;
};

class tree_view_widget : public QTreeView {
public:
    tree_view_widget(IUnknown* root, instance_ui_source& source, DWORD child_flags = 2,
                     QWidget* parent = nullptr);
    ~tree_view_widget() override;

    tree_item_model& items() { return m_items; }
    // How a moniker name from another program is bound over the root (a test gives its own).
    void set_name_binder(name_binder bind) { m_bind = std::move(bind); }

protected:
    // A right button press selects nothing: the click opens the menu of the row under it.
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The row under point (viewport coordinates) highlighted, and the effect of a drop there.
    DWORD hover(const QPoint& point);
    void end_drag();

    tree_item_model m_items;
    name_binder m_bind = bind_display_name;
    // The dragged object, held from the drag's entry until it leaves or drops.
    krx::com::com_ptr<IDropObject> m_dragged;
};

} // namespace krx_ctrls::qt
