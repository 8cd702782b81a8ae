#include "manager_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/window.h>

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

namespace offchannel_console::qt {

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The rows as the item view reads them; every change of the rows reaches it through the listener.
class rows_model final : public QAbstractTableModel, public manager_rows::listener {
public:
    explicit rows_model(manager_rows& rows) : m_rows(rows) { m_rows.set_listener(this); }
    ~rows_model() override { m_rows.set_listener(nullptr); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : manager_columns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
            return {};
        return qs(m_rows.row(index.row()).texts[static_cast<std::size_t>(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= manager_columns)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(manager_column_captions[section]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    // The rows already changed when these come: each tells the item view at once.
    void inserted(int row) override {
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    void changed(int row) override { emit dataChanged(index(row, 0), index(row, manager_columns - 1)); }
    void removed(int row) override {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    }
    void reset() override {
        beginResetModel();
        endResetModel();
    }

private:
    manager_rows& m_rows;
};

class manager_list final : public QTableView {
public:
    manager_list(manager_rows& rows, manager_view_events& events, QWidget* parent)
        : QTableView(parent), m_model(rows), m_events(events) {
        setModel(&m_model);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setWordWrap(false);
        setSortingEnabled(false);
        verticalHeader()->hide();
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalHeader()->setStretchLastSection(false);
        const QFontMetrics metrics(horizontalHeader()->font());
        for (int c = 0; c < manager_columns; ++c)
            horizontalHeader()->resizeSection(
                c, metrics.horizontalAdvance(QString::fromUtf16(manager_column_captions[c])) + 15);
    }

protected:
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

private:
    rows_model m_model;
    manager_view_events& m_events;
};

class qt_manager_view_window final : public manager_view_window {
public:
    explicit qt_manager_view_window(manager_list* list) : m_list(list) {}
    ~qt_manager_view_window() override { delete m_list.data(); }

    void move(const RECT& rect) override {
        if (m_list)
            m_list->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    int column_width(int column) const override {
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
    QPointer<manager_list> m_list;
};

} // namespace

std::unique_ptr<manager_view_window> make_manager_view_window(const manager_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* list = new manager_list(*request.rows, *request.events, parent);
    list->setObjectName(QStringLiteral("oob-channels"));
    krx::qt::bind_window(list, request.handle);
    const RECT& r = request.rect;
    list->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    list->hide();
    return std::make_unique<qt_manager_view_window>(list);
}

} // namespace offchannel_console::qt
