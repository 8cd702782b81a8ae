// The Qt backend: boxes, popup menus, text pop-ups, file choosers, dialogs drawn from their templates, and
// the property-sheet host.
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

namespace {

using krx::ui::control_kind;

// A label's alignment (the low bits of its style) and its literal-ampersand flag.
constexpr DWORD label_type_mask = 0x1F;
constexpr DWORD label_centre = 0x1;
constexpr DWORD label_right = 0x2;
constexpr DWORD label_no_prefix = 0x80;

// A control text as shown without mnemonics: "&" marks the next character, "&&" is one ampersand.
QString without_mnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size())
            break;
        shown += text[i];
    }
    return shown;
}

// A label's text: its buddy takes the mnemonic, a label without one draws the text without the marks, one
// with the literal flag (never given a buddy) draws every ampersand. The text as given stays the window's.
void set_label_text(QLabel* label, const QString& text) {
    label->setProperty("krx_text", text);
    const bool literal = label->property("krx_no_prefix").toBool();
    label->setText(literal || label->buddy() ? text : without_mnemonics(text));
}

std::map<HWND, QWidget*>& widgets() {
    static std::map<HWND, QWidget*> map;
    return map;
}

const char* const window_property = "krx_window";

QString qs(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies text out as WM_GETTEXT does: at most room - 1 characters and the terminator; the count copied.
LRESULT copy_out(const QString& text, WCHAR* out, std::size_t room) {
    if (!out || room == 0)
        return 0;
    std::size_t n = std::min(static_cast<std::size_t>(text.size()), room - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// The open sheets' refresh of their buttons, run after every notification a control sent.
std::vector<const std::function<void()>*>& sheet_refreshers() {
    static std::vector<const std::function<void()>*> list;
    return list;
}

void after_notification() {
    for (const auto* refresh : std::vector(sheet_refreshers()))
        (*refresh)();
}

// A text pop-up stays until the user acts again: edits a field, presses a button, or another pop-up comes.
void close_help_popups() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("help_popup"))
            top->close();
}

void send_command(QWidget* control, WORD code) {
    close_help_popups();
    HWND window = krx::qt::window_of(control);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!dialog)
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window)), code),
                 reinterpret_cast<LPARAM>(window));
    after_notification();
}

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

// An octet of the IPv4 field: left when it loses the focus, blank or not (editingFinished skips a blank one).
class octet_edit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> on_left;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (on_left)
            on_left();
    }
};

// The IPv4 field: four octet edits between dots. A blank octet reads 0; an octet the user leaves is kept
// in its range and told to the dialog (IPN_FIELDCHANGED), which may change it.
class ip_field final : public QFrame {
public:
    explicit ip_field(QWidget* parent) : QFrame(parent) {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(0);
        for (int i = 0; i < 4; ++i) {
            if (i)
                row->addWidget(new QLabel(QStringLiteral("."), this));
            auto* field = new octet_edit(this);
            field->setObjectName(QStringLiteral("octet%1").arg(i));
            field->setFrame(false);
            field->setAlignment(Qt::AlignCenter);
            field->setMaxLength(3);
            field->setValidator(new QIntValidator(0, 255, field));
            m_fields[static_cast<std::size_t>(i)] = field;
            row->addWidget(field, 1);
            QObject::connect(field, &QLineEdit::textEdited, field, [this, i](const QString& text) {
                close_help_popups();
                m_edited[static_cast<std::size_t>(i)] = true;
                send_command(this, EN_CHANGE);
                // Three digits move on to the next octet.
                if (text.size() == 3 && i < 3) {
                    m_fields[static_cast<std::size_t>(i) + 1]->setFocus(Qt::OtherFocusReason);
                    m_fields[static_cast<std::size_t>(i) + 1]->selectAll();
                }
            });
            field->on_left = [this, i] { left(i); };
            QObject::connect(field, &QLineEdit::editingFinished, field, [this, i] { left(i); });
        }
    }

    int octet(int i) const {
        const QString text = m_fields[static_cast<std::size_t>(i)]->text();
        bool ok = false;
        int value = text.toInt(&ok);
        return text.isEmpty() || !ok ? -1 : value;
    }
    void set_octet(int i, int value) {
        m_fields[static_cast<std::size_t>(i)]->setText(value < 0 ? QString() : QString::number(value));
    }

    QString text() const {
        QStringList parts;
        for (int i = 0; i < 4; ++i)
            parts << m_fields[static_cast<std::size_t>(i)]->text();
        return parts.join(QLatin1Char('.'));
    }
    void set_text(const QString& text) {
        const QStringList parts = text.split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            int value = i < parts.size() ? parts[i].trimmed().toInt(&ok) : -1;
            set_octet(i, ok && value >= 0 && value <= 255 ? value : -1);
        }
    }

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case IPM_SETADDRESS:
            for (int i = 0; i < 4; ++i)
                set_octet(i, static_cast<int>((static_cast<DWORD>(lParam) >> (24 - 8 * i)) & 0xFF));
            return TRUE;
        case IPM_GETADDRESS: {
            DWORD address = 0;
            LRESULT filled = 0;
            for (int i = 0; i < 4; ++i) {
                int value = octet(i);
                address = (address << 8) | static_cast<DWORD>(value < 0 ? 0 : value);
                filled += value >= 0;
            }
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = address;
            return filled;
        }
        case IPM_CLEARADDRESS:
            for (int i = 0; i < 4; ++i)
                set_octet(i, -1);
            return 0;
        case IPM_ISBLANK:
            for (int i = 0; i < 4; ++i)
                if (octet(i) >= 0)
                    return FALSE;
            return TRUE;
        case IPM_SETRANGE: {
            const int low = static_cast<int>(lParam & 0xFF);
            const int high = static_cast<int>((lParam >> 8) & 0xFF);
            if (wParam > 3 || low > high)
                return FALSE;
            m_ranges[wParam] = {low, high};
            return TRUE;
        }
        case IPM_SETFOCUS: {
            // Past the last octet: the first blank one.
            std::size_t i = wParam;
            if (i > 3) {
                i = 0;
                while (i < 3 && octet(static_cast<int>(i)) >= 0)
                    ++i;
            }
            m_fields[i]->setFocus(Qt::OtherFocusReason);
            m_fields[i]->selectAll();
            return 0;
        }
        default:
            return 0;
        }
    }

private:
    void left(int i) {
        const auto k = static_cast<std::size_t>(i);
        int value = octet(i);
        const int kept = value < 0 ? value : std::clamp(value, m_ranges[k].first, m_ranges[k].second);
        if (!m_edited[k] && kept == value)
            return;
        m_edited[k] = false;
        if (kept != value)
            set_octet(i, kept);
        // A field that goes (its dialog ended or destroyed) tells nobody.
        HWND window = krx::qt::window_of(this);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog || krx::qt::widget_of(window) != this || !isVisible())
            return;
        const int id = GetDlgCtrlID(window);
        NMIPADDRESS change{{window, static_cast<UINT_PTR>(id), IPN_FIELDCHANGED}, i, kept};
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
        if (change.iValue != kept)
            set_octet(i, change.iValue < 0 ? -1 : std::clamp(change.iValue, 0, 255));
        after_notification();
    }

    std::array<QLineEdit*, 4> m_fields{};
    std::array<std::pair<int, int>, 4> m_ranges{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
    std::array<bool, 4> m_edited{};
};

// The date-time picker: a QDateTimeEdit showing the date or the time of day of the SYSTEMTIME it keeps; the
// fields it does not show stay as they were set. It starts at the current local time.
class date_field final : public QDateTimeEdit {
public:
    date_field(DWORD style, QWidget* parent)
        : QDateTimeEdit(parent), m_style(style), m_time_format((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
        if (m_time_format) {
            setDisplayFormat(QStringLiteral("H:mm:ss"));
        } else {
            setDisplayFormat((style & DTS_LONGDATEFORMAT) ? QStringLiteral("MMMM d, yyyy")
                                                          : QStringLiteral("M/d/yyyy"));
            setMinimumDate(QDate(1601, 1, 1));
            setCalendarPopup(!(style & DTS_UPDOWN));
        }
        if (style & DTS_RIGHTALIGN)
            setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GetLocalTime(&m_value);
        show_value();
        QObject::connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { changed(); });
    }

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
        switch (message) {
        case DTM_GETSYSTEMTIME:
            if (!time)
                return GDT_ERROR;
            if (m_none)
                return static_cast<LRESULT>(GDT_NONE);
            *time = value();
            return static_cast<LRESULT>(GDT_VALID);
        case DTM_SETSYSTEMTIME: {
            if (wParam == GDT_NONE) {
                if (!(m_style & DTS_SHOWNONE))
                    return FALSE;
                m_none = true;
                return TRUE;
            }
            if (wParam != GDT_VALID || !time)
                return FALSE;
            const QDate date(time->wYear, time->wMonth, time->wDay);
            if (!date.isValid() || time->wYear < 1601 || time->wYear > 9999 || time->wHour > 23 ||
                time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
                return FALSE;
            m_value = *time;
            m_value.wDayOfWeek = static_cast<WORD>(date.dayOfWeek() % 7);
            m_none = false;
            show_value();
            return TRUE;
        }
        default:
            return 0;
        }
    }

private:
    // What is kept, with the fields shown as the user left them.
    SYSTEMTIME value() const {
        SYSTEMTIME t = m_value;
        if (m_time_format) {
            const QTime clock = time();
            t.wHour = static_cast<WORD>(clock.hour());
            t.wMinute = static_cast<WORD>(clock.minute());
            t.wSecond = static_cast<WORD>(clock.second());
        } else {
            const QDate day = date();
            t.wYear = static_cast<WORD>(day.year());
            t.wMonth = static_cast<WORD>(day.month());
            t.wDay = static_cast<WORD>(day.day());
            t.wDayOfWeek = static_cast<WORD>(day.dayOfWeek() % 7);
        }
        return t;
    }
    void show_value() {
        m_filling = true;
        if (m_time_format)
            setTime(QTime(m_value.wHour, m_value.wMinute, m_value.wSecond));
        else
            setDate(QDate(m_value.wYear, m_value.wMonth, m_value.wDay));
        m_filling = false;
    }
    void changed() {
        if (m_filling)
            return;
        m_value = value();
        m_none = false;
        HWND window = krx::qt::window_of(this);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog || krx::qt::widget_of(window) != this)
            return;
        const int id = GetDlgCtrlID(window);
        NMDATETIMECHANGE change{};
        change.nmhdr = NMHDR{window, static_cast<UINT_PTR>(id), DTN_DATETIMECHANGE};
        change.dwFlags = GDT_VALID;
        change.st = m_value;
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
        after_notification();
    }

    DWORD m_style;
    bool m_time_format;
    SYSTEMTIME m_value{};
    bool m_filling = false;
    bool m_none = false;
};

// A static image: the icon at its own size at the top left, or the bitmap scaled to the control keeping its
// proportions, centred; a sunken edge with SS_SUNKEN.
class picture_field final : public QLabel {
public:
    picture_field(DWORD style, QWidget* parent) : QLabel(parent) {
        if (style & SS_SUNKEN)
            setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case STM_SETICON:
            return set(IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
        case STM_SETIMAGE:
            return set(static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam));
        case STM_GETICON:
            return m_type == IMAGE_ICON ? reinterpret_cast<LRESULT>(m_image) : 0;
        case STM_GETIMAGE:
            return m_type == wParam ? reinterpret_cast<LRESULT>(m_image) : 0;
        default:
            return 0;
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    LRESULT set(UINT type, HANDLE image) {
        const auto before = reinterpret_cast<LRESULT>(m_type == type ? m_image : nullptr);
        m_type = type;
        m_image = image;
        m_picture = QPixmap();
        krx::ui::icon_image icon{};
        krx::ui::bitmap_image bitmap{};
        if (type == IMAGE_ICON && krx::ui::icon_of(static_cast<HICON>(image), icon))
            m_picture.loadFromData(icon.png.data(), static_cast<uint>(icon.png.size()), "PNG");
        else if (type == IMAGE_BITMAP && krx::ui::bitmap_of(static_cast<HBITMAP>(image), bitmap))
            m_picture.loadFromData(bitmap.png.data(), static_cast<uint>(bitmap.png.size()), "PNG");
        setAlignment(type == IMAGE_BITMAP ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
        fit();
        return before;
    }

    void fit() {
        if (m_picture.isNull() || m_type != IMAGE_BITMAP) {
            setPixmap(m_picture);
            return;
        }
        const QSize room = contentsRect().size();
        setPixmap(room.isEmpty() ? m_picture
                                 : m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    UINT m_type = IMAGE_ICON;
    HANDLE m_image = nullptr;
    QPixmap m_picture;
};

// The progress bar: it keeps the range and the position the program gave (the position clamped to the
// range, as the standard control does) and shows them; a reversed range is shown as its ends swapped.
class progress_field final : public QProgressBar {
public:
    explicit progress_field(QWidget* parent) : QProgressBar(parent) {
        setTextVisible(false);
        show_value();
    }

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        const LRESULT old_range = MAKELPARAM(static_cast<WORD>(m_low), static_cast<WORD>(m_high));
        switch (message) {
        case PBM_SETRANGE:
            set_range(LOWORD(lParam), HIWORD(lParam));
            return old_range;
        case PBM_SETRANGE32:
            set_range(static_cast<int>(wParam), static_cast<int>(lParam));
            return old_range;
        case PBM_SETPOS: {
            const int old = m_position;
            m_position = clamped(static_cast<int>(wParam));
            show_value();
            return old;
        }
        case PBM_GETRANGE:
            if (lParam)
                *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{m_low, m_high};
            return wParam ? m_low : m_high;
        case PBM_GETPOS:
            return m_position;
        default:
            return 0;
        }
    }

private:
    int clamped(int value) const {
        return std::clamp(value, std::min(m_low, m_high), std::max(m_low, m_high));
    }
    void set_range(int low, int high) {
        m_low = low;
        m_high = high;
        m_position = clamped(m_position);
        show_value();
    }
    void show_value() {
        setRange(std::min(m_low, m_high), std::max(m_low, m_high));
        setValue(m_position);
    }

    int m_low = 0, m_high = 100, m_position = 0;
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
    ~qt_backend() override {
        // A bound widget leaves the map as it goes (bind_window): the map is emptied before any goes.
        std::vector<QWidget*> windows;
        for (auto& [window, widget] : widgets())
            if (!widget->parentWidget())
                windows.push_back(widget);
        widgets().clear();
        for (QWidget* widget : windows)
            delete widget;
    }

    int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override {
        QMessageBox box(parent_for(owner));
        box.setWindowTitle(qs(caption));
        box.setText(qs(text));
        switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        static constexpr std::pair<int, QMessageBox::StandardButton> names[] = {
            {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel}, {IDABORT, QMessageBox::Abort},
            {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
            {IDNO, QMessageBox::No}};
        std::vector<int> ids;
        switch (type & 0xF) {
        case MB_OKCANCEL:
            ids = {IDOK, IDCANCEL};
            break;
        case MB_ABORTRETRYIGNORE:
            ids = {IDABORT, IDRETRY, IDIGNORE};
            break;
        case MB_YESNOCANCEL:
            ids = {IDYES, IDNO, IDCANCEL};
            break;
        case MB_YESNO:
            ids = {IDYES, IDNO};
            break;
        case MB_RETRYCANCEL:
            ids = {IDRETRY, IDCANCEL};
            break;
        default:
            ids = {IDOK};
            break;
        }
        std::map<QAbstractButton*, int> chosen;
        for (int id : ids)
            for (const auto& [known, standard] : names)
                if (known == id) {
                    QAbstractButton* button = box.addButton(standard);
                    button->setObjectName(QString::number(id));
                    chosen[button] = id;
                }
        box.setDefaultButton(static_cast<QPushButton*>(chosen.begin()->first));
        box.exec();
        auto it = chosen.find(box.clickedButton());
        if (it != chosen.end())
            return it->second;
        // Closed without a button: the box's Cancel (or its only button).
        return std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end() ? IDCANCEL
               : ids.size() == 1                                        ? ids.front()
                                                                        : 0;
    }

    UINT track_popup_menu(HMENU menu, UINT, int x, int y, HWND owner) override {
        QMenu popup(parent_for(owner));
        popup.setObjectName(QStringLiteral("popup"));
        fill_menu(popup, menu);
        QAction* chosen = popup.exec(QPoint(x, y));
        return chosen ? chosen->data().toUInt() : 0;
    }

    void beep(UINT) override { QApplication::beep(); }

    HWND html_help(HWND caller, const WCHAR*, UINT command, DWORD_PTR data) override {
        if (command != HH_DISPLAY_TEXT_POPUP || !data)
            return nullptr;
        const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
        close_help_popups();
        auto* label = new QLabel(qs(popup->pszText), parent_for(caller), Qt::ToolTip);
        label->setObjectName(QStringLiteral("help_popup"));
        label->setAttribute(Qt::WA_DeleteOnClose);
        label->setMargin(6);
        label->setWordWrap(true);
        label->setMaximumWidth(360);
        label->adjustSize();
        // Centred 4 pixels under the control that asked, else (a dialog or a page asked) centred at the
        // point given, which is where a dialog's field errors put it: under the field.
        QPoint at(popup->pt.x - label->width() / 2, popup->pt.y);
        if (QWidget* control = krx::qt::widget_of(caller); control && GetDlgCtrlID(caller) != 0) {
            QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
            at = QPoint(r.center().x() - label->width() / 2, r.bottom() + 1 + 4);
        }
        label->move(at);
        label->show();
        return nullptr;
    }

    // From the application's font, as dialog units are: the letters' average width and the line's height.
    SIZE dialog_base_units() override {
        const krx::qt::base_units units = krx::qt::dialog_units();
        return SIZE{units.cx, units.cy};
    }

    bool create_dialog(HWND dialog, const krx::ui::dialog_template& layout, HWND owner) override {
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
            w->setGeometry(px(c.x), py(c.y), px(c.cx), height);
            if (resizable && c.anchors)
                resizable->anchored_controls.push_back({w, w->geometry(), c.anchors});
            w->setEnabled(!(c.style & WS_DISABLED));
            if (HWND window = windows.size() == layout.controls.size() ? windows[made.size()]
                                                                       : GetDlgItem(dialog, c.id))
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
                if (next == control_kind::label || next == control_kind::group_box ||
                    next == control_kind::icon)
                    continue;
                label->setBuddy(made[j]);
                break;
            }
            set_label_text(label, label->property("krx_text").toString());
        }
        return true;
    }

    void run_modal(HWND dialog) override {
        auto* d = dynamic_cast<dialog_widget*>(krx::qt::widget_of(dialog));
        if (!d)
            return;
        if (!d->ended)
            d->exec();
    }

    void end_dialog(HWND dialog, INT_PTR result) override {
        auto* d = dynamic_cast<dialog_widget*>(krx::qt::widget_of(dialog));
        if (!d)
            return;
        d->ended = true;
        d->done(static_cast<int>(result));
    }

    void destroy_dialog(HWND dialog) override {
        QWidget* w = krx::qt::widget_of(dialog);
        if (!w)
            return;
        unbind_tree(w);
        w->hide();
        w->deleteLater();
    }

    LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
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

    bool window_rect(HWND window, RECT& rect) override {
        QWidget* w = krx::qt::widget_of(window);
        if (!w)
            return false;
        QPoint at = w->mapToGlobal(QPoint(0, 0));
        rect = RECT{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
        return true;
    }

    void set_focus(HWND window) override {
        if (QWidget* w = krx::qt::widget_of(window))
            w->setFocus(Qt::OtherFocusReason);
    }

    void show_window(HWND window, bool visible) override {
        QWidget* w = krx::qt::widget_of(window);
        if (!w)
            return;
        // A page is shown by its tab.
        if (!w->isWindow() || qobject_cast<QDialog*>(w))
            w->setVisible(visible);
    }

    void enable_window(HWND window, bool enabled) override {
        if (QWidget* w = krx::qt::widget_of(window))
            w->setEnabled(enabled);
    }

    void update_window(HWND window) override {
        if (QWidget* w = krx::qt::widget_of(window))
            w->repaint();
    }

    void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) override;
    void end_sheet(HWND sheet) override {
        if (auto* d = qobject_cast<QDialog*>(krx::qt::widget_of(sheet)))
            d->done(0);
    }

    bool choose_file(bool save, OPENFILENAMEW& request) override;

private:
    static void bind(QWidget* w, HWND window) { krx::qt::bind_window(w, window); }

    static void unbind_tree(QWidget* w) {
        if (HWND window = krx::qt::window_of(w))
            widgets().erase(window);
        for (QWidget* child : w->findChildren<QWidget*>())
            if (HWND window = krx::qt::window_of(child); window && krx::qt::widget_of(window) == child)
                widgets().erase(window);
    }

    static QWidget* parent_for(HWND owner) {
        for (HWND w = owner; w; w = GetParent(w))
            if (QWidget* widget = krx::qt::widget_of(w))
                return widget->window();
        // No owner: a window of its own (the active window may be one that is going).
        return nullptr;
    }

    static void fill_menu(QMenu& popup, HMENU menu) {
        int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            WCHAR text[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            // A popup's state holds its item count in the high byte, which may carry MF_SEPARATOR's bit.
            if (state & MF_POPUP) {
                QMenu* sub = popup.addMenu(qs(text));
                fill_menu(*sub, GetSubMenu(menu, i));
                continue;
            }
            if (state & MF_SEPARATOR) {
                popup.addSeparator();
                continue;
            }
            QAction* action = popup.addAction(qs(text));
            action->setData(GetMenuItemID(menu, i));
            action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
            if (state & MF_CHECKED) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }

    static QWidget* make_control(const krx::ui::control_template& c, QWidget* parent) {
        const QString text = qs(c.text);
        switch (c.kind) {
        case control_kind::label: {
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
            QObject::connect(radio, &QRadioButton::clicked, radio,
                             [radio] { send_command(radio, BN_CLICKED); });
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
        }
        return new QWidget(parent);
    }

    static void report_changed(QTreeWidget* report, QTreeWidgetItem* item, bool selected) {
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
        const UINT kept = turned == LVIS_SELECTED && report->currentItem() == item ? LVIS_FOCUSED : 0;
        change.uNewState = (selected ? turned : 0) | kept;
        change.uOldState = (selected ? 0 : turned) | kept;
        change.uChanged = LVIF_STATE;
        change.lParam = item->data(0, Qt::UserRole).value<qlonglong>();
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
        after_notification();
    }

    // The user's change of a list of several rows: each row unselected, then each selected, in row order.
    // The rows are held by persistent indexes, since the dialog may refill the list from a notification.
    static void selection_turned(QTreeWidget* report, const QItemSelection& now,
                                 const QItemSelection& before) {
        auto rows_of = [report](const QItemSelection& ranges) {
            std::vector<QPersistentModelIndex> rows;
            for (const QItemSelectionRange& range : ranges)
                for (int r = range.top(); r <= range.bottom(); ++r)
                    rows.emplace_back(report->model()->index(r, 0, range.parent()));
            std::sort(rows.begin(), rows.end(),
                      [](const auto& a, const auto& b) { return a.row() < b.row(); });
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            return rows;
        };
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
    static void column_clicked(QTreeWidget* report, int column) {
        HWND window = krx::qt::window_of(report);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog)
            return;
        const int id = GetDlgCtrlID(window);
        NMLISTVIEW click{};
        click.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_COLUMNCLICK};
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&click));
        after_notification();
    }

    // A click (NM_CLICK), right click (NM_RCLICK) or double click (NM_DBLCLK) at a point in the viewport,
    // told as the standard control does: the row and column under it (-1 off the rows) and the point in the
    // list's client coordinates.
    static void item_activated(QTreeWidget* report, QPoint at, UINT code) {
        HWND window = krx::qt::window_of(report);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog)
            return;
        const int id = GetDlgCtrlID(window);
        const QModelIndex index = report->indexAt(at);
        const QPoint client = at + report->viewport()->geometry().topLeft();
        NMITEMACTIVATE click{};
        click.hdr = NMHDR{window, static_cast<UINT_PTR>(id), code};
        click.iItem = index.isValid() ? index.row() : -1;
        click.iSubItem = index.isValid() ? index.column() : 0;
        click.ptAction = POINT{client.x(), client.y()};
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&click));
        after_notification();
    }

    // A row's state image (LVIS_STATEIMAGEMASK) is kept under state_image_role; with LVS_EX_CHECKBOXES
    // images 1 and 2 are drawn as the row's check state.
    static constexpr int state_image_role = Qt::UserRole + 1;

    static bool has_boxes(QTreeWidget* report) {
        return report->property("krx_extended").toUInt() & LVS_EX_CHECKBOXES;
    }
    static UINT image_of(QTreeWidgetItem* r) { return r->data(0, state_image_role).toUInt(); }
    // Sets a row's state image and, with boxes, its check state; tells nobody.
    static void set_image(QTreeWidget* report, QTreeWidgetItem* r, UINT image) {
        const QVariant filling = report->property("krx_filling");
        report->setProperty("krx_filling", true);
        r->setData(0, state_image_role, image);
        if (has_boxes(report)) {
            r->setFlags(r->flags() | Qt::ItemIsUserCheckable);
            r->setCheckState(0, image == 2 ? Qt::Checked : image == 3 ? Qt::PartiallyChecked : Qt::Unchecked);
        } else {
            r->setFlags(r->flags() & ~Qt::ItemIsUserCheckable);
            r->setData(0, Qt::CheckStateRole, QVariant());
        }
        report->setProperty("krx_filling", filling);
    }
    // The user turned a row's box: its state image follows, then LVN_ITEMCHANGED.
    static void box_turned(QTreeWidget* report, QTreeWidgetItem* item) {
        if (!item || !has_boxes(report))
            return;
        // Any other change of the row (its text) leaves the check state as its image shows it.
        const UINT before = image_of(item);
        const Qt::CheckState shown = before == 2   ? Qt::Checked
                                     : before == 3 ? Qt::PartiallyChecked
                                                   : Qt::Unchecked;
        if (item->checkState(0) == shown)
            return;
        const UINT now = item->checkState(0) == Qt::Checked ? 2 : 1;
        const UINT selection =
            (item->isSelected() ? LVIS_SELECTED : 0u) | (report->currentItem() == item ? LVIS_FOCUSED : 0u);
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

    static void set_text(QWidget* w, const QString& text) {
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

    static QString text_of(QWidget* w) {
        if (auto* address = dynamic_cast<ip_field*>(w))
            return address->text();
        if (auto* picker = dynamic_cast<date_field*>(w))
            return picker->text();
        if (auto* d = qobject_cast<QDialog*>(w))
            return d->windowTitle();
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->property("krx_text").isValid() ? label->property("krx_text").toString()
                                                         : label->text();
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

    static LRESULT items_message(QComboBox* combo, QListWidget* list, UINT message, WPARAM wParam,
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

    // Deleting rows of a list of several rows tells nobody of the selection they took with them, as the
    // standard control does (a single-selection list still tells the row that becomes current).
    template <typename Delete>
    static void forget_selection(QTreeWidget* report, Delete erase) {
        if (report->selectionMode() == QAbstractItemView::SingleSelection) {
            erase();
            return;
        }
        const QVariant filling = report->property("krx_filling");
        report->setProperty("krx_filling", true);
        erase();
        report->setProperty("krx_filling", filling);
    }

    static LRESULT report_message(QTreeWidget* report, UINT message, WPARAM wParam, LPARAM lParam) {
        const int count = report->topLevelItemCount();
        const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        auto row = [&](int i) { return i >= 0 && i < count ? report->topLevelItem(i) : nullptr; };
        auto set_state = [&](QTreeWidgetItem* r, UINT state, UINT mask) {
            report->setProperty("krx_filling", true);
            if (mask & LVIS_SELECTED) {
                // One selected row at most in a single-selection list, as the user's choice leaves it.
                if ((state & LVIS_SELECTED) && report->selectionMode() == QAbstractItemView::SingleSelection)
                    report->clearSelection();
                r->setSelected(state & LVIS_SELECTED);
            }
            if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
                report->setCurrentItem(r, 0, QItemSelectionModel::NoUpdate);
            report->setProperty("krx_filling", false);
            if (mask & LVIS_STATEIMAGEMASK)
                set_image(report, r, STATEIMAGEMASKTOINDEX(state));
        };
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
            if (bare) {
                report->setProperty("krx_bare", false);
                report->setHeaderHidden(false);
            }
            int columns = bare ? 0 : report->columnCount();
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
            if (report->property("krx_bare").toBool() || index < 0 || index >= columns)
                return FALSE;
            QStringList labels;
            QList<int> widths;
            for (int i = 0; i < columns; ++i)
                if (i != index) {
                    labels << report->headerItem()->text(i);
                    widths << report->columnWidth(i);
                }
            for (int i = 0; i < count; ++i)
                for (int c = index; c + 1 < columns; ++c)
                    row(i)->setText(c, row(i)->text(c + 1));
            report->setColumnCount(columns - 1);
            report->setHeaderLabels(labels);
            for (int i = 0; i < widths.size(); ++i)
                report->setColumnWidth(i, widths[i]);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH:
            return index >= 0 && index < report->columnCount() ? krx::qt::unscaled(report->columnWidth(index))
                                                               : 0;
        case LVM_SETCOLUMNWIDTH:
            if (index < 0 || index >= report->columnCount())
                return FALSE;
            report->setColumnWidth(index, krx::qt::scaled(LOWORD(static_cast<ULONG_PTR>(lParam))));
            return TRUE;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD before = report->property("krx_extended").toUInt();
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            const DWORD now = (before & ~mask) | (static_cast<DWORD>(lParam) & mask);
            report->setProperty("krx_extended", static_cast<uint>(now));
            if ((before ^ now) & LVS_EX_CHECKBOXES)
                for (int i = 0; i < count; ++i) {
                    QTreeWidgetItem* r = row(i);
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
            auto* r = new QTreeWidgetItem;
            if (item->mask & LVIF_TEXT)
                set_cell(r, 0, item->pszText);
            if (item->mask & LVIF_PARAM)
                r->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(item->lParam)));
            report->insertTopLevelItem(at, r);
            if (item->mask & LVIF_STATE)
                set_state(r, item->state, item->stateMask);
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
            forget_selection(report, [&] { delete report->takeTopLevelItem(index); });
            return TRUE;
        case LVM_DELETEALLITEMS:
            forget_selection(report, [&] { report->clear(); });
            return TRUE;
        case LVM_GETNEXTITEM: {
            UINT flags = LOWORD(static_cast<ULONG_PTR>(lParam));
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
            QTreeWidgetItem* r = report->viewport()->rect().contains(at) ? report->itemAt(at) : nullptr;
            hit->iSubItem = 0;
            hit->iItem = r ? report->indexOfTopLevelItem(r) : -1;
            hit->flags = r ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
            if (r && has_boxes(report)) {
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
            const int column = cell->top;
            const QRect line = report->visualItemRect(row(index));
            const QPoint origin = report->viewport()->geometry().topLeft();
            const int left = origin.x() + report->header()->sectionViewportPosition(column);
            *cell = RECT{left, origin.y() + line.top(), left + report->header()->sectionSize(column),
                         origin.y() + line.top() + line.height()};
            return TRUE;
        }
        default:
            return 0;
        }
    }
};

// ---- The property-sheet host ----

void qt_backend::run_sheet(HWND sheet, const PROPSHEETHEADERW& header) {
    const bool wizard = header.dwFlags & PSH_WIZARD;
    dialog_widget dialog(parent_for(header.hwndParent));
    dialog.window = nullptr; // closing is the Cancel button
    dialog.setObjectName(QStringLiteral("sheet"));
    dialog.setWindowTitle(qs(header.pszCaption));
    bind(&dialog, sheet);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);
    const int pages = krx::ui::page_count(sheet);
    for (int i = 0; i < pages; ++i) {
        auto* holder = new QWidget;
        new QVBoxLayout(holder);
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(holder, qs(krx::ui::page_title(sheet, i)));
    }
    if (wizard)
        tabs->tabBar()->hide();
    auto place = [&](int index) {
        QWidget* page = krx::qt::widget_of(krx::ui::sheet_page(sheet, index));
        QWidget* holder = tabs->widget(index);
        if (page && holder && page->parentWidget() != holder) {
            holder->layout()->addWidget(page);
            page->show();
        }
        if (page && tabs->tabText(index).isEmpty()) {
            WCHAR text[256] = {};
            if (GetWindowTextW(krx::ui::sheet_page(sheet, index), text, 256))
                tabs->setTabText(index, qs(text));
        }
    };
    place(krx::ui::current_page(sheet));
    tabs->setCurrentIndex(krx::ui::current_page(sheet));

    auto* buttons = new QDialogButtonBox(&dialog);
    layout->addWidget(buttons);
    QPushButton* apply = nullptr;
    auto add = [&](QDialogButtonBox::StandardButton standard, int button, const char* name) {
        QPushButton* b = buttons->addButton(standard);
        b->setObjectName(QString::fromLatin1(name));
        QObject::connect(b, &QPushButton::clicked, &dialog, [sheet, button] {
            close_help_popups();
            // A page that refuses shows its pop-up again; an apply that passes clears the change.
            krx::ui::press_button(sheet, button);
            after_notification();
        });
        return b;
    };
    if (wizard) {
        add(QDialogButtonBox::Cancel, PSBTN_CANCEL, "cancel");
        QPushButton* back = buttons->addButton(QStringLiteral("< Back"), QDialogButtonBox::ActionRole);
        back->setObjectName(QStringLiteral("back"));
        QObject::connect(back, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_BACK);
        });
        QPushButton* next = buttons->addButton(QStringLiteral("Next >"), QDialogButtonBox::ActionRole);
        next->setObjectName(QStringLiteral("next"));
        QObject::connect(next, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_NEXT);
        });
        QPushButton* finish = buttons->addButton(QStringLiteral("Finish"), QDialogButtonBox::AcceptRole);
        finish->setObjectName(QStringLiteral("finish"));
        QObject::disconnect(buttons, nullptr, &dialog, nullptr);
        QObject::connect(finish, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_FINISH);
        });
    } else {
        add(QDialogButtonBox::Ok, PSBTN_OK, "ok");
        add(QDialogButtonBox::Cancel, PSBTN_CANCEL, "cancel");
        if (!(header.dwFlags & PSH_NOAPPLYNOW))
            apply = add(QDialogButtonBox::Apply, PSBTN_APPLYNOW, "apply");
    }
    // The buttons act through press_button alone.
    QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, nullptr);
    QObject::disconnect(buttons, &QDialogButtonBox::rejected, &dialog, nullptr);

    std::function<void()> refresh = [&, sheet] {
        if (apply)
            apply->setEnabled(krx::ui::sheet_changed(sheet));
        if (wizard) {
            DWORD b = krx::ui::wizard_buttons(sheet);
            if (auto* back = dialog.findChild<QPushButton*>(QStringLiteral("back")))
                back->setEnabled(b & PSWIZB_BACK);
            if (auto* next = dialog.findChild<QPushButton*>(QStringLiteral("next")))
                next->setVisible(!(b & PSWIZB_FINISH));
            if (auto* finish = dialog.findChild<QPushButton*>(QStringLiteral("finish"))) {
                finish->setVisible((b & PSWIZB_FINISH) || pages == 1);
                finish->setEnabled(b & (PSWIZB_FINISH | PSWIZB_NEXT) || pages == 1);
            }
        }
        int current = krx::ui::current_page(sheet);
        if (current >= 0 && current != tabs->currentIndex()) {
            place(current);
            QSignalBlocker hold(tabs);
            tabs->setCurrentIndex(current);
        }
    };
    QObject::connect(tabs, &QTabWidget::currentChanged, &dialog, [&, sheet](int index) {
        // A page that refuses to be left keeps its tab.
        krx::ui::select_page(sheet, index);
        place(krx::ui::current_page(sheet));
        QSignalBlocker hold(tabs);
        tabs->setCurrentIndex(krx::ui::current_page(sheet));
        refresh();
    });
    // PSM_CHANGED and the wizard buttons come from the pages' procedures, which answer the notifications
    // the controls send: look after each.
    sheet_refreshers().push_back(&refresh);
    refresh();
    if (!krx::ui::sheet_page(sheet, 0) || krx::ui::current_page(sheet) >= 0)
        dialog.exec();
    std::erase(sheet_refreshers(), &refresh);
    // The pages' dialogs go with the sheet (destroy_dialog): take them out of the tabs first.
    for (int i = 0; i < pages; ++i)
        if (QWidget* page = krx::qt::widget_of(krx::ui::sheet_page(sheet, i)))
            page->setParent(nullptr);
    widgets().erase(sheet);
}

// ---- File choosers ----

bool qt_backend::choose_file(bool save, OPENFILENAMEW& request) {
    QFileDialog chooser(parent_for(request.hwndOwner), qs(request.lpstrTitle));
    chooser.setObjectName(QStringLiteral("file_chooser"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question only when asked for; must-exist is the open mode's own check.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, !(request.Flags & OFN_OVERWRITEPROMPT));
    if (!save && !(request.Flags & OFN_FILEMUSTEXIST))
        chooser.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const WCHAR* p = request.lpstrFilter; p && *p;) {
        QString name = qs(p);
        p += name.size() + 1;
        QString patterns = qs(p);
        p += patterns.size() + 1;
        filters << QStringLiteral("%1 (%2)").arg(name, patterns.replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    if (!filters.isEmpty()) {
        chooser.setNameFilters(filters);
        if (request.nFilterIndex >= 1 && request.nFilterIndex <= static_cast<DWORD>(filters.size()))
            chooser.selectNameFilter(filters[static_cast<int>(request.nFilterIndex) - 1]);
    }
    if (request.lpstrDefExt)
        chooser.setDefaultSuffix(qs(request.lpstrDefExt));
    if (request.lpstrInitialDir)
        chooser.setDirectory(qs(request.lpstrInitialDir));
    if (request.lpstrFile && *request.lpstrFile)
        chooser.selectFile(qs(request.lpstrFile));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return false;
    const QString path = chooser.selectedFiles().front();
    if (!request.lpstrFile || static_cast<std::size_t>(path.size()) + 1 > request.nMaxFile)
        return false;
    copy_out(path, request.lpstrFile, request.nMaxFile);
    if (!filters.isEmpty())
        request.nFilterIndex = static_cast<DWORD>(filters.indexOf(chooser.selectedNameFilter()) + 1);
    return true;
}

} // namespace

namespace krx::qt {

QWidget* widget_of(HWND window) {
    auto it = widgets().find(window);
    return it == widgets().end() ? nullptr : it->second;
}

HWND window_of(const QWidget* widget) {
    if (!widget)
        return nullptr;
    QVariant v = widget->property(window_property);
    return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

void bind_window(QWidget* w, HWND window) {
    widgets()[window] = w;
    w->setProperty(window_property, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
    // A widget that goes with its Qt parent (an owned dialog with its owner) leaves no stale entry.
    QObject::connect(w, &QObject::destroyed, [window, w] {
        auto it = widgets().find(window);
        if (it != widgets().end() && it->second == w)
            widgets().erase(it);
    });
}

} // namespace krx::qt

namespace krx::qt::detail {

std::unique_ptr<krx::ui::backend> make_backend() {
    return std::make_unique<qt_backend>();
}

} // namespace krx::qt::detail
