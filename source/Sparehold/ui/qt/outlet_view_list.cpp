/*
 * Shows the outlet rows in a Qt table and hands drags over it to the view. Column widths travel
 * both ways: the rows' widths are scaled onto the header, and a header resize is unscaled and
 * stored back in the rows. Drag enter, move and drop share one method, which finds the row,
 * collects the dragged formats and lets the view's answer decide whether Qt accepts.
 */
#include "outlet_view_list.h"

#include <krx/qt/metrics.h>
#include <krx/qt/rows_table.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace sparehold_console::qt {

namespace {

// The private formats of a views' drag.
krx_ctrls::drag_formats formats_of(const QMimeData* data) {
    krx_ctrls::drag_formats formats;
    if (!data)
        return formats;
    for (const char* type : {krx_ctrls::drag_object_type, krx_ctrls::drag_moniker_type}) {
        const QString name = QString::fromLatin1(type);
        // A format the drag lacks gets no entry, so the view can tell it from one that is present
        // but empty.
        if (!data->hasFormat(name))
            continue;
        const QByteArray bytes = data->data(name);
        formats[type] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    return formats;
}

// The status cells' text in their colours.
const krx::qt::rows_columns columns{.count = outlet_columns,
                                    .captions = outlet_column_captions,
                                    .coloured_column = status_column,
                                    .colour_role = Qt::ForegroundRole,
                                    .colour = status_colour,
                                    .cells_aligned = true};

using outlet_model_base = krx::qt::rows_model<outlet_rows, &outlet_row::cells>;

class outlet_model final : public outlet_model_base {
public:
    outlet_model(outlet_rows& rows, std::function<void()> on_widths)
        : outlet_model_base(rows, columns, std::move(on_widths)) {}

    // The arguments swap places here: row first coming in, column first going on.
    void changed(int row, int column) override { changed_cell(row, column); }
    void widths_changed() override { tell_layout(); }
};

class outlet_list final : public krx::qt::rows_list<outlet_model, outlet_view_events> {
public:
    // The callback given to the base uses m_rows, which is set only after the base is built, so it
    // must not run before then.
    outlet_list(outlet_rows& rows, outlet_view_events& events, QWidget* parent)
        : rows_list(events, parent, rows, [this] { apply_widths(); }), m_rows(rows) {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        // Runs before the connection below, so the first layout is not reported as a resize.
        apply_widths();
        QObject::connect(horizontalHeader(), &QHeaderView::sectionResized, this,
                         [this](int column, int, int size) {
                             // resizeSection emits sectionResized during the call. Without this
                             // test, apply_widths would write each width back after a trip through
                             // scaling and could alter it by rounding.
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
    // Over a row the view decides; the row under the pointer is selected while it would link.
    void dragEnterEvent(QDragEnterEvent* e) override { over(e, false); }
    void dragMoveEvent(QDragMoveEvent* e) override { over(e, false); }
    void dropEvent(QDropEvent* e) override { over(e, true); }

private:
    // Below the last row indexAt gives an invalid index, and the view is asked with row -1. During
    // a drop the view does the binding inside drag_over, so it is called exactly once per event.
    void over(QDropEvent* e, bool drop) {
        const QModelIndex under = indexAt(e->position().toPoint());
        const int row = under.isValid() ? under.row() : -1;
        const DWORD effect = m_events.drag_over(row, formats_of(e->mimeData()), drop);
        if (effect == krx_ctrls::drop_effect_link) {
            // A drop leaves the selection as the last move set it.
            if (!drop)
                selectRow(row);
            e->setDropAction(Qt::LinkAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

    // Held by reference: the rows must outlive this list.
    outlet_rows& m_rows;
    bool m_applying = false;
};

using qt_outlet_view_window = krx::qt::rows_window<outlet_view_window, outlet_list>;

} // namespace

std::unique_ptr<outlet_view_window> make_outlet_view_window(const outlet_view_request& request) {
    return krx::qt::make_rows_window<qt_outlet_view_window>(request, QStringLiteral("outlets"));
}

} // namespace sparehold_console::qt
