// The custom controls of the dialogs: the IPv4 field, the date-time picker, the static image, the
// progress bar and the up-down arrows.
#pragma once

#include "backend_private.h"

namespace krx::qt::detail {

// An octet of the IPv4 field: left when it loses the focus, blank or not (editingFinished skips a blank one).
class octet_edit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Runs at each loss of focus, after QLineEdit's own handling; stays empty until ip_field sets
    // it.
    std::function<void()> on_left;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        // The base class may emit editingFinished here, so one departure can reach ip_field::left
        // twice; its edited flag stops the second call.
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
            // Typing is held to 0 to 255 here; a narrower range set by IPM_SETRANGE is applied
            // only when the octet is left.
            field->setValidator(new QIntValidator(0, 255, field));
            m_fields[static_cast<std::size_t>(i)] = field;
            row->addWidget(field, 1);
            // textEdited comes from the user's typing and not from setText, so values set by the
            // program send no EN_CHANGE and do not mark the octet as edited.
            QObject::connect(field, &QLineEdit::textEdited, field, [this, i](const QString& text) {
                close_help_popups();
                m_edited[static_cast<std::size_t>(i)] = true;
                send_command(this, EN_CHANGE);
                // Three digits move on to the next octet.
                if (text.size() == 3 && i < 3) {
                    // Moving the focus makes this octet leave, so its IPN_FIELDCHANGED follows the
                    // EN_CHANGE just sent.
                    m_fields[static_cast<std::size_t>(i) + 1]->setFocus(Qt::OtherFocusReason);
                    m_fields[static_cast<std::size_t>(i) + 1]->selectAll();
                }
            });
            field->on_left = [this, i] { left(i); };
            // Enter finishes an octet without taking its focus away, which on_left alone would
            // miss.
            QObject::connect(field, &QLineEdit::editingFinished, field, [this, i] { left(i); });
        }
    }

    // The octet's value, or -1 when it is blank or not a number; set_octet takes -1 the same way
    // to blank it.
    int octet(int i) const {
        const QString text = m_fields[static_cast<std::size_t>(i)]->text();
        bool ok = false;
        int value = text.toInt(&ok);
        return text.isEmpty() || !ok ? -1 : value;
    }
    void set_octet(int i, int value) {
        m_fields[static_cast<std::size_t>(i)]->setText(value < 0 ? QString() : QString::number(value));
    }

    // Blank octets leave their dots standing: 10, blank, 0, 1 gives "10..0.1", and an empty field
    // gives "...".
    QString text() const {
        QStringList parts;
        for (int i = 0; i < 4; ++i)
            parts << m_fields[static_cast<std::size_t>(i)]->text();
        return parts.join(QLatin1Char('.'));
    }
    // Parts that are missing, not numeric or outside 0 to 255 become blank, and parts after the
    // fourth are ignored: "10.0.300" gives 10, 0 and two blanks. The dialog is not told.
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
            // The first octet is the highest byte: 0xC0A80001 is shifted by 24, 16, 8 and 0 to
            // give 192, 168, 0 and 1.
            for (int i = 0; i < 4; ++i)
                set_octet(i, static_cast<int>((static_cast<DWORD>(lParam) >> (24 - 8 * i)) & 0xFF));
            return TRUE;
        case IPM_GETADDRESS: {
            DWORD address = 0;
            LRESULT filled = 0;
            // The address alone cannot tell a blank from a typed 0, so the result counts the
            // filled octets. 10, blank, blank, 1 gives the address 0x0A000001 and the count 2.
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
            // The low byte is the lower bound, the next one the upper: 0x140A means 10 to 20.
            // Reversed bounds are refused, since std::clamp in left() needs them in order. The
            // octet's present value is not changed until it is left.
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
                // Stops at the last octet even when it is filled: with 10 and 0 filled and the
                // rest blank the focus goes to index 2, with all four filled to index 3.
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
    // Ends the edit of one octet. The value is brought into its range, so 5 with a range of 10 to
    // 20 becomes 10, while a blank stays blank. An octet neither edited nor out of range is not
    // reported.
    void left(int i) {
        const auto k = static_cast<std::size_t>(i);
        int value = octet(i);
        const int kept = value < 0 ? value : std::clamp(value, m_ranges[k].first, m_ranges[k].second);
        if (!m_edited[k] && kept == value)
            return;
        // Cleared before the message goes out, so that another leave signal, even one raised while
        // the dialog handles this message, does not report the same edit again.
        m_edited[k] = false;
        if (kept != value)
            set_octet(i, kept);
        // A field that goes (its dialog ended or destroyed) tells nobody.
        HWND window = krx::qt::window_of(this);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog || krx::qt::widget_of(window) != this || !isVisible())
            return;
        const int id = GetDlgCtrlID(window);
        // The dialog gets a pointer to this structure and may rewrite iValue before SendMessageW
        // returns; a blank octet is passed as -1.
        NMIPADDRESS change{{window, static_cast<UINT_PTR>(id), IPN_FIELDCHANGED}, i, kept};
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
        // A negative answer blanks the octet. set_octet raises no textEdited, so the correction
        // does not mark it as edited.
        if (change.iValue != kept)
            set_octet(i, change.iValue < 0 ? -1 : std::clamp(change.iValue, 0, 255));
        after_notification();
    }

    std::array<QLineEdit*, 4> m_fields{};
    std::array<std::pair<int, int>, 4> m_ranges{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
    // Set by typing and cleared by left(); tells a real edit from focus merely passing through.
    std::array<bool, 4> m_edited{};
};

// The date-time picker: a QDateTimeEdit showing the date or the time of day of the SYSTEMTIME it keeps; the
// fields it does not show stay as they were set. It starts at the current local time.
class date_field final : public QDateTimeEdit {
public:
    // DTS_TIMEFORMAT has more than one bit and shares one with DTS_UPDOWN, so the whole pattern is
    // compared; a plain test for non-zero would take a date picker with arrows for a time picker.
    date_field(DWORD style, QWidget* parent)
        : QDateTimeEdit(parent), m_style(style), m_time_format((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
        if (m_time_format) {
            setDisplayFormat(QStringLiteral("H:mm:ss"));
        } else {
            setDisplayFormat((style & DTS_LONGDATEFORMAT) ? QStringLiteral("MMMM d, yyyy")
                                                          : QStringLiteral("M/d/yyyy"));
            // Matches the earliest year DTM_SETSYSTEMTIME accepts; Qt's own default minimum is
            // later and would shift older dates.
            setMinimumDate(QDate(1601, 1, 1));
            setCalendarPopup(!(style & DTS_UPDOWN));
        }
        if (style & DTS_RIGHTALIGN)
            setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GetLocalTime(&m_value);
        show_value();
        // Connected after the first filling, so setting up the picker tells the dialog nothing.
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
                // Only a picker with DTS_SHOWNONE can hold no date. The display and the kept value
                // stay as they are; m_none just changes the answer of DTM_GETSYSTEMTIME until a
                // valid time is set or the user edits.
                if (!(m_style & DTS_SHOWNONE))
                    return FALSE;
                m_none = true;
                return TRUE;
            }
            if (wParam != GDT_VALID || !time)
                return FALSE;
            // Everything is checked before m_value is touched, so a refused time leaves the picker
            // as it was. The date must be valid even for a time picker, as it is kept and handed
            // back.
            const QDate date(time->wYear, time->wMonth, time->wDay);
            if (!date.isValid() || time->wYear < 1601 || time->wYear > 9999 || time->wHour > 23 ||
                time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
                return FALSE;
            m_value = *time;
            // The caller's day of the week is replaced by the real one. Qt counts Monday as 1 to
            // Sunday as 7, SYSTEMTIME has Sunday as 0, and 7 % 7 gives that 0.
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
        // Starts from the kept time so that hidden fields survive: a date picker set to May 1,
        // 14:30 and moved to May 2 by the user still gives 14:30.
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
        // setTime and setDate emit dateTimeChanged just as an edit does; the flag makes changed()
        // ignore the program's own filling.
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
        // The new value is kept before the check for a dialog, so DTM_GETSYSTEMTIME is right even
        // if nobody could be told. An edit also ends the state without a date.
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
        // STM_SETICON carries the handle in wParam; STM_SETIMAGE has the image type there and the
        // handle in lParam.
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
    // Takes a new image and returns the handle it replaces, but only when that was of the same
    // type: a bitmap set over an icon returns 0. The handles are not destroyed here.
    LRESULT set(UINT type, HANDLE image) {
        const auto before = reinterpret_cast<LRESULT>(m_type == type ? m_image : nullptr);
        m_type = type;
        m_image = image;
        // Emptied first, so an image that cannot be found or decoded shows nothing instead of the
        // previous picture; its handle is kept all the same.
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

    // Scales from m_picture and not from the pixmap shown, so repeated resizing does not add up
    // losses. A bitmap of 200 by 100 in a room of 50 by 50 is drawn as 50 by 25; icons are not
    // scaled.
    void fit() {
        if (m_picture.isNull() || m_type != IMAGE_BITMAP) {
            setPixmap(m_picture);
            return;
        }
        const QSize room = contentsRect().size();
        // Before the control has a size there is nothing to scale to; resizeEvent calls fit()
        // again when it gets one.
        setPixmap(room.isEmpty() ? m_picture
                                 : m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    UINT m_type = IMAGE_ICON;
    HANDLE m_image = nullptr;
    QPixmap m_picture;
};

// The progress bar: it keeps the range and the position the program gave (the position clamped to the
// range, as the standard control does) and shows them; a reversed range is shown as its ends swapped, an
// empty one (both ends equal) as an empty bar, not as Qt's busy one.
class progress_field final : public QProgressBar {
public:
    explicit progress_field(QWidget* parent) : QProgressBar(parent) {
        setTextVisible(false);
        show_value();
    }

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        // Taken before the switch because set_range overwrites both ends. Each end is packed as 16
        // bits, so the initial 0 to 100 comes back as 0x00640000; PBM_GETRANGE gives the full
        // values.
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
    // std::clamp needs its bounds in order, which a reversed range does not have: with 100 to 0 a
    // value of 130 becomes 100.
    int clamped(int value) const {
        return std::clamp(value, std::min(m_low, m_high), std::max(m_low, m_high));
    }
    void set_range(int low, int high) {
        m_low = low;
        m_high = high;
        // A position outside the new range moves to its nearer end: 80 becomes 50 when the range
        // changes to 0 to 50.
        m_position = clamped(m_position);
        show_value();
    }
    void show_value() {
        if (m_low == m_high) {
            setRange(0, 1);
            setValue(0);
            return;
        }
        // The range goes first, because QProgressBar ignores a value outside the range it has at
        // that moment.
        setRange(std::min(m_low, m_high), std::max(m_low, m_high));
        setValue(m_position);
    }

    int m_low = 0, m_high = 100, m_position = 0;
};

// The up-down control: two arrow buttons, "up" over "down", each click told to the dialog as
// UDN_DELTAPOS with a delta of -1 (up) or +1 (down); the dialog moves whatever it moves.
class up_down_field final : public QWidget {
public:
    explicit up_down_field(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int delta : {-1, 1}) {
            auto* arrow =
                new QPushButton(delta < 0 ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"), this);
            arrow->setObjectName(delta < 0 ? QStringLiteral("up") : QStringLiteral("down"));
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could
            // then press an arrow.
            arrow->setAutoDefault(false);
            // A click leaves the focus where it was, so a field being edited beside the arrows is
            // not left by it.
            arrow->setFocusPolicy(Qt::NoFocus);
            arrow->setMinimumSize(1, 1);
            // The arrow's text would otherwise ask for more room than the control has; ignoring
            // the size hint lets the two buttons share the height equally.
            arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            QFont small = arrow->font();
            small.setPointSizeF(small.pointSizeF() * 0.6);
            arrow->setFont(small);
            column->addWidget(arrow, 1);
            QObject::connect(arrow, &QPushButton::clicked, this, [this, delta] { tell(delta); });
        }
    }

private:
    // Each click sends one notice with the step in iDelta; iPos stays 0, as no position is kept
    // here. Neither the dialog's answer nor a changed iDelta is read back.
    void tell(int delta) {
        close_help_popups();
        HWND window = krx::qt::window_of(this);
        HWND dialog = window ? GetParent(window) : nullptr;
        if (!dialog)
            return;
        const int id = GetDlgCtrlID(window);
        NMUPDOWN notice{};
        notice.hdr = NMHDR{window, static_cast<UINT_PTR>(id), UDN_DELTAPOS};
        notice.iDelta = delta;
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&notice));
        after_notification();
    }
};

} // namespace krx::qt::detail
