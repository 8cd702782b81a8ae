#include "channel_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/window.h>

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

namespace trunkwise_console::qt {

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class rows_model final : public QAbstractTableModel, public channel_rows::listener {
public:
    rows_model(channel_rows& rows, std::function<void()> on_layout)
        : m_rows(rows), m_on_layout(std::move(on_layout)) {
        m_rows.set_listener(this);
    }
    ~rows_model() override { m_rows.set_listener(nullptr); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : channel_columns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const std::u16string& text = m_rows.row(index.row()).texts[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole)
            return qs(text);
        if (role == Qt::BackgroundRole && index.column() == 2) {
            const COLORREF c = status_colour(text);
            return QBrush(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= channel_columns)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(channel_column_captions[section]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    void inserted(int row) override {
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    void changed(int row) override { emit dataChanged(index(row, 0), index(row, channel_columns - 1)); }
    void removed(int row) override {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    }
    void reset() override {
        beginResetModel();
        endResetModel();
    }
    void layout_changed() override { m_on_layout(); }

private:
    channel_rows& m_rows;
    std::function<void()> m_on_layout;
};

class channel_list final : public QTableView {
public:
    channel_list(channel_rows& rows, channel_view_events& events, QWidget* parent)
        : QTableView(parent), m_rows(rows), m_model(rows, [this] { apply_layout(); }), m_events(events) {
        setModel(&m_model);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setWordWrap(false);
        verticalHeader()->hide();
        QHeaderView* header = horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setStretchLastSection(false);
        header->setSectionsMovable(true);
        header->setSectionsClickable(true);
        apply_layout();
        QObject::connect(header, &QHeaderView::sectionClicked, this,
                         [this](int column) { m_events.column_clicked(column); });
        QObject::connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (!m_applying && column >= 0 && column < channel_columns)
                m_rows.widths[static_cast<std::size_t>(column)] = krx::qt::unscaled(size);
        });
        QObject::connect(header, &QHeaderView::sectionMoved, this, [this](int, int, int) {
            if (m_applying)
                return;
            for (int v = 0; v < channel_columns; ++v)
                m_rows.order[static_cast<std::size_t>(v)] = horizontalHeader()->logicalIndex(v);
        });
    }

    // The rows' widths (the program's pixels, drawn at the font's scale) and order onto the header.
    void apply_layout() {
        m_applying = true;
        QHeaderView* header = horizontalHeader();
        for (int c = 0; c < channel_columns; ++c)
            header->resizeSection(c, krx::qt::scaled(m_rows.widths[static_cast<std::size_t>(c)]));
        for (int v = 0; v < channel_columns; ++v) {
            const int logical = m_rows.order[static_cast<std::size_t>(v)];
            header->moveSection(header->visualIndex(logical), v);
        }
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

private:
    channel_rows& m_rows;
    rows_model m_model;
    channel_view_events& m_events;
    bool m_applying = false;
};

class qt_channel_view_window final : public channel_view_window {
public:
    explicit qt_channel_view_window(channel_list* list) : m_list(list) {}
    ~qt_channel_view_window() override { delete m_list.data(); }

    void move(const RECT& rect) override {
        if (m_list)
            m_list->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void focus() override {
        if (m_list)
            m_list->setFocus();
    }

private:
    QPointer<channel_list> m_list;
};

} // namespace

std::unique_ptr<channel_view_window> make_channel_view_window(const channel_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* list = new channel_list(*request.rows, *request.events, parent);
    list->setObjectName(QStringLiteral("channels"));
    krx::qt::bind_window(list, request.handle);
    const RECT& r = request.rect;
    list->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    list->hide();
    return std::make_unique<qt_channel_view_window>(list);
}

} // namespace trunkwise_console::qt
