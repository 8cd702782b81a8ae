#include "event_log_model.h"

#include <QBrush>
#include <QColor>
#include <QString>

namespace ryn_ui::qt {

namespace {

constexpr const char16_t* column_names[] = {u"Date", u"Time", u"Source", u"User", u"Message"};

QString text_of(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

int event_log_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int event_log_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant event_log_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::BackgroundRole))
        return {};
    const event_item* item = nullptr;
    try {
        item = m_cache.row(index.row());
    } catch (...) {
        // A row the log cannot give now shows empty; the next request reads it again.
        return {};
    }
    if (!item)
        return {};
    if (role == Qt::BackgroundRole) {
        const COLORREF c = item->colour;
        return QBrush(QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                             static_cast<int>((c >> 16) & 0xFF)));
    }
    switch (index.column()) {
    case 0:
        return text_of(item->date);
    case 1:
        return text_of(item->time);
    case 2:
        return text_of(item->source);
    case 3:
        return text_of(item->user);
    case 4:
        return text_of(item->message);
    default:
        return {};
    }
}

QVariant event_log_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
        return {};
    return QString::fromUtf16(column_names[section]);
}

void event_log_model::recounted(int count) {
    beginResetModel();
    m_cache.reset();
    m_cache.count = count;
    m_rows = count;
    endResetModel();
}

void event_log_model::appended() {
    const int row = m_rows;
    beginInsertRows(QModelIndex(), row, row);
    m_cache.add_row();
    m_rows = row + 1;
    endInsertRows();
}

void event_log_model::set_rows(int rows) {
    rows = rows < 0 ? 0 : rows;
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
}

void event_log_model::rows_changed() {
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, 4));
}

} // namespace ryn_ui::qt
