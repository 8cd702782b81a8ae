// The list view's widget: a QAbstractItemView painting the rows of a list_model (icon and name, the status
// columns' tiles, the grid at the column boundaries) through a table model, so that tests read its rows.
// Column 0 is the name, column k + 1 status column k. The mouse drags boundaries, selects rows, opens the
// context menu, starts drags and navigates, each handed to the view's handlers.
#pragma once

#include <krx-ctrls/list_model.h>

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QPixmap>

#include <functional>
#include <map>
#include <memory>

namespace krx_ctrls::qt {

// Of a status column's index: the caption (Qt::DisplayRole is its text) and the tile (0-3, list_tile).
inline constexpr int caption_role = Qt::UserRole + 2;
inline constexpr int tile_role = Qt::UserRole + 3;
// Of any index: whether its row is selected.
inline constexpr int selected_role = Qt::UserRole + 4;

class list_item_model : public QAbstractTableModel, public list_model::observer {
public:
    list_item_model(IUnknown* container, instance_ui_source& source, text_extent extent, int client_width);

    list_model& rows() { return *m_rows; }
    const list_model& rows() const { return *m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows are dragged as the widget's own drag carries them: the data holds the row's drag (its data
    // object known in this process) for as long as the data lives; link, copy or move allowed.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The errors the rows showed, caption first; each also handed to on_error when set.
    std::vector<std::pair<std::u16string, std::u16string>> errors;
    std::function<void(const std::u16string&, const std::u16string&)> on_error;
    // Set by the widget: the scroll size, a repaint of everything or of one row, the content's size.
    std::function<void(int, int)> on_scroll_size;
    // The scroll size without moving the scroll position.
    std::function<void(int, int)> on_keep_scroll_size;
    std::function<void()> on_repaint;
    std::function<void(int, int)> on_content_size;

private:
    void rows_inserting(std::size_t index) override;
    void rows_inserted(std::size_t index) override;
    void rows_appending(std::size_t first, std::size_t count) override;
    void rows_appended(std::size_t first, std::size_t count) override;
    void rows_removing(std::size_t index) override;
    void rows_removed(std::size_t index) override;
    void row_changed(std::size_t index) override;
    void repaint() override;
    void set_scroll_size(int width, int height) override;
    void keep_scroll_size(int width, int height) override;
    void content_size(int width, int height) override;
    void show_error(const std::u16string& caption, const std::u16string& text) override;
    void sync_columns();

    std::unique_ptr<list_model> m_rows;
    int m_columns = 1;
};

class list_view_widget : public QAbstractItemView {
public:
    // Shows nothing until filled.
    list_view_widget(IUnknown* container, instance_ui_source& source, QWidget* parent = nullptr);
    ~list_view_widget() override;

    // The first fill, once the handlers are set: they hear of its content's size. The rows the view shows
    // are read at once, and more while a first moment lasts; the others are read behind them from the
    // event loop, a slice at a time, those shown first.
    HRESULT fill();
    // How long the fill and each slice behind it read rows (beyond the rows shown), in milliseconds.
    static constexpr int fill_slice_ms = 20;
    void set_fill_slice(int ms) { m_slice_ms = ms; }
    list_item_model& items() { return *m_items; }

    // What the view does with the mouse's gestures on a row's object, with the point in content coordinates.
    struct handlers {
        std::function<void(IUnknown*, QPoint)> click;
        std::function<void(IUnknown*, QPoint)> context_menu;
        std::function<void(IUnknown*, QPoint)> begin_drag;
        std::function<void(IUnknown*, QPoint)> double_click;
        std::function<void(bool)> focus;
        std::function<void(int, int)> content_size;
    };
    handlers& events() { return m_handlers; }

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // A row that changed is painted again only where the viewport shows it.
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;

private:
    enum class operation { none, left, right };
    enum class pending { none, row_click, boundary_drag };

    QPoint content_point(const QPoint& viewport_point) const;
    void set_scroll_size(int width, int height);
    void update_ranges();
    void paint_row(class QPainter& painter, std::size_t index);
    const QPixmap* pixmap_of(HICON icon);
    void read_behind_later();
    std::size_t first_shown_row() const;
    IUnknown* focused_object() const;

    std::unique_ptr<list_item_model> m_items;
    handlers m_handlers;
    int m_scroll_width = 32;
    int m_scroll_height = 32;
    operation m_operation = operation::none;
    pending m_pending = pending::none;
    quint64 m_pressed_time = 0; // of the press that began the operation
    int m_dragged = -1;
    QPoint m_pressed;
    std::map<HICON, QPixmap> m_pixmaps;
    int m_slice_ms = fill_slice_ms;
    bool m_behind_queued = false;
    bool m_closing = false;
};

} // namespace krx_ctrls::qt
