// What the Qt backend's sources share: the window map, texts in and out, the notifications' follow-up,
// the dialog and report-list widgets, and the backend class.
#pragma once

#include "qt_backend.h"

#include <krx/qt/metrics.h>
#include <krx/qt/window.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace krx::qt::detail {

using krx::ui::control_kind;

// A label's alignment (the low bits of its style) and its literal-ampersand flag.
constexpr DWORD label_type_mask = 0x1F;
constexpr DWORD label_centre = 0x1;
constexpr DWORD label_right = 0x2;
constexpr DWORD label_etched_line = 0x10;     // SS_ETCHEDHORZ
constexpr DWORD label_etched_vertical = 0x11; // SS_ETCHEDVERT
constexpr DWORD label_no_prefix = 0x80;

QString without_mnemonics(const QString& text);
void set_label_text(QLabel* label, const QString& text);
std::map<HWND, QWidget*>& widgets();

const char* const window_property = "krx_window";

QString qs(const WCHAR* text);
QString qs(std::u16string_view text);
LRESULT copy_out(const QString& text, WCHAR* out, std::size_t room);
std::vector<const std::function<void()>*>& sheet_refreshers();
void after_notification();
void close_help_popups();
void send_command(QWidget* control, WORD code);

// A modal or modeless dialog: closing it is the Cancel of its procedure. A resizable one moves and grows
// its anchored controls by the change of its size since it was made.
class dialog_widget final : public QDialog {
public:
    using QDialog::QDialog;
    HWND window = nullptr;
    bool ended = false;

    struct anchored {
        QWidget* control;
        QRect made; // its place when the dialog had its first size
        DWORD anchors;
    };
    std::vector<anchored> anchored_controls;
    QSize made_size;

    void reject() override {
        if (ended || !window)
            return QDialog::reject();
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        const int dx = width() - made_size.width();
        const int dy = height() - made_size.height();
        for (const auto& a : anchored_controls) {
            QRect place = a.made;
            if (a.anchors & krx::ui::anchor_move_x)
                place.translate(dx, 0);
            if (a.anchors & krx::ui::anchor_move_y)
                place.translate(0, dy);
            if (a.anchors & krx::ui::anchor_size_x)
                place.setWidth(std::max(a.made.width() + dx, 0));
            if (a.anchors & krx::ui::anchor_size_y)
                place.setHeight(std::max(a.made.height() + dy, 0));
            a.control->setGeometry(place);
        }
    }
};

// A dialog's report list. A left click is told to the dialog (as NM_CLICK) once the view has taken it, so
// a box the click turned has told its change first, as the standard control does. A left double click is
// told (as NM_DBLCLK) and taken: its first press chose the row, and the view would take the double click
// for a press on whatever the dialog put under the pointer since (the rows of a container it opened); the
// release that ends it tells no click.
class report_view final : public QTreeWidget {
public:
    using told_fn = std::function<void(QTreeWidget*, QPoint, UINT)>;
    report_view(QWidget* parent, told_fn told) : QTreeWidget(parent), m_told(std::move(told)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_second = false;
        QTreeWidget::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QTreeWidget::mouseDoubleClickEvent(event);
            return;
        }
        m_second = true;
        event->accept();
        // The dialog may close the list from its notification.
        const auto told = m_told;
        told(this, event->position().toPoint(), NM_DBLCLK);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = event->button() == Qt::LeftButton && !std::exchange(m_second, false);
        const QPoint at = event->position().toPoint();
        const QPointer<report_view> alive(this);
        QTreeWidget::mouseReleaseEvent(event);
        if (click && alive) {
            const auto told = m_told;
            told(this, at, NM_CLICK);
        }
    }

private:
    told_fn m_told;
    bool m_second = false;
};

class qt_backend final : public krx::ui::backend {
public:
    ~qt_backend() override;
    int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;
    UINT track_popup_menu(HMENU menu, UINT, int x, int y, HWND owner) override;
    void beep(UINT) override { QApplication::beep(); }
    HWND html_help(HWND caller, const WCHAR*, UINT command, DWORD_PTR data) override;
    SIZE dialog_base_units() override;
    bool create_dialog(HWND dialog, const krx::ui::dialog_template& layout, HWND owner) override;
    void run_modal(HWND dialog) override;
    void end_dialog(HWND dialog, INT_PTR result) override;
    void destroy_dialog(HWND dialog) override;
    LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool window_rect(HWND window, RECT& rect) override;
    void set_focus(HWND window) override;
    void show_window(HWND window, bool visible) override;
    void enable_window(HWND window, bool enabled) override;
    void update_window(HWND window) override;
    void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) override;
    void end_sheet(HWND sheet) override;
    bool choose_file(bool save, OPENFILENAMEW& request) override;

private:
    static void bind(QWidget* w, HWND window) { krx::qt::bind_window(w, window); }
    static void unbind_tree(QWidget* w);
    static QWidget* parent_for(HWND owner);
    static void fill_menu(QMenu& popup, HMENU menu);
    static QWidget* make_control(const krx::ui::control_template& c, QWidget* parent);
    static void report_changed(QTreeWidget* report, QTreeWidgetItem* item, bool selected);
    static void selection_turned(QTreeWidget* report, const QItemSelection& now,
                                 const QItemSelection& before);
    static void column_clicked(QTreeWidget* report, int column);
    static void item_activated(QTreeWidget* report, QPoint at, UINT code);

    // A row's state image (LVIS_STATEIMAGEMASK) is kept under state_image_role; with LVS_EX_CHECKBOXES
    // images 1 and 2 are drawn as the row's check state.
    static constexpr int state_image_role = Qt::UserRole + 1;

    static bool has_boxes(QTreeWidget* report);
    static UINT image_of(QTreeWidgetItem* r) { return r->data(0, state_image_role).toUInt(); }
    static void set_image(QTreeWidget* report, QTreeWidgetItem* r, UINT image);
    static void box_turned(QTreeWidget* report, QTreeWidgetItem* item);
    static void set_text(QWidget* w, const QString& text);
    static QString text_of(QWidget* w);
    static LRESULT items_message(QComboBox* combo, QListWidget* list, UINT message, WPARAM wParam,
                                 LPARAM lParam);
    template <typename Delete>
    static void forget_selection(QTreeWidget* report, Delete erase);
    static LRESULT report_message(QTreeWidget* report, UINT message, WPARAM wParam, LPARAM lParam);
};

} // namespace krx::qt::detail
