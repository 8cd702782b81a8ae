#include "outlet_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/window.h>

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <utility>

namespace sparehold_console::qt {

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The private formats of a views' drag.
krx_ctrls::drag_formats formats_of(const QMimeData* data) {
    krx_ctrls::drag_formats formats;
    if (!data)
        return formats;
    for (const char* type : {krx_ctrls::drag_object_type, krx_ctrls::drag_moniker_type}) {
        const QString name = QString::fromLatin1(type);
        if (!data->hasFormat(name))
            continue;
        const QByteArray bytes = data->data(name);
        formats[type] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    return formats;
}

class rows_model final : public QAbstractTableModel, public outlet_rows::listener {
public:
    rows_model(outlet_rows& rows, std::function<void()> on_widths)
        : m_rows(rows), m_on_widths(std::move(on_widths)) {
        m_rows.set_listener(this);
    }
    ~rows_model() override { m_rows.set_listener(nullptr); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : outlet_columns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const std::u16string& text = m_rows.row(index.row()).cells[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole)
            return qs(text);
        if (role == Qt::ForegroundRole && index.column() == status_column) {
            const COLORREF c = status_colour(text);
            return QBrush(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= outlet_columns)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(outlet_column_captions[section]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    void reset() override {
        beginResetModel();
        endResetModel();
    }
    void inserted(int row) override {
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    void changed(int row, int column) override { emit dataChanged(index(row, column), index(row, column)); }
    void widths_changed() override { m_on_widths(); }

private:
    outlet_rows& m_rows;
    std::function<void()> m_on_widths;
};

class outlet_list final : public QTableView {
public:
    outlet_list(outlet_rows& rows, outlet_view_events& events, QWidget* parent)
        : QTableView(parent), m_rows(rows), m_model(rows, [this] { apply_widths(); }), m_events(events) {
        setModel(&m_model);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setWordWrap(false);
        verticalHeader()->hide();
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        QHeaderView* header = horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setStretchLastSection(false);
        apply_widths();
        QObject::connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (!m_applying)
                m_rows.set_width(column, krx::qt::unscaled(size));
        });
    }

    void apply_widths() {
        m_applying = true;
        for (int c = 0; c < outlet_columns; ++c)
            horizontalHeader()->resizeSection(c, krx::qt::scaled(m_rows.width(c)));
        m_applying = false;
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

    // Over a row the view decides; the row under the pointer is selected while it would link.
    void dragEnterEvent(QDragEnterEvent* e) override { over(e, false); }
    void dragMoveEvent(QDragMoveEvent* e) override { over(e, false); }
    void dropEvent(QDropEvent* e) override { over(e, true); }

private:
    void over(QDropEvent* e, bool drop) {
        const QModelIndex under = indexAt(e->position().toPoint());
        const int row = under.isValid() ? under.row() : -1;
        const DWORD effect = m_events.drag_over(row, formats_of(e->mimeData()), drop);
        if (effect == krx_ctrls::drop_effect_link) {
            if (!drop)
                selectRow(row);
            e->setDropAction(Qt::LinkAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

    outlet_rows& m_rows;
    rows_model m_model;
    outlet_view_events& m_events;
    bool m_applying = false;
};

class qt_outlet_view_window final : public outlet_view_window {
public:
    explicit qt_outlet_view_window(outlet_list* list) : m_list(list) {}
    ~qt_outlet_view_window() override { delete m_list.data(); }

    void move(const RECT& rect) override {
        if (m_list)
            m_list->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void focus() override {
        if (m_list)
            m_list->setFocus();
    }

private:
    QPointer<outlet_list> m_list;
};

} // namespace

std::unique_ptr<outlet_view_window> make_outlet_view_window(const outlet_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* list = new outlet_list(*request.rows, *request.events, parent);
    list->setObjectName(QStringLiteral("outlets"));
    krx::qt::bind_window(list, request.handle);
    const RECT& r = request.rect;
    list->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    list->hide();
    return std::make_unique<qt_outlet_view_window>(list);
}

} // namespace sparehold_console::qt
