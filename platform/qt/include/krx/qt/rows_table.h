// A plug-in's list of one shape drawn by Qt: a table over a view's toolkit-neutral rows, whole rows selected
// one at a time, read-only, no grid, captions left-aligned; its focus and context menu told to the view's
// events; its window moved and focused by the view; its widget naming the view's window as its own.
//
//     using item_model_base = krx::qt::rows_model<item_rows, &item_row::texts>;
//     class item_model final : public item_model_base {
//     public:
//         explicit item_model(item_rows& rows) : item_model_base(rows, columns) {}
//         void changed(int row) override { changed_row(row); }
//     };
//     class item_list final : public krx::qt::rows_list<item_model, item_view_events> { ... };
//     using qt_item_view_window = krx::qt::rows_window<item_view_window, item_list>;
//     return krx::qt::make_rows_window<qt_item_view_window>(request, QStringLiteral("items"));
//
// The area's model overrides what its rows' listener tells beyond a reset and an appended row; its list adds
// what its view does beyond focus and the context menu. Included by `qt/` sources only.
#pragma once

#include <krx/qt/header_captions.h>
#include <krx/qt/window.h>

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace krx::qt {

// A list's columns: their count and captions; at most one column drawn in a colour chosen by its text.
struct rows_columns {
    int count = 0;
    const char16_t* const* captions = nullptr;
    int coloured_column = -1; // none
    int colour_role = Qt::ForegroundRole;
    COLORREF (*colour)(const std::u16string& text) = nullptr; // 0x00BBGGRR
    bool cells_aligned = false; // the cells left-aligned and centred vertically too, not only the captions
};

// The rows (size(), row(index), set_listener) as the item view reads them, cell texts at
// row(index).*Cells[column]; every change of the rows reaches it through their listener (Rows::listener),
// each told to the item view at once.
template <class Rows, auto Cells>
class rows_model : public QAbstractTableModel, public Rows::listener {
public:
    rows_model(Rows& rows, const rows_columns& columns, std::function<void()> on_layout = {})
        : m_rows(rows), m_columns(columns), m_on_layout(std::move(on_layout)) {
        m_rows.set_listener(this);
    }
    ~rows_model() override { m_rows.set_listener(nullptr); }
    rows_model(const rows_model&) = delete;
    rows_model& operator=(const rows_model&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_columns.count;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const std::u16string& text =
            (m_rows.row(index.row()).*Cells)[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        if (role == m_columns.colour_role && m_columns.colour &&
            index.column() == m_columns.coloured_column) {
            const COLORREF c = m_columns.colour(text);
            return QBrush(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        if (role == Qt::TextAlignmentRole && m_columns.cells_aligned)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.count)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(m_columns.captions[section]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    // The rows already changed when these come.
    void reset() override {
        beginResetModel();
        endResetModel();
    }
    void inserted(int row) override {
        beginInsertRows({}, row, row);
        endInsertRows();
    }

protected:
    void changed_row(int row) { emit dataChanged(index(row, 0), index(row, m_columns.count - 1)); }
    void changed_cell(int row, int column) { emit dataChanged(index(row, column), index(row, column)); }
    void removed_row(int row) {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    }
    // Widths or column order were loaded: the list lays its header out again.
    void tell_layout() const {
        if (m_on_layout)
            m_on_layout();
    }

private:
    Rows& m_rows;
    rows_columns m_columns;
    std::function<void()> m_on_layout;
};

// The list over a Model (a rows_model), telling Events (focus_changed(bool), context_menu(int row, POINT))
// its focus and the right button released over it (the row under the pointer, selected, or -1 below the
// rows; the point on the screen).
template <class Model, class Events>
class rows_list : public QTableView {
protected:
    // The model made of model_args (the rows, the call that lays the header out again).
    template <class... Args>
    rows_list(Events& events, QWidget* parent, Args&&... model_args)
        : QTableView(parent), m_model(std::forward<Args>(model_args)...), m_events(events) {
        setModel(&m_model);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setWordWrap(false);
        verticalHeader()->hide();
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalHeader()->setStretchLastSection(false);
        keep_captions_in_sight(horizontalHeader());
    }

    void focusInEvent(QFocusEvent* e) override {
        QTableView::focusInEvent(e);
        m_events.focus_changed(true);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        m_events.focus_changed(false);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        const QModelIndex under = indexAt(e->pos());
        if (under.isValid())
            selectRow(under.row());
        const QPoint at = e->globalPos();
        m_events.context_menu(under.isValid() ? under.row() : -1, POINT{at.x(), at.y()});
        e->accept();
    }

    Model m_model;
    Events& m_events;
};

// The view's window (Window: move and focus) over its list, which it deletes with itself.
template <class Window, class List>
class rows_window : public Window {
public:
    using list_type = List;

    explicit rows_window(List* list) : m_list(list) {}
    ~rows_window() override { delete m_list.data(); }

    void move(const RECT& rect) override {
        if (m_list)
            m_list->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void focus() override {
        if (m_list)
            m_list->setFocus();
    }

protected:
    QPointer<List> m_list;
};

// The list of a view's request (handle, parent, rect, rows, events): a child of the parent's widget when it
// has one, named, drawing the request's window, placed, hidden until the host shows it.
template <class Window, class Request>
std::unique_ptr<Window> make_rows_window(const Request& request, const QString& name) {
    auto* list = new typename Window::list_type(*request.rows, *request.events, widget_of(request.parent));
    list->setObjectName(name);
    bind_window(list, request.handle);
    const RECT& r = request.rect;
    list->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    list->hide();
    return std::make_unique<Window>(list);
}

} // namespace krx::qt
