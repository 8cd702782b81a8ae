// The event log view's item model: as many rows as the view lets through, each taken from the event cache
// when the item view asks for it (Date, Time, Source, User, Message), the row's colour as its background.
// A row the cache has not read yet shows empty while it is read from the event loop, never while painting:
// the read is a remote call, and the loop of its wait paints too.
// The model holds no event of its own, only its number of rows, which may differ from the cache's count
// until the view sets it (rows past the count are empty).
#pragma once

#include "event_cache.h"

#include <QAbstractTableModel>

namespace ryn_ui::qt {

class event_log_model final : public QAbstractTableModel {
public:
    explicit event_log_model(event_cache& cache, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_cache(cache) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The view's events counted anew (Refresh, Clear, the filters): the cache reset, every row again.
    void recounted(int count);
    // A new event that the view lets through, as the last row.
    void appended();
    // The number of rows shown, the cache left as it is: rows added or removed at the end.
    void set_rows(int rows);
    // Every shown row read again.
    void rows_changed();

private:
    // Reads the rows asked for while painting and has them painted again.
    void read_wanted();

    event_cache& m_cache;
    int m_rows = 0;
    // The rows asked for and not read yet (first, last), -1 for none.
    mutable int m_wanted_first = -1;
    mutable int m_wanted_last = -1;
};

} // namespace ryn_ui::qt
