// The parameter view's widget: a QAbstractItemView painting a parameter_model's rows (group headers,
// parameters in two columns, nested elements) through a tree model, so that tests read its rows. A press
// on an editable value opens its edit in place: a floating line edit for a text, a pop-up list for
// options; Enter commits, Escape cancels, a press elsewhere commits. The splitters drag the columns.
#pragma once

#include <krx-ctrls/parameter_model.h>
#include <krx-ctrls/view_windows.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QPixmap>

class QLineEdit;
class QListWidget;

namespace krx_ctrls::qt {

// Of an index: whether its row is modified (its value is shown bold), invalid, selected.
inline constexpr int modified_role = Qt::UserRole + 5;
inline constexpr int invalid_role = Qt::UserRole + 6;

// Groups at the top, their parameters below them, a composite's elements below it; column 1 the value.
class parameter_item_model : public QAbstractItemModel {
public:
    explicit parameter_item_model(parameter_model& rows) : m_rows(rows) {}

    // The rows were built again or read again.
    void reset();
    // The mark an invalid row's name gives as its decoration.
    void set_error_mark(const QPixmap& mark) { m_error_mark = mark; }
    QModelIndex index_of(const parameter_row* row, int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    parameter_model& m_rows;
    QPixmap m_error_mark;
};

class parameter_view_widget : public QAbstractItemView {
public:
    parameter_view_widget(parameter_model& rows, parameter_window_events& events, QWidget* parent = nullptr);
    ~parameter_view_widget() override;

    parameter_item_model& items() { return m_items; }
    // The rows changed: the item model and the painting follow.
    void rows_changed();
    void set_scroll_size(int width, int height);
    QLineEdit* text_edit() const { return m_edit; }
    QListWidget* option_list() const { return m_options; }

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
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPoint content_point(const QPoint& viewport_point) const;
    void paint_rows(class QPainter& painter, const std::vector<std::unique_ptr<parameter_row>>& rows);
    void start_edit();
    void commit();
    void cancel();
    void close_edit();
    void select_visible(parameter_row* row);
    // The selected row mirrored in the item selection, where the probe reads it.
    void mirror_selection();

    parameter_model& m_rows;
    parameter_window_events& m_events;
    parameter_item_model m_items;
    QLineEdit* m_edit;
    QListWidget* m_options;
    int m_dragging = 0; // 1 the name splitter, 2 the value splitter
    // The markers, 16x16 from the module's icons: expanded, collapsed, drop-down, error.
    QPixmap m_expanded;
    QPixmap m_collapsed;
    QPixmap m_drop_down;
    QPixmap m_error;
};

} // namespace krx_ctrls::qt
