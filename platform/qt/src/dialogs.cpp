#include "backend_private.h"
#include "controls.h"

namespace krx::qt::detail {

qt_backend::~qt_backend() {
    // A bound widget leaves the map as it goes (bind_window): the map is emptied before any goes.
    std::vector<QWidget*> windows;
    for (auto& [window, widget] : widgets())
        if (!widget->parentWidget())
            windows.push_back(widget);
    widgets().clear();
    for (QWidget* widget : windows)
        delete widget;
}

// From the application's font, as dialog units are: the letters' average width and the line's height.
SIZE qt_backend::dialog_base_units() {
    const krx::qt::base_units units = krx::qt::dialog_units();
    return SIZE{units.cx, units.cy};
}

bool qt_backend::create_dialog(HWND dialog, const krx::ui::dialog_template& layout, HWND owner) {
    const bool page = krx::ui::page_count(owner) > 0;
    QWidget* widget;
    if (page) {
        widget = new QWidget;
    } else if (QWidget* inside = (layout.style & WS_CHILD) ? krx::qt::widget_of(owner) : nullptr) {
        // A child dialog is drawn within its owner, not as a window of its own.
        widget = new QWidget(inside);
    } else {
        auto* d = new dialog_widget(parent_for(owner));
        d->window = dialog;
        d->setWindowTitle(qs(layout.caption));
        widget = d;
    }
    bind(widget, dialog);
    const SIZE units = dialog_base_units();
    auto px = [&](int x) { return x * units.cx / 4; };
    auto py = [&](int y) { return y * units.cy / 8; };
    QSize size(px(layout.cx), py(layout.cy));
    auto* resizable = (layout.style & WS_THICKFRAME) ? dynamic_cast<dialog_widget*>(widget) : nullptr;
    if (layout.style & WS_THICKFRAME) {
        // The template's size is the least it takes.
        widget->setMinimumSize(size);
        widget->resize(size);
        if (resizable) {
            resizable->setSizeGripEnabled(true);
            resizable->made_size = size;
        }
    } else if (page) {
        widget->setMinimumSize(size);
    } else {
        widget->setFixedSize(size);
    }
    std::vector<QWidget*> made;
    // Each widget draws its own control's window, also where several share an id (IDC_STATIC).
    const std::vector<HWND> windows = krx::ui::dialog_controls(dialog);
    // Radio buttons exclude each other within their group: from a control with WS_GROUP to the next.
    QButtonGroup* radios = nullptr;
    for (const auto& c : layout.controls) {
        QWidget* w = make_control(c, widget);
        if (c.style & WS_GROUP)
            radios = nullptr;
        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (!radios)
                radios = new QButtonGroup(widget);
            radios->addButton(radio);
        }
        w->setObjectName(QString::number(c.id));
        // A combo box's height in a template holds its drop-down list too.
        int height = c.kind == control_kind::combo_box ? w->sizeHint().height() : py(c.cy);
        int width = px(c.cx);
        // An etched line is its two pixels, dark over light, even where a unit is less.
        if (c.kind == control_kind::label && (c.style & label_type_mask) == label_etched_line)
            height = std::max(height, 2);
        if (c.kind == control_kind::label && (c.style & label_type_mask) == label_etched_vertical)
            width = std::max(width, 2);
        w->setGeometry(px(c.x), py(c.y), width, height);
        if (resizable && c.anchors)
            resizable->anchored_controls.push_back({w, w->geometry(), c.anchors});
        w->setEnabled(!(c.style & WS_DISABLED));
        if (HWND window =
                windows.size() == layout.controls.size() ? windows[made.size()] : GetDlgItem(dialog, c.id))
            bind(w, window);
        made.push_back(w);
    }
    // A label's mnemonic goes to the control that follows it in the template.
    for (std::size_t i = 0; i < made.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(made[i]);
        if (!label || layout.controls[i].kind != control_kind::label)
            continue;
        for (std::size_t j = i + 1; j < made.size() && !label->property("krx_no_prefix").toBool(); ++j) {
            const control_kind next = layout.controls[j].kind;
            if (next == control_kind::label || next == control_kind::group_box || next == control_kind::icon)
                continue;
            label->setBuddy(made[j]);
            break;
        }
        set_label_text(label, label->property("krx_text").toString());
    }
    return true;
}

void qt_backend::run_modal(HWND dialog) {
    auto* d = dynamic_cast<dialog_widget*>(krx::qt::widget_of(dialog));
    if (!d)
        return;
    if (!d->ended)
        d->exec();
}

void qt_backend::end_dialog(HWND dialog, INT_PTR result) {
    auto* d = dynamic_cast<dialog_widget*>(krx::qt::widget_of(dialog));
    if (!d)
        return;
    d->ended = true;
    d->done(static_cast<int>(result));
}

void qt_backend::destroy_dialog(HWND dialog) {
    QWidget* w = krx::qt::widget_of(dialog);
    if (!w)
        return;
    unbind_tree(w);
    w->hide();
    w->deleteLater();
}

LRESULT qt_backend::control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* w = krx::qt::widget_of(window);
    if (!w)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        set_text(w, qs(reinterpret_cast<const WCHAR*>(lParam)));
        return TRUE;
    case WM_GETTEXT:
        return copy_out(text_of(w), reinterpret_cast<WCHAR*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return text_of(w).size();
    case BM_GETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(w); box && box->checkState() == Qt::PartiallyChecked)
            return BST_INDETERMINATE;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK:
        // The third state, greyed, on a check box.
        if (auto* box = qobject_cast<QCheckBox*>(w); box && wParam == BST_INDETERMINATE) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
            return 0;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
            // A program may uncheck every radio of a group, as the standard control allows.
            QButtonGroup* group = b->group();
            const bool exclusive = group && group->exclusive();
            if (exclusive && wParam != BST_CHECKED)
                group->setExclusive(false);
            b->setChecked(wParam == BST_CHECKED);
            if (exclusive && wParam != BST_CHECKED)
                group->setExclusive(true);
        }
        return 0;
    default:
        break;
    }
    if (auto* address = dynamic_cast<ip_field*>(w))
        return address->message(message, wParam, lParam);
    if (auto* picker = dynamic_cast<date_field*>(w))
        return picker->message(message, wParam, lParam);
    if (auto* bar = dynamic_cast<progress_field*>(w))
        return bar->message(message, wParam, lParam);
    if (auto* picture = dynamic_cast<picture_field*>(w))
        return picture->message(message, wParam, lParam);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return items_message(combo, nullptr, message, wParam, lParam);
    if (auto* list = qobject_cast<QListWidget*>(w))
        return items_message(nullptr, list, message, wParam, lParam);
    if (auto* report = qobject_cast<QTreeWidget*>(w))
        return report_message(report, message, wParam, lParam);
    return 0;
}

bool qt_backend::window_rect(HWND window, RECT& rect) {
    QWidget* w = krx::qt::widget_of(window);
    if (!w)
        return false;
    QPoint at = w->mapToGlobal(QPoint(0, 0));
    rect = RECT{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
    return true;
}

void qt_backend::set_focus(HWND window) {
    if (QWidget* w = krx::qt::widget_of(window))
        w->setFocus(Qt::OtherFocusReason);
}

void qt_backend::show_window(HWND window, bool visible) {
    QWidget* w = krx::qt::widget_of(window);
    if (!w)
        return;
    // A page is shown by its tab.
    if (!w->isWindow() || qobject_cast<QDialog*>(w))
        w->setVisible(visible);
}

void qt_backend::enable_window(HWND window, bool enabled) {
    if (QWidget* w = krx::qt::widget_of(window))
        w->setEnabled(enabled);
}

void qt_backend::update_window(HWND window) {
    if (QWidget* w = krx::qt::widget_of(window))
        w->repaint();
}

void qt_backend::end_sheet(HWND sheet) {
    if (auto* d = qobject_cast<QDialog*>(krx::qt::widget_of(sheet)))
        d->done(0);
}

void qt_backend::unbind_tree(QWidget* w) {
    if (HWND window = krx::qt::window_of(w))
        widgets().erase(window);
    for (QWidget* child : w->findChildren<QWidget*>())
        if (HWND window = krx::qt::window_of(child); window && krx::qt::widget_of(window) == child)
            widgets().erase(window);
}

QWidget* qt_backend::parent_for(HWND owner) {
    for (HWND w = owner; w; w = GetParent(w))
        if (QWidget* widget = krx::qt::widget_of(w))
            return widget->window();
    // No owner: a window of its own (the active window may be one that is going).
    return nullptr;
}

QWidget* qt_backend::make_control(const krx::ui::control_template& c, QWidget* parent) {
    const QString text = qs(c.text);
    switch (c.kind) {
    case control_kind::label: {
        if ((c.style & label_type_mask) == label_etched_line ||
            (c.style & label_type_mask) == label_etched_vertical) {
            auto* line = new QFrame(parent);
            line->setFrameStyle(
                ((c.style & label_type_mask) == label_etched_line ? QFrame::HLine : QFrame::VLine) |
                QFrame::Sunken);
            return line;
        }
        auto* label = new QLabel(parent);
        label->setProperty("krx_no_prefix", (c.style & label_no_prefix) != 0);
        set_label_text(label, text);
        const DWORD type = c.style & label_type_mask;
        if (type == label_centre)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        else if (type == label_right)
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        else
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Left, centred and right labels break their lines at words, as the standard static control
        // does; the other kinds (no word wrap, simple) keep one line.
        label->setWordWrap(type == 0 || type == label_centre || type == label_right);
        return label;
    }
    case control_kind::edit: {
        if (c.style & ES_MULTILINE) {
            auto* edit = new QPlainTextEdit(text, parent);
            edit->setReadOnly(c.style & ES_READONLY);
            QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
                if (!edit->property("krx_filling").toBool())
                    send_command(edit, EN_CHANGE);
            });
            return edit;
        }
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(c.style & ES_READONLY);
        if (c.style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { send_command(edit, EN_CHANGE); });
        return edit;
    }
    case control_kind::button: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(c.style & BS_DEFPUSHBUTTON);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button,
                         [button] { send_command(button, BN_CLICKED); });
        return button;
    }
    case control_kind::check_box: {
        auto* box = new QCheckBox(text, parent);
        QObject::connect(box, &QCheckBox::clicked, box, [box] { send_command(box, BN_CLICKED); });
        return box;
    }
    case control_kind::radio: {
        auto* radio = new QRadioButton(text, parent);
        QObject::connect(radio, &QRadioButton::clicked, radio, [radio] { send_command(radio, BN_CLICKED); });
        return radio;
    }
    case control_kind::group_box:
        return new QGroupBox(text, parent);
    case control_kind::combo_box: {
        auto* combo = new QComboBox(parent);
        combo->setEditable((c.style & 0x3) == CBS_DROPDOWN);
        QObject::connect(combo, &QComboBox::activated, combo,
                         [combo] { send_command(combo, CBN_SELCHANGE); });
        return combo;
    }
    case control_kind::list_box: {
        auto* list = new QListWidget(parent);
        QObject::connect(list, &QListWidget::itemClicked, list,
                         [list] { send_command(list, CBN_SELCHANGE); });
        return list;
    }
    case control_kind::report_list: {
        auto* report = new report_view(parent, item_activated);
        report->setRootIsDecorated(false);
        report->setColumnCount(0);
        // Several rows (Ctrl and Shift as usual) unless the template asks for one.
        if (c.style & LVS_SINGLESEL) {
            report->setSelectionMode(QAbstractItemView::SingleSelection);
            QObject::connect(report, &QTreeWidget::currentItemChanged, report,
                             [report](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                                 if (report->property("krx_filling").toBool())
                                     return;
                                 report_changed(report, before, false);
                                 report_changed(report, now, true);
                             });
        } else {
            report->setSelectionMode(QAbstractItemView::ExtendedSelection);
            QObject::connect(report->selectionModel(), &QItemSelectionModel::selectionChanged, report,
                             [report](const QItemSelection& now, const QItemSelection& before) {
                                 if (!report->property("krx_filling").toBool())
                                     selection_turned(report, now, before);
                             });
        }
        QObject::connect(report, &QTreeWidget::itemChanged, report,
                         [report](QTreeWidgetItem* item, int column) {
                             if (column == 0 && !report->property("krx_filling").toBool())
                                 box_turned(report, item);
                         });
        report->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(report, &QWidget::customContextMenuRequested, report,
                         [report](const QPoint& at) { item_activated(report, at, NM_RCLICK); });
        report->header()->setSectionsClickable(true);
        QObject::connect(report->header(), &QHeaderView::sectionClicked, report,
                         [report](int column) { column_clicked(report, column); });
        return report;
    }
    case control_kind::icon:
        return new picture_field(c.style, parent);
    case control_kind::ip_address:
        return new ip_field(parent);
    case control_kind::date_time:
        return new date_field(c.style, parent);
    case control_kind::progress_bar:
        return new progress_field(parent);
    case control_kind::up_down:
        return new up_down_field(parent);
    }
    return new QWidget(parent);
}

void qt_backend::set_text(QWidget* w, const QString& text) {
    if (auto* address = dynamic_cast<ip_field*>(w))
        address->set_text(text);
    else if (auto* d = qobject_cast<QDialog*>(w))
        d->setWindowTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        set_label_text(label, text);
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setProperty("krx_filling", true);
        plain->setPlainText(text);
        plain->setProperty("krx_filling", false);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable())
        combo->setEditText(text);
    else
        w->setWindowTitle(text);
}

QString qt_backend::text_of(QWidget* w) {
    if (auto* address = dynamic_cast<ip_field*>(w))
        return address->text();
    if (auto* picker = dynamic_cast<date_field*>(w))
        return picker->text();
    if (auto* d = qobject_cast<QDialog*>(w))
        return d->windowTitle();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->property("krx_text").isValid() ? label->property("krx_text").toString() : label->text();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->currentItem() ? list->currentItem()->text() : QString();
    return w->windowTitle();
}

LRESULT qt_backend::items_message(QComboBox* combo, QListWidget* list, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
    QAbstractItemModel* model = combo ? combo->model() : list->model();
    const int count = model->rowCount();
    const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    auto current = [&] { return combo ? combo->currentIndex() : list->currentRow(); };
    auto set_current = [&](int i) {
        if (combo)
            combo->setCurrentIndex(i);
        else
            list->setCurrentRow(i);
    };
    auto item_text = [&](int i) { return model->index(i, 0).data().toString(); };
    auto insert = [&](int at, const QString& text) {
        int before = current();
        if (combo)
            combo->insertItem(at, text);
        else
            list->insertItem(at, text);
        // Only the user changes the selection of a combo box.
        if (combo && before == -1)
            combo->setCurrentIndex(-1);
    };
    auto find_from = [&](bool exact) -> LRESULT {
        const QString wanted = qs(reinterpret_cast<const WCHAR*>(lParam));
        for (int k = 1; k <= count; ++k) {
            int i = ((index + k) % count + count) % count;
            const QString t = item_text(i);
            if (exact ? t.compare(wanted, Qt::CaseInsensitive) == 0
                      : t.startsWith(wanted, Qt::CaseInsensitive))
                return i;
        }
        return CB_ERR;
    };
    switch (message) {
    case CB_ADDSTRING:
        insert(count, qs(reinterpret_cast<const WCHAR*>(lParam)));
        return count;
    case CB_INSERTSTRING: {
        int at = index == -1 ? count : index;
        if (at < 0 || at > count)
            return CB_ERR;
        insert(at, qs(reinterpret_cast<const WCHAR*>(lParam)));
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        model->removeRow(index);
        return count - 1;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return current();
    case CB_SETCURSEL:
        set_current(index >= 0 && index < count ? index : -1);
        return index >= 0 && index < count ? index : CB_ERR;
    case CB_GETLBTEXT:
        if (index < 0 || index >= count)
            return CB_ERR;
        return copy_out(item_text(index), reinterpret_cast<WCHAR*>(lParam),
                        static_cast<std::size_t>(item_text(index).size()) + 1);
    case CB_GETLBTEXTLEN:
        return index < 0 || index >= count ? CB_ERR : item_text(index).size();
    case CB_RESETCONTENT:
        if (combo)
            combo->clear();
        else
            list->clear();
        return 0;
    case CB_FINDSTRING:
        return count ? find_from(false) : CB_ERR;
    case CB_FINDSTRINGEXACT:
        return count ? find_from(true) : CB_ERR;
    case CB_SELECTSTRING: {
        LRESULT found = count ? find_from(false) : CB_ERR;
        if (found != CB_ERR)
            set_current(static_cast<int>(found));
        return found;
    }
    case CB_GETITEMDATA:
        return index >= 0 && index < count ? model->index(index, 0).data(Qt::UserRole).value<qlonglong>()
                                           : CB_ERR;
    case CB_SETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        model->setData(model->index(index, 0), QVariant::fromValue(static_cast<qlonglong>(lParam)),
                       Qt::UserRole);
        return 0;
    case CB_SHOWDROPDOWN:
        if (combo && wParam)
            combo->showPopup();
        return TRUE;
    default:
        return 0;
    }
}

} // namespace krx::qt::detail
