/*
 * Draws the event log as a Qt table and lets the host steer it through a plain window interface.
 * The table owns its model, which reads the host's cache, and a delegate paints each cell from the
 * model's text and background colour. User input travels the other way, from the table's event
 * handlers to the host's event_view_events. The host's handle follows the widget through a
 * QPointer, so its calls turn harmless once a Qt parent has destroyed the table.
 */
#include "event_view_list.h"

#include "event_log_model.h"

#include <krx/qt/header_captions.h>
#include <krx/qt/metrics.h>
#include <krx/qt/window.h>

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>

namespace ryn_ui::qt {

namespace {

// Used for both the header's section size and the delegate's hint, which have to agree.
constexpr int row_height = 16;

// Paints a whole cell itself, ground and text, instead of leaving it to the style, because the
// selection swaps the event's colour and black.
class row_delegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant background = index.data(Qt::BackgroundRole);
        const bool selected = option.state & QStyle::State_Selected;
        // No background means that the model has no event for this row yet, so only the ground is
        // filled and no text is asked for.
        if (!background.isValid()) {
            painter->fillRect(option.rect,
                              option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
            return;
        }
        const QColor colour = background.value<QBrush>().color();
        painter->fillRect(option.rect, selected ? colour : QColor(Qt::black));
        const int margin = 2;
        const QRect cell = option.rect.adjusted(margin, 0, -margin, 0);
        if (cell.width() <= 0)
            return;
        painter->save();
        painter->setPen(selected ? QColor(Qt::black) : colour);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Source and user lose their middle when too long, so both ends stay readable; the other
        // columns lose their end.
        const Qt::TextElideMode mode =
            index.column() == 2 || index.column() == 3 ? Qt::ElideMiddle : Qt::ElideRight;
        // A message can run over several lines and the row has room for one: "a\nb" is drawn as
        // "a". It gets no ellipsis and is cut at the cell's edge.
        const QString line = index.column() == 4 ? text.section(QLatin1Char('\n'), 0, 0) : text;
        painter->drawText(
            cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(line, index.column() == 4 ? Qt::ElideNone : mode, cell.width()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {256, row_height};
    }
};

// The table widget. It holds the model by value and the host's callbacks by reference, so the
// cache and the callbacks must outlive it.
class event_list final : public QTableView {
public:
    event_list(event_cache& cache, event_view_events& events, QWidget* parent)
        : QTableView(parent), m_model(cache), m_events(events) {
        setModel(&m_model);
        setItemDelegate(new row_delegate(this));
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setWordWrap(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalHeader()->hide();
        // Fixed sections keep the rows at row_height whatever their contents.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(row_height);
        horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        horizontalHeader()->setStretchLastSection(false);
        krx::qt::keep_captions_in_sight(horizontalHeader());
        QPalette p = palette();
        // Base also fills the viewport where there are no rows, so the ground below the last event
        // is black too.
        p.setColor(QPalette::Base, Qt::black);
        setPalette(p);
    }

    event_log_model& rows() { return m_model; }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // Qt's own handling runs first here and in the handlers below, so the host is called with
        // the table already up to date.
        QTableView::focusInEvent(e);
        m_events.focus_changed(true);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        m_events.focus_changed(false);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QTableView::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton)
            m_events.double_click();
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        const QModelIndex under = indexAt(e->pos());
        // The row under the pointer is selected before the host is told, so a menu command that
        // asks for the selection acts on that row. A click below the last row leaves the selection
        // as it was.
        if (under.isValid())
            selectRow(under.row());
        const QPoint at = e->globalPos();
        m_events.context_menu(POINT{at.x(), at.y()});
        e->accept();
    }

private:
    event_log_model m_model;
    event_view_events& m_events;
};

// The host's handle on the table. Getters answer 0, or -1 for the selection, and setters do
// nothing once the table is gone.
class qt_event_view_window final : public event_view_window {
public:
    explicit qt_event_view_window(event_list* list) : m_list(list) {}
    // The QPointer is null if the parent widget deleted the table first, and deleting null does
    // nothing, so either may go first.
    ~qt_event_view_window() override { delete m_list.data(); }

    void move(const RECT& rect) override {
        if (m_list)
            m_list->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void set_count(int rows) override {
        if (m_list)
            m_list->rows().set_rows(rows);
    }
    int top_index() const override {
        if (!m_list)
            return 0;
        // rowAt gives -1 when no row lies at the top edge, as in an empty list; the host then gets
        // 0.
        const int row = m_list->rowAt(0);
        return row < 0 ? 0 : row;
    }
    void set_top_index(int row) override {
        if (!m_list)
            return;
        const int rows = m_list->rows().rowCount();
        if (rows == 0)
            return;
        // Clamped to the rows there are: with 10 rows, 12 becomes 9 and -1 becomes 0. The empty
        // list has returned above, since it has no valid row to clamp to.
        row = row < 0 ? 0 : (row >= rows ? rows - 1 : row);
        m_list->verticalScrollBar()->setValue(row);
        m_list->scrollTo(m_list->rows().index(row, 0), QAbstractItemView::PositionAtTop);
    }
    int selection() const override {
        if (!m_list || !m_list->selectionModel())
            return -1;
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // Single selection leaves at most one row here, so the first is the selection.
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void set_selection(int row) override {
        if (!m_list)
            return;
        // A row out of range, such as -1, means no selection.
        if (row < 0 || row >= m_list->rows().rowCount()) {
            m_list->clearSelection();
            return;
        }
        m_list->selectionModel()->setCurrentIndex(
            m_list->rows().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void repaint() override {
        if (m_list) {
            m_list->rows().rows_changed();
            // rows_changed() signals nothing for an empty model, so the viewport is also told to
            // repaint.
            m_list->viewport()->update();
        }
    }
    int column_width(int column) const override {
        // Widths cross this interface unscaled and are scaled only for the header; column_width()
        // and set_column_width() must stay each other's inverse.
        return m_list ? krx::qt::unscaled(m_list->horizontalHeader()->sectionSize(column)) : 0;
    }
    void set_column_width(int column, int width) override {
        if (m_list)
            m_list->horizontalHeader()->resizeSection(column, krx::qt::scaled(width));
    }
    void focus() override {
        if (m_list)
            m_list->setFocus();
    }

private:
    QPointer<event_list> m_list;
};

} // namespace

std::unique_ptr<event_view_window> make_event_view_window(const event_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    // The cache and events pointers are dereferenced unchecked, so the request must carry both.
    auto* list = new event_list(*request.cache, *request.events, parent);
    list->setObjectName(QStringLiteral("event-list"));
    // The frame finds the widget of the view's window and shows it.
    krx::qt::bind_window(list, request.handle);
    for (int c = 0; c < event_view_columns; ++c)
        list->horizontalHeader()->resizeSection(c, krx::qt::scaled(request.widths[c]));
    const RECT& r = request.rect;
    list->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    list->hide();
    return std::make_unique<qt_event_view_window>(list);
}

} // namespace ryn_ui::qt
