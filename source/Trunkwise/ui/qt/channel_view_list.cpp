#include "channel_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/rows_table.h>

namespace trunkwise_console::qt {

namespace {

// The status cells filled in their colours.
const krx::qt::rows_columns columns{.count = channel_columns,
                                    .captions = channel_column_captions,
                                    .coloured_column = 2,
                                    .colour_role = Qt::BackgroundRole,
                                    .colour = [](const std::u16string& text) { return status_colour(text); }};

using channel_model_base = krx::qt::rows_model<channel_rows, &channel_row::texts>;

class channel_model final : public channel_model_base {
public:
    channel_model(channel_rows& rows, std::function<void()> on_layout)
        : channel_model_base(rows, columns, std::move(on_layout)) {}

    void changed(int row) override { changed_row(row); }
    void removed(int row) override { removed_row(row); }
    void layout_changed() override { tell_layout(); }
};

class channel_list final : public krx::qt::rows_list<channel_model, channel_view_events> {
public:
    channel_list(channel_rows& rows, channel_view_events& events, QWidget* parent)
        : rows_list(events, parent, rows, [this] { apply_layout(); }), m_rows(rows) {
        QHeaderView* header = horizontalHeader();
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

private:
    channel_rows& m_rows;
    bool m_applying = false;
};

using qt_channel_view_window = krx::qt::rows_window<channel_view_window, channel_list>;

} // namespace

std::unique_ptr<channel_view_window> make_channel_view_window(const channel_view_request& request) {
    return krx::qt::make_rows_window<qt_channel_view_window>(request, QStringLiteral("channels"));
}

} // namespace trunkwise_console::qt
