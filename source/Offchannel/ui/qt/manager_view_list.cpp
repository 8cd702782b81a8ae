#include "manager_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/rows_table.h>

#include <QFontMetrics>

namespace offchannel_console::qt {

namespace {

const krx::qt::rows_columns columns{.count = manager_columns, .captions = manager_column_captions};

using manager_model_base = krx::qt::rows_model<manager_rows, &manager_row::texts>;

class manager_model final : public manager_model_base {
public:
    explicit manager_model(manager_rows& rows) : manager_model_base(rows, columns) {}

    void changed(int row) override { changed_row(row); }
    void removed(int row) override { removed_row(row); }
};

// Every column as wide as its caption plus 15 pixels.
class manager_list final : public krx::qt::rows_list<manager_model, manager_view_events> {
public:
    manager_list(manager_rows& rows, manager_view_events& events, QWidget* parent)
        : rows_list(events, parent, rows) {
        setSortingEnabled(false);
        const QFontMetrics metrics(horizontalHeader()->font());
        for (int c = 0; c < manager_columns; ++c)
            horizontalHeader()->resizeSection(
                c, metrics.horizontalAdvance(QString::fromUtf16(manager_column_captions[c])) + 15);
    }
};

class qt_manager_view_window final : public krx::qt::rows_window<manager_view_window, manager_list> {
public:
    using rows_window::rows_window;

    int column_width(int column) const override {
        return m_list ? krx::qt::unscaled(m_list->horizontalHeader()->sectionSize(column)) : 0;
    }
    void set_column_width(int column, int width) override {
        if (m_list)
            m_list->horizontalHeader()->resizeSection(column, krx::qt::scaled(width));
    }
};

} // namespace

std::unique_ptr<manager_view_window> make_manager_view_window(const manager_view_request& request) {
    return krx::qt::make_rows_window<qt_manager_view_window>(request, QStringLiteral("oob-channels"));
}

} // namespace offchannel_console::qt
