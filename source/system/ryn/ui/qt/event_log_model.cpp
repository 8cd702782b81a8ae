/*
 * Feeds the event table on demand. A paint asks data() for a cell: a row the cache holds is
 * answered at once, while one still to be read is noted in the wanted range and answered empty. A
 * zero timer then lets read_wanted() fetch that range from the event loop and signal the rows it
 * got. The row count changes only between the model's begin and end calls, which keeps attached
 * views in step.
 */
#include "event_log_model.h"

#include <QBrush>
#include <QColor>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <utility>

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
    bool read_yet = false;
    const event_item* item = m_cache.read_row(index.row(), &read_yet);
    if (!item) {
        if (read_yet) {
            const bool scheduled = m_wanted_first >= 0;
            // Only the lowest and the highest row are kept, so asking for 3 and 7 reads 4 to 6 as
            // well. The first request starts the timer; later ones only widen the range until it
            // fires.
            m_wanted_first = scheduled ? std::min(m_wanted_first, index.row()) : index.row();
            m_wanted_last = scheduled ? std::max(m_wanted_last, index.row()) : index.row();
            if (!scheduled)
                QTimer::singleShot(0, const_cast<event_log_model*>(this),
                                   [self = const_cast<event_log_model*>(this)] { self->read_wanted(); });
        }
        return {};
    }
    if (role == Qt::BackgroundRole) {
        // COLORREF holds red in its lowest byte: 0x00FF00C0 gives red 0xC0, green 0 and blue 0xFF.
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

void event_log_model::read_wanted() {
    // The range is taken and emptied before the first read, so a paint during a read's wait can
    // note rows afresh and start a timer of its own.
    const int first = std::exchange(m_wanted_first, -1);
    const int last = std::exchange(m_wanted_last, -1);
    if (first < 0)
        return;
    int read_first = -1, read_last = -1;
    // m_rows is tested on each pass because the count can shrink while a read waits.
    for (int i = first; i <= last && i < m_rows; ++i) {
        try {
            if (m_cache.row(i)) {
                read_first = read_first < 0 ? i : read_first;
                read_last = i;
            }
        } catch (...) {
            // A row the log cannot give now stays empty; the next paint asks for it again.
        }
    }
    if (read_first >= 0)
        emit dataChanged(index(read_first, 0), index(read_last, 4));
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
        // Both bounds are inclusive: growing from 5 to 8 rows inserts 5 to 7, and shrinking back
        // removes 5 to 7.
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
