/*
 * Makes a QTreeWidget behave as a Win32 report list. report_message carries out the LVM_ messages
 * on the tree, while the other handlers turn the user's actions into WM_NOTIFY messages for the
 * parent of the list's window. Shared state sits in properties of the tree: krx_filling marks
 * changes made by the code itself, krx_extended holds the extended style and krx_bare marks a list
 * whose only column was made up. A row keeps its lParam and its state image in column 0.
 * Notifications are synchronous, so the dialog may change the list before they return.
 */
#include "backend_private.h"

namespace krx::qt::detail {

// Tells the dialog that one row was selected or unselected. Without a row or a parent window it
// returns before touching the selection.
void qt_backend::report_changed(QTreeWidget* report, QTreeWidgetItem* item, bool selected) {
    HWND window = krx::qt::window_of(report);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!item || !dialog)
        return;
    // The standard control tells a change after its state changed: a click makes a row current before
    // it selects it, so the row of a single-selection list is selected (or unselected) first.
    if (report->selectionMode() == QAbstractItemView::SingleSelection)
        item->setSelected(selected);
    int id = GetDlgCtrlID(window);
    NMLISTVIEW change{};
    change.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
    change.iItem = report->indexOfTopLevelItem(item);
    // A row of a list of several rows keeps its focus apart from its selection.
    const UINT turned = report->selectionMode() == QAbstractItemView::SingleSelection
                            ? (LVIS_SELECTED | LVIS_FOCUSED)
                            : LVIS_SELECTED;
    // Focus that does not change must appear in both states. In a list of several rows, selecting
    // the current row goes from LVIS_FOCUSED to LVIS_FOCUSED | LVIS_SELECTED; in a
    // single-selection list this is 0 and both bits turn together.
    const UINT kept = turned == LVIS_SELECTED && report->currentItem() == item ? LVIS_FOCUSED : 0;
    change.uNewState = (selected ? turned : 0) | kept;
    change.uOldState = (selected ? 0 : turned) | kept;
    change.uChanged = LVIF_STATE;
    // The value the dialog gave with LVIF_PARAM, or 0 for a row that was given none.
    change.lParam = item->data(0, Qt::UserRole).value<qlonglong>();
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
    after_notification();
}

// The user's change of a list of several rows: each row unselected, then each selected, in row order.
// The rows are held by persistent indexes, since the dialog may refill the list from a notification.
void qt_backend::selection_turned(QTreeWidget* report, const QItemSelection& now,
                                  const QItemSelection& before) {
    auto rows_of = [report](const QItemSelection& ranges) {
        std::vector<QPersistentModelIndex> rows;
        for (const QItemSelectionRange& range : ranges)
            for (int r = range.top(); r <= range.bottom(); ++r)
                rows.emplace_back(report->model()->index(r, 0, range.parent()));
        // Sorting comes first because unique drops only neighbouring duplicates. Ranges of rows 4
        // to 5 and 1 to 2 give 1, 2, 4, 5.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.row() < b.row(); });
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    };
    // Both lists are complete before the first notification goes out, since a handler may alter
    // the selection or the rows. A row deleted meanwhile has an invalid index and is passed over.
    const auto gone = rows_of(before);
    const auto come = rows_of(now);
    for (const auto& row : gone)
        if (row.isValid())
            report_changed(report, report->itemFromIndex(row), false);
    for (const auto& row : come)
        if (row.isValid())
            report_changed(report, report->itemFromIndex(row), true);
}

// A click on a heading, told as LVN_COLUMNCLICK with the column (the owner sorts, if it will).
void qt_backend::column_clicked(QTreeWidget* report, int column) {
    HWND window = krx::qt::window_of(report);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!dialog)
        return;
    const int id = GetDlgCtrlID(window);
    NMLISTVIEW click{};
    click.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_COLUMNCLICK};
    // A heading belongs to no row.
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&click));
    after_notification();
}

// A click (NM_CLICK), right click (NM_RCLICK) or double click (NM_DBLCLK) at a point in the viewport,
// told as the standard control does: the row and column under it (-1 off the rows) and the point in the
// list's client coordinates.
void qt_backend::item_activated(QTreeWidget* report, QPoint at, UINT code) {
    HWND window = krx::qt::window_of(report);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!dialog)
        return;
    const int id = GetDlgCtrlID(window);
    const QModelIndex index = report->indexAt(at);
    // indexAt wants viewport coordinates, the dialog wants those of the whole list. With a header
    // 24 pixels high above the viewport, the point (10, 5) is told as (10, 29).
    const QPoint client = at + report->viewport()->geometry().topLeft();
    NMITEMACTIVATE click{};
    click.hdr = NMHDR{window, static_cast<UINT_PTR>(id), code};
    click.iItem = index.isValid() ? index.row() : -1;
    click.iSubItem = index.isValid() ? index.column() : 0;
    click.ptAction = POINT{client.x(), client.y()};
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&click));
    after_notification();
}

// A list that was never given an extended style has no such property, which reads as 0: no boxes.
bool qt_backend::has_boxes(QTreeWidget* report) {
    return report->property("krx_extended").toUInt() & LVS_EX_CHECKBOXES;
}

// Sets a row's state image and, with boxes, its check state; tells nobody.
void qt_backend::set_image(QTreeWidget* report, QTreeWidgetItem* r, UINT image) {
    // The former value is put back at the end instead of false, so that a call made during a
    // longer fill does not end that fill's mark.
    const QVariant filling = report->property("krx_filling");
    report->setProperty("krx_filling", true);
    r->setData(0, state_image_role, image);
    if (has_boxes(report)) {
        r->setFlags(r->flags() | Qt::ItemIsUserCheckable);
        // State image 2 is a checked box and 3 a partially checked one; any other number, 0
        // included, shows an empty box.
        r->setCheckState(0, image == 2 ? Qt::Checked : image == 3 ? Qt::PartiallyChecked : Qt::Unchecked);
    } else {
        r->setFlags(r->flags() & ~Qt::ItemIsUserCheckable);
        // Qt draws a box wherever this role holds a value, so clearing the flag alone would leave
        // the box visible.
        r->setData(0, Qt::CheckStateRole, QVariant());
    }
    report->setProperty("krx_filling", filling);
}

// The user turned a row's box: its state image follows, then LVN_ITEMCHANGED.
void qt_backend::box_turned(QTreeWidget* report, QTreeWidgetItem* item) {
    if (!item || !has_boxes(report))
        return;
    // Any other change of the row (its text) leaves the check state as its image shows it.
    const UINT before = image_of(item);
    const Qt::CheckState shown = before == 2   ? Qt::Checked
                                 : before == 3 ? Qt::PartiallyChecked
                                               : Qt::Unchecked;
    if (item->checkState(0) == shown)
        return;
    // Ticking an empty box: the image before is 1, the box now reads checked, so the new image is
    // 2 and the dialog is told of a change from 0x1000 to 0x2000.
    const UINT now = item->checkState(0) == Qt::Checked ? 2 : 1;
    // These bits go into both the old and the new state, so that only the state image differs
    // between them.
    const UINT selection =
        (item->isSelected() ? LVIS_SELECTED : 0u) | (report->currentItem() == item ? LVIS_FOCUSED : 0u);
    // Storing the image is itself a change of the item, hence the mark. It is done before the
    // notification so that a dialog asking for the row's state gets the new image.
    report->setProperty("krx_filling", true);
    item->setData(0, state_image_role, now);
    report->setProperty("krx_filling", false);
    HWND window = krx::qt::window_of(report);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!dialog)
        return;
    const int id = GetDlgCtrlID(window);
    NMLISTVIEW change{};
    change.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
    change.iItem = report->indexOfTopLevelItem(item);
    change.uNewState = selection | INDEXTOSTATEIMAGEMASK(now);
    change.uOldState = selection | INDEXTOSTATEIMAGEMASK(before);
    change.uChanged = LVIF_STATE;
    change.lParam = item->data(0, Qt::UserRole).value<qlonglong>();
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
    after_notification();
}

// Deleting rows of a list of several rows tells nobody of the selection they took with them, as the
// standard control does (a single-selection list still tells the row that becomes current).
template <typename Delete>
void qt_backend::forget_selection(QTreeWidget* report, Delete erase) {
    if (report->selectionMode() == QAbstractItemView::SingleSelection) {
        erase();
        return;
    }
    const QVariant filling = report->property("krx_filling");
    report->setProperty("krx_filling", true);
    erase();
    report->setProperty("krx_filling", filling);
}

// For most messages wParam is a row or column index and lParam points to a structure. The helpers
// below are shared by the cases; indexes out of range answer with a failure value, except where an
// insertion clamps them.
LRESULT qt_backend::report_message(QTreeWidget* report, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken on entry and not refreshed: after a case inserts or deletes a row, neither count nor
    // row() fits the list any more.
    const int count = report->topLevelItemCount();
    const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    // Cast for every message, but only the cases whose message carries an LVITEMW read through it.
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    auto row = [&](int i) { return i >= 0 && i < count ? report->topLevelItem(i) : nullptr; };
    // Applies only the bits named in the mask, under the krx_filling mark, as the change is the
    // program's and not the user's.
    auto set_state = [&](QTreeWidgetItem* r, UINT state, UINT mask) {
        report->setProperty("krx_filling", true);
        if (mask & LVIS_SELECTED) {
            // One selected row at most in a single-selection list, as the user's choice leaves it.
            if ((state & LVIS_SELECTED) && report->selectionMode() == QAbstractItemView::SingleSelection)
                report->clearSelection();
            r->setSelected(state & LVIS_SELECTED);
        }
        // Focus can be given to a row but not taken away: a clear LVIS_FOCUSED bit is ignored.
        // NoUpdate keeps the move of the current row from changing the selection.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            report->setCurrentItem(r, 0, QItemSelectionModel::NoUpdate);
        report->setProperty("krx_filling", false);
        // Runs after the mark is dropped, since set_image raises and restores it itself.
        if (mask & LVIS_STATEIMAGEMASK)
            set_image(report, r, STATEIMAGEMASKTOINDEX(state));
    };
    // Puts a row's state together from the tree: a selected, focused row with state image 2 gives
    // 0x2003.
    auto state_of = [&](QTreeWidgetItem* r) {
        return (r->isSelected() ? LVIS_SELECTED : 0u) | (report->currentItem() == r ? LVIS_FOCUSED : 0u) |
               INDEXTOSTATEIMAGEMASK(image_of(r));
    };
    auto set_cell = [&](QTreeWidgetItem* r, int sub, const WCHAR* text) {
        if (sub >= 0)
            r->setText(sub, qs(text));
    };
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        // The first column named takes the place of the one rows were given without any.
        const bool bare = report->property("krx_bare").toBool();
        // A bare list counts as having no columns, so the new heading lands on the made-up column
        // and the labels already in the rows appear under it.
        if (bare) {
            report->setProperty("krx_bare", false);
            report->setHeaderHidden(false);
        }
        int columns = bare ? 0 : report->columnCount();
        // An index past the end appends: with two columns, index 9 becomes 2, and that is the
        // position returned.
        int at = std::clamp(index, 0, columns);
        QStringList labels;
        for (int i = 0; i < columns; ++i)
            labels << report->headerItem()->text(i);
        labels.insert(at, column && (column->mask & LVCF_TEXT) ? qs(column->pszText) : QString());
        report->setColumnCount(columns + 1);
        report->setHeaderLabels(labels);
        if (column && (column->mask & LVCF_WIDTH))
            report->setColumnWidth(at, krx::qt::scaled(column->cx));
        return at;
    }
    case LVM_DELETECOLUMN: {
        const int columns = report->columnCount();
        // The made-up column of a bare list was never inserted by the dialog, so it cannot be
        // deleted either.
        if (report->property("krx_bare").toBool() || index < 0 || index >= columns)
            return FALSE;
        QStringList labels;
        QList<int> widths;
        for (int i = 0; i < columns; ++i)
            if (i != index) {
                labels << report->headerItem()->text(i);
                widths << report->columnWidth(i);
            }
        // Texts after the deleted column move one place to the left. Deleting column 1 of A, B, C
        // copies C's text over B's, and the smaller column count then cuts off the last place.
        // Only text moves, so the lParam and state image in column 0 stay with the row.
        for (int i = 0; i < count; ++i)
            for (int c = index; c + 1 < columns; ++c)
                row(i)->setText(c, row(i)->text(c + 1));
        report->setColumnCount(columns - 1);
        report->setHeaderLabels(labels);
        // The header keeps widths by position, so each remaining column gets its own back. They
        // are already in screen pixels and must not be scaled again.
        for (int i = 0; i < widths.size(); ++i)
            report->setColumnWidth(i, widths[i]);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        // Undoes the scaling done when the width was set: at a scale of 1.5, a width of 100 is
        // kept as 150 and told as 100.
        return index >= 0 && index < report->columnCount() ? krx::qt::unscaled(report->columnWidth(index))
                                                           : 0;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || index >= report->columnCount())
            return FALSE;
        report->setColumnWidth(index, krx::qt::scaled(LOWORD(static_cast<ULONG_PTR>(lParam))));
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD before = report->property("krx_extended").toUInt();
        // A mask of 0 replaces the whole style; any other mask changes only the bits it names.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        const DWORD now = (before & ~mask) | (static_cast<DWORD>(lParam) & mask);
        report->setProperty("krx_extended", static_cast<uint>(now));
        // The rows need work only when the box bit itself turned.
        if ((before ^ now) & LVS_EX_CHECKBOXES)
            for (int i = 0; i < count; ++i) {
                QTreeWidgetItem* r = row(i);
                // Rows without an image get 1, an empty box, when boxes are switched on. Otherwise
                // the image number stays the same, and the call only adds or removes the box that
                // shows it.
                set_image(report, r, (now & LVS_EX_CHECKBOXES) && image_of(r) == 0 ? 1 : image_of(r));
            }
        return before;
    }
    case LVM_INSERTITEMW: {
        if (!item)
            return -1;
        int at = std::clamp(item->iItem, 0, count);
        // A list given no column (as a list of labels is) shows its labels in one, without a header.
        if (report->columnCount() == 0) {
            report->setColumnCount(1);
            report->setHeaderHidden(true);
            report->setProperty("krx_bare", true);
        }
        // Text and lParam are set while the row is outside the tree, so that filling it raises no
        // change signals.
        auto* r = new QTreeWidgetItem;
        if (item->mask & LVIF_TEXT)
            set_cell(r, 0, item->pszText);
        if (item->mask & LVIF_PARAM)
            r->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(item->lParam)));
        report->insertTopLevelItem(at, r);
        // Selection and focus need a row that is already in the tree, so the state comes after the
        // insertion.
        if (item->mask & LVIF_STATE)
            set_state(r, item->state, item->stateMask);
        // With boxes on, a new row starts unchecked unless its state has just brought an image.
        if (has_boxes(report) && image_of(r) == 0)
            set_image(report, r, 1);
        return at;
    }
    case LVM_SETITEMW: {
        QTreeWidgetItem* r = item ? row(item->iItem) : nullptr;
        if (!r)
            return FALSE;
        if (item->mask & LVIF_TEXT)
            set_cell(r, item->iSubItem, item->pszText);
        if (item->mask & LVIF_PARAM)
            r->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(item->lParam)));
        if (item->mask & LVIF_STATE)
            set_state(r, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_SETITEMTEXTW:
        if (!item || !row(index))
            return FALSE;
        set_cell(row(index), item->iSubItem, item->pszText);
        return TRUE;
    case LVM_GETITEMW: {
        QTreeWidgetItem* r = item ? row(item->iItem) : nullptr;
        if (!r)
            return FALSE;
        if (item->mask & LVIF_TEXT)
            copy_out(r->text(item->iSubItem), item->pszText,
                     static_cast<std::size_t>(std::max(item->cchTextMax, 0)));
        if (item->mask & LVIF_PARAM)
            item->lParam = static_cast<LPARAM>(r->data(0, Qt::UserRole).value<qlonglong>());
        // Only the bits asked for in stateMask are returned.
        if (item->mask & LVIF_STATE)
            item->state = state_of(r) & item->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXTW:
        if (!item || !row(index))
            return 0;
        return copy_out(row(index)->text(item->iSubItem), item->pszText,
                        static_cast<std::size_t>(std::max(item->cchTextMax, 0)));
    case LVM_GETITEMCOUNT:
        return count;
    case LVM_DELETEITEM:
        if (!row(index))
            return FALSE;
        // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
        forget_selection(report, [&] { delete report->takeTopLevelItem(index); });
        return TRUE;
    case LVM_DELETEALLITEMS:
        forget_selection(report, [&] { report->clear(); });
        return TRUE;
    case LVM_GETNEXTITEM: {
        UINT flags = LOWORD(static_cast<ULONG_PTR>(lParam));
        // The search starts after the given row, or at row 0 for -1, so a dialog can pass each
        // answer back in until it gets -1. When both flags are given, a row must meet both.
        for (int i = index < 0 ? 0 : index + 1; i < count; ++i) {
            UINT state = state_of(row(i));
            if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED))
                continue;
            return i;
        }
        return -1;
    }
    case LVM_SETITEMSTATE:
        if (!item)
            return FALSE;
        // Index -1 addresses every row. Selecting them all in a single-selection list leaves just
        // the last one selected, as each selection clears the one before.
        for (int i = 0; i < count; ++i)
            if (index == -1 || i == index)
                set_state(row(i), item->state, item->stateMask);
        return index == -1 || row(index) != nullptr;
    case LVM_GETITEMSTATE:
        return row(index) ? state_of(row(index)) & static_cast<UINT>(lParam) : 0;
    case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hit)
            return -1;
        // The list's client area holds its header and the rows' viewport.
        const QPoint at = QPoint(hit->pt.x, hit->pt.y) - report->viewport()->geometry().topLeft();
        // A point on the header falls above the viewport and would have a negative y here, so it
        // counts as off the rows.
        QTreeWidgetItem* r = report->viewport()->rect().contains(at) ? report->itemAt(at) : nullptr;
        hit->iSubItem = 0;
        hit->iItem = r ? report->indexOfTopLevelItem(r) : -1;
        hit->flags = r ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
        if (r && has_boxes(report)) {
            // The style knows where it draws a box, so it is asked with an option shaped like the
            // cell. visualItemRect covers the row's whole width, hence the cut to column 0.
            QStyleOptionViewItem option;
            option.initFrom(report->viewport());
            option.rect = report->visualItemRect(r);
            option.rect.setLeft(report->header()->sectionViewportPosition(0));
            option.rect.setWidth(report->columnWidth(0));
            option.features |= QStyleOptionViewItem::HasCheckIndicator;
            const QRect box =
                report->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, report);
            if (box.contains(at))
                hit->flags = LVHT_ONITEMSTATEICON;
        }
        return hit->iItem;
    }
    case LVM_GETSUBITEMRECT: {
        // A cell of a row (its column in top) in the list's client coordinates, the header above.
        auto* cell = reinterpret_cast<RECT*>(lParam);
        if (!cell || !row(index) || cell->top < 0 || cell->top >= report->columnCount())
            return FALSE;
        // Read before the structure is overwritten: top brings the column in and takes the cell's
        // upper edge out.
        const int column = cell->top;
        const QRect line = report->visualItemRect(row(index));
        const QPoint origin = report->viewport()->geometry().topLeft();
        // With the viewport at (0, 24), a column at 100 that is 80 wide and a row at 40 that is 20
        // high, the result is left 100, top 64, right 180, bottom 84.
        const int left = origin.x() + report->header()->sectionViewportPosition(column);
        *cell = RECT{left, origin.y() + line.top(), left + report->header()->sectionSize(column),
                     origin.y() + line.top() + line.height()};
        return TRUE;
    }
    default:
        return 0;
    }
}

} // namespace krx::qt::detail
