/*
 * Simulates windows, dialogs and system prompts for tests, with no user present. create_dialog
 * turns a template into records in m_controls, keyed by window handle; control_message then
 * answers the program's messages from those records. The user's side, such as type, click and
 * choose, changes a record first and then sends the dialog the matching notification, so a handler
 * that reads the control sees the new state. Message boxes, menus and file prompts are recorded
 * and answered from queues the test fills beforehand. Modal dialogs and sheets hand control to a
 * callback of the test and are cancelled if it leaves them open.
 */
#include <krx/ui/testing/fake_backend.h>
#include <win/text.h>

#include <algorithm>
#include <array>

namespace krx::ui::testing {

namespace {

// The view points into the sender's buffer, so whatever is kept must be copied before the message
// returns.
std::u16string_view text_at(LPARAM lParam) {
    auto* p = reinterpret_cast<const WCHAR*>(lParam);
    return p ? std::u16string_view(p) : std::u16string_view();
}

// Copies at most max - 1 characters and terminates; the count copied.
LRESULT copy_out(std::u16string_view text, WCHAR* out, std::size_t max) {
    if (!out || max == 0)
        return 0;
    // One place is held back for the terminator, which text.copy does not write: "unit 7" with max
    // 4 gives "uni" and returns 3.
    std::size_t n = std::min(text.size(), max - 1);
    text.copy(out, n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Compares only as many characters as the prefix has; a text shorter than the prefix cannot match.
bool starts_no_case(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           krx::platform::compare_no_case(text.substr(0, prefix.size()), prefix) == 0;
}

int first_button(UINT type) {
    // The low four bits hold the set of buttons; icon and default-button flags lie above them.
    // MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 4 and answers IDYES.
    switch (type & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

} // namespace

fake_backend::fake_backend() {
    // Installed for the object's lifetime, so a test only has to construct one before the code it
    // runs.
    set_backend(this);
}

fake_backend::~fake_backend() {
    // A backend installed after this one stays in place; only our own registration is withdrawn.
    if (current_backend() == this)
        set_backend(nullptr);
}

int fake_backend::message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
    boxes.push_back(box{owner, std::u16string(text), std::u16string(caption), type});
    // Queued answers are used up in order, one a box, and are not checked against the buttons in
    // type. With none left the box's first button is the answer.
    if (box_answers.empty())
        return first_button(type);
    int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
}

// Records the menu's items as text, since the menu itself may be gone when the test looks, then
// answers with the next queued command, or 0 (nothing chosen) when the queue is empty.
UINT fake_backend::track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    menu_shown shown{menu, flags, POINT{x, y}, owner, {}};
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
            // A separator has no text; the "-" keeps an item's index equal to its position in the
            // menu.
            shown.items.push_back(u"-");
            continue;
        }
        // Room for 259 characters and the terminator; longer text is cut.
        WCHAR text[260];
        GetMenuStringW(menu, static_cast<UINT>(i), text, 260, MF_BYPOSITION);
        shown.items.push_back(text);
    }
    menus.push_back(std::move(shown));
    if (menu_answers.empty())
        return 0;
    UINT answer = menu_answers.front();
    menu_answers.pop_front();
    return answer;
}

HWND fake_backend::html_help(HWND caller, const WCHAR* file, UINT command, DWORD_PTR data) {
    help_shown shown;
    shown.caller = caller;
    shown.file = file ? file : u"";
    shown.command = command;
    // data is read as an HH_POPUP for this command alone; for others its meaning differs and it is
    // not recorded.
    if (command == HH_DISPLAY_TEXT_POPUP && data) {
        shown.popup = *reinterpret_cast<const HH_POPUP*>(data);
        if (shown.popup.pszText)
            shown.text = shown.popup.pszText;
        // The caller's string may not outlive the call, so the text is copied above and the
        // pointer dropped from the record.
        shown.popup.pszText = nullptr;
    }
    help.push_back(std::move(shown));
    return nullptr;
}

// The dialog gets a record of its own in the same table as its controls, so text, visible and
// window_rect work on it too. GetDlgItem must already find the child windows, as their handles are
// the keys.
bool fake_backend::create_dialog(HWND dialog, const dialog_template& layout, HWND) {
    control d;
    d.kind = control_kind::label;
    d.style = layout.style;
    d.text = layout.caption ? layout.caption : u"";
    // One dialog unit counts as two pixels in both directions: a layout 100 wide gives a rectangle
    // 200 wide, starting at origin.
    d.rect = RECT{origin.x, origin.y, origin.x + 2 * layout.cx, origin.y + 2 * layout.cy};
    // Hidden until run_modal or show_window shows it.
    d.visible = false;
    m_controls[dialog] = d;
    int group = 0;
    for (const auto& t : layout.controls) {
        HWND window = GetDlgItem(dialog, t.id);
        control c;
        // WS_GROUP opens a new group that lasts until the next control with that style. Styles of
        // group, none, none, group number the controls 1, 1, 1, 2; click uses the number to find
        // the radio buttons that exclude each other.
        group += (t.style & WS_GROUP) ? 1 : 0;
        c.group = group;
        c.kind = t.kind;
        c.id = t.id;
        c.style = t.style;
        c.dialog = dialog;
        c.text = t.text ? t.text : u"";
        c.rect = RECT{origin.x + 2 * t.x, origin.y + 2 * t.y, origin.x + 2 * (t.x + t.cx),
                      origin.y + 2 * (t.y + t.cy)};
        c.enabled = (t.style & WS_DISABLED) == 0;
        // Template text is not content for these kinds. Left in place, it would come back from
        // text() whenever nothing is selected.
        if (c.kind == control_kind::combo_box || c.kind == control_kind::report_list ||
            c.kind == control_kind::list_box)
            c.text.clear();
        if (c.kind == control_kind::date_time) {
            c.text.clear();
            // A picker starts at the current local time, so picked() gives that until something
            // sets another.
            GetLocalTime(&c.time);
        }
        m_controls[window] = c;
    }
    m_dialogs.push_back(dialog);
    return true;
}

// Runs no message loop: on_modal does the test's steps while the dialog counts as open, and the
// dialog is over when it returns.
void fake_backend::run_modal(HWND dialog) {
    m_controls[dialog].visible = true;
    if (on_modal)
        on_modal(dialog);
    // Cancelled when the steps did not end it, so a test without on_modal does not hang.
    if (!m_ended[dialog])
        EndDialog(dialog, IDCANCEL);
}

void fake_backend::end_dialog(HWND dialog, INT_PTR) {
    // Only marks the end. The records stay until destroy_dialog, so the controls can still be read
    // after the dialog has ended.
    m_ended[dialog] = true;
}

void fake_backend::destroy_dialog(HWND dialog) {
    // Removes the dialog's own record and those that name it as their dialog; erase returns the
    // next position, so the loop steps on only when nothing was removed.
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        if (it->first == dialog || it->second.dialog == dialog)
            it = m_controls.erase(it);
        else
            ++it;
    }
    m_dialogs.erase(std::remove(m_dialogs.begin(), m_dialogs.end(), dialog), m_dialogs.end());
    // A later dialog may get the same handle value; a flag left behind would make run_modal take
    // it for already ended.
    m_ended.erase(dialog);
    if (m_focus && !m_controls.count(m_focus))
        m_focus = nullptr;
}

// Null when the id has no record. The pointer is good only until destroy_dialog removes the
// record, so look it up again after sending a message whose handler might close the dialog.
fake_backend::control* fake_backend::find(HWND dialog, int id) {
    auto it = m_controls.find(GetDlgItem(dialog, id));
    return it == m_controls.end() ? nullptr : &it->second;
}

const fake_backend::control* fake_backend::find(HWND dialog, int id) const {
    auto it = m_controls.find(GetDlgItem(dialog, id));
    return it == m_controls.end() ? nullptr : &it->second;
}

// Messages common to several kinds are answered first, then the control's kind picks the handler
// for the rest. A window without a record answers 0.
LRESULT fake_backend::control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = m_controls.find(window);
    if (it == m_controls.end())
        return 0;
    control& c = it->second;
    switch (message) {
    case WM_SETTEXT:
        c.text = text_at(lParam);
        return TRUE;
    case WM_GETTEXT:
        // Goes through text(window) rather than c.text, so a combo box answers with its selected
        // item. wParam is the buffer's size with the terminator included.
        return copy_out(text(window), reinterpret_cast<WCHAR*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(text(window).size());
    case BM_GETCHECK:
        return c.check;
    case BM_SETCHECK:
        c.check = static_cast<UINT>(wParam);
        return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
        HANDLE before = c.image;
        // The icon message carries its handle in wParam, the image message in lParam. The former
        // handle is returned so that the sender can free it.
        c.image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
        return reinterpret_cast<LRESULT>(before);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(c.image);
    default:
        break;
    }
    // Message numbers overlap between kinds (list views and date pickers both count from 0x1000),
    // so the kind has to decide before the number is looked at.
    if (c.kind == control_kind::combo_box || c.kind == control_kind::list_box)
        return combo_message(c, message, wParam, lParam);
    if (c.kind == control_kind::report_list)
        return list_message(c, message, wParam, lParam);
    if (c.kind == control_kind::ip_address)
        return address_message(c, message, lParam);
    if (c.kind == control_kind::date_time)
        return date_message(c, message, wParam, lParam);
    if (c.kind == control_kind::progress_bar)
        return progress_message(c, message, wParam, lParam);
    return 0;
}

LRESULT fake_backend::progress_message(control& c, UINT message, WPARAM wParam, LPARAM lParam) {
    // Packed before anything changes, because setting a range answers with the former one: 0 to
    // 100 gives 0x00640000.
    const LRESULT old_range = MAKELPARAM(static_cast<WORD>(c.range_low), static_cast<WORD>(c.range_high));
    auto set_range = [&](int low, int high) {
        c.range_low = low;
        c.range_high = high;
        // std::clamp needs its bounds in order, and a sender may give them reversed. A position of
        // 80 under a new range of 0 to 50 becomes 50.
        c.position = std::clamp(c.position, std::min(low, high), std::max(low, high));
        return old_range;
    };
    switch (message) {
    case PBM_SETRANGE:
        return set_range(LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32:
        return set_range(static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_SETPOS: {
        const int old = c.position;
        c.position = std::clamp(static_cast<int>(wParam), std::min(c.range_low, c.range_high),
                                std::max(c.range_low, c.range_high));
        return old;
    }
    case PBM_GETRANGE:
        if (lParam)
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{c.range_low, c.range_high};
        // wParam chooses which limit is returned; the structure in lParam is optional.
        return wParam ? c.range_low : c.range_high;
    case PBM_GETPOS:
        return c.position;
    default:
        return 0;
    }
}

LRESULT fake_backend::date_message(control& c, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
    switch (message) {
    case DTM_GETSYSTEMTIME:
        if (!time)
            return GDT_ERROR;
        // An empty picker leaves the caller's structure untouched.
        if (c.time_none)
            return static_cast<LRESULT>(GDT_NONE);
        *time = c.time;
        return static_cast<LRESULT>(GDT_VALID);
    case DTM_SETSYSTEMTIME: {
        if (wParam == GDT_NONE) {
            // Only a picker with DTS_SHOWNONE can be emptied. c.time keeps its last value, and
            // time_none marks it as not in force.
            if (!(c.style & DTS_SHOWNONE))
                return FALSE;
            c.time_none = true;
            return TRUE;
        }
        FILETIME valid{};
        // The conversion serves only as a check of the date: 31 February fails and leaves the
        // picker as it was. The file time itself is not used.
        if (wParam != GDT_VALID || !time || !SystemTimeToFileTime(time, &valid))
            return FALSE;
        c.time = *time;
        c.time_none = false;
        return TRUE;
    }
    default:
        return 0;
    }
}

// An IPv4 field keeps its octets as its text, "a.b.c.d" with blank octets empty (ranges are not kept).
LRESULT fake_backend::address_message(control& c, UINT message, LPARAM lParam) {
    // -1 marks a blank octet, so that it differs from a typed 0: "10.0..5" parses to 10, 0, -1, 5.
    std::array<int, 4> octets{-1, -1, -1, -1};
    std::size_t field = 0;
    for (char16_t ch : c.text) {
        if (ch == u'.') {
            // Leaves the loop at a fourth dot, before field could index past the array.
            if (++field == 4)
                break;
        } else if (ch >= u'0' && ch <= u'9') {
            int& o = octets[field];
            // Capped after each digit, so a long run of digits cannot overflow: "300" goes 3, 30,
            // 255.
            o = std::min((o < 0 ? 0 : o) * 10 + (ch - u'0'), 255);
        }
    }
    switch (message) {
    case IPM_SETADDRESS: {
        auto a = static_cast<DWORD>(lParam);
        std::u16string text;
        for (int shift = 24; shift >= 0; shift -= 8) {
            std::string n = std::to_string((a >> shift) & 0xFF);
            text += std::u16string(n.begin(), n.end()) + (shift ? u"." : u"");
        }
        c.text = text;
        return TRUE;
    }
    case IPM_GETADDRESS: {
        DWORD a = 0;
        LRESULT filled = 0;
        for (int o : octets) {
            // A blank octet adds 0 to the address but is not counted as filled: "10.0..5" gives
            // 0x0A000005 and returns 3.
            a = (a << 8) | static_cast<DWORD>(o < 0 ? 0 : o);
            filled += o >= 0;
        }
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = a;
        return filled;
    }
    case IPM_CLEARADDRESS:
        // Three dots without digits parse back to four blank octets, which is what IPM_ISBLANK
        // tests for.
        c.text = u"...";
        return 0;
    case IPM_ISBLANK:
        return octets == std::array<int, 4>{-1, -1, -1, -1};
    case IPM_SETRANGE:
        return TRUE;
    default:
        return 0;
    }
}

// Changes made by these messages send the dialog no notification; that is left to choose, which
// acts as the user.
LRESULT fake_backend::combo_message(control& c, UINT message, WPARAM wParam, LPARAM lParam) {
    auto count = static_cast<int>(c.items.size());
    // The signed cast keeps a wParam of -1 as -1, which means "at the end" for an insert and "from
    // the top" for a search.
    auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    auto find_from = [&](bool exact) -> LRESULT {
        std::u16string_view wanted = text_at(lParam);
        for (int k = 1; k <= count; ++k) {
            // The search begins after index and wraps, so the starting item is tried last: with 3
            // items and index 1 the order is 2, 0, 1. count must not be 0 here, which the callers
            // check first.
            int i = (index + k) % count;
            if (i < 0)
                i += count;
            const auto& item = c.items[static_cast<std::size_t>(i)].first;
            if (exact ? krx::platform::compare_no_case(item, wanted) == 0 : starts_no_case(item, wanted))
                return i;
        }
        return CB_ERR;
    };
    switch (message) {
    case CB_ADDSTRING:
        c.items.emplace_back(std::u16string(text_at(lParam)), 0);
        // count was taken before the item was added, so it is the new item's index.
        return count;
    case CB_INSERTSTRING:
        if (index == -1)
            index = count;
        if (index < 0 || index > count)
            return CB_ERR;
        c.items.insert(c.items.begin() + index, {std::u16string(text_at(lParam)), 0});
        // Keeps the same item selected when one goes in at or before it: selection 2 becomes 3
        // after an insert at 1.
        if (c.selection >= index)
            ++c.selection;
        return index;
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        c.items.erase(c.items.begin() + index);
        // Deleting the selected item leaves nothing selected; deleting an earlier one moves the
        // selection down with its item.
        if (c.selection == index)
            c.selection = -1;
        else if (c.selection > index)
            --c.selection;
        return count - 1;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c.selection;
    case CB_SETCURSEL:
        // An index out of range, -1 included, clears the selection and answers CB_ERR.
        c.selection = index >= 0 && index < count ? index : -1;
        return c.selection >= 0 ? c.selection : CB_ERR;
    case CB_GETLBTEXT:
        if (index < 0 || index >= count)
            return CB_ERR;
        // The message carries no buffer size, so the full text and its terminator are written; the
        // sender must make room by CB_GETLBTEXTLEN.
        return copy_out(c.items[static_cast<std::size_t>(index)].first, reinterpret_cast<WCHAR*>(lParam),
                        c.items[static_cast<std::size_t>(index)].first.size() + 1);
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count)
            return CB_ERR;
        return static_cast<LRESULT>(c.items[static_cast<std::size_t>(index)].first.size());
    case CB_RESETCONTENT:
        c.items.clear();
        c.selection = -1;
        return 0;
    case CB_FINDSTRING:
        return count ? find_from(false) : CB_ERR;
    case CB_FINDSTRINGEXACT:
        return count ? find_from(true) : CB_ERR;
    case CB_SELECTSTRING: {
        LRESULT found = count ? find_from(false) : CB_ERR;
        // Without a match the earlier selection stays.
        if (found != CB_ERR)
            c.selection = static_cast<int>(found);
        return found;
    }
    case CB_GETITEMDATA:
        return index >= 0 && index < count ? c.items[static_cast<std::size_t>(index)].second : CB_ERR;
    case CB_SETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        c.items[static_cast<std::size_t>(index)].second = lParam;
        return 0;
    case CB_SHOWDROPDOWN:
        return TRUE;
    default:
        return 0;
    }
}

LRESULT fake_backend::list_message(control& c, UINT message, WPARAM wParam, LPARAM lParam) {
    auto count = static_cast<int>(c.rows.size());
    // The row for messages that carry it in wParam; inserting, setting and getting a whole item
    // take the row from iItem instead.
    auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    // Meaningful only for messages whose lParam is an LVITEMW; the others must not read through
    // it.
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    auto set_cell = [&](row& r, int sub, const WCHAR* text) {
        if (sub < 0)
            return;
        // A row grows only as far as its highest column set: writing column 2 of a one-cell row
        // adds an empty column 1 as well. Rows may thus be shorter than the column list, and cell
        // reads what is missing as empty.
        if (r.cells.size() <= static_cast<std::size_t>(sub))
            r.cells.resize(static_cast<std::size_t>(sub) + 1);
        r.cells[static_cast<std::size_t>(sub)] = text ? text : u"";
    };
    auto cell = [](const row& r, int sub) -> std::u16string_view {
        return sub >= 0 && static_cast<std::size_t>(sub) < r.cells.size()
                   ? std::u16string_view(r.cells[static_cast<std::size_t>(sub)])
                   : std::u16string_view();
    };
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        int at = std::clamp(index, 0, static_cast<int>(c.columns.size()));
        c.columns.insert(c.columns.begin() + at,
                         {column && (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : u"",
                          column && (column->mask & LVCF_WIDTH) ? column->cx : 0});
        return at;
    }
    case LVM_GETCOLUMNWIDTH:
        return index >= 0 && static_cast<std::size_t>(index) < c.columns.size()
                   ? c.columns[static_cast<std::size_t>(index)].second
                   : 0;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || static_cast<std::size_t>(index) >= c.columns.size())
            return FALSE;
        c.columns[static_cast<std::size_t>(index)].second =
            static_cast<int>(LOWORD(static_cast<ULONG_PTR>(lParam)));
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD before = c.extended;
        // A mask of 0 means that all style bits are replaced; otherwise bits outside the mask keep
        // their value.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        c.extended = (c.extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // When check boxes are switched on, rows without a state image get image 1, unchecked;
        // image 2 is checked. Rows that have one keep it.
        if ((c.extended & LVS_EX_CHECKBOXES) && !(before & LVS_EX_CHECKBOXES))
            for (row& r : c.rows)
                if (!(r.state & LVIS_STATEIMAGEMASK))
                    r.state |= INDEXTOSTATEIMAGEMASK(1);
        return before;
    }
    case LVM_INSERTITEMW: {
        if (!item)
            return -1;
        // An index past the end appends, so a sender may pass a huge one to add at the bottom.
        int at = std::clamp(item->iItem, 0, count);
        row r;
        if (item->mask & LVIF_TEXT)
            set_cell(r, 0, item->pszText);
        if (item->mask & LVIF_PARAM)
            r.param = item->lParam;
        if (item->mask & LVIF_STATE)
            r.state = item->state & item->stateMask;
        // A row added while check boxes are on starts unchecked unless the sender gave it a state
        // image.
        if ((c.extended & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK))
            r.state |= INDEXTOSTATEIMAGEMASK(1);
        c.rows.insert(c.rows.begin() + at, std::move(r));
        return at;
    }
    case LVM_SETITEMW:
        if (!item || item->iItem < 0 || item->iItem >= count)
            return FALSE;
        if (item->mask & LVIF_TEXT)
            set_cell(c.rows[static_cast<std::size_t>(item->iItem)], item->iSubItem, item->pszText);
        if (item->mask & LVIF_PARAM)
            c.rows[static_cast<std::size_t>(item->iItem)].param = item->lParam;
        if (item->mask & LVIF_STATE) {
            UINT& state = c.rows[static_cast<std::size_t>(item->iItem)].state;
            // Only the bits in stateMask change, so selecting a row does not disturb its check
            // box.
            state = (state & ~item->stateMask) | (item->state & item->stateMask);
        }
        return TRUE;
    case LVM_SETITEMTEXTW:
        if (!item || index < 0 || index >= count)
            return FALSE;
        set_cell(c.rows[static_cast<std::size_t>(index)], item->iSubItem, item->pszText);
        return TRUE;
    case LVM_GETITEMW: {
        if (!item || item->iItem < 0 || item->iItem >= count)
            return FALSE;
        const row& r = c.rows[static_cast<std::size_t>(item->iItem)];
        // Text is cut to the caller's buffer; a negative cchTextMax counts as 0 and copies
        // nothing.
        if (item->mask & LVIF_TEXT)
            copy_out(cell(r, item->iSubItem), item->pszText,
                     static_cast<std::size_t>(std::max(item->cchTextMax, 0)));
        if (item->mask & LVIF_PARAM)
            item->lParam = r.param;
        if (item->mask & LVIF_STATE)
            item->state = r.state & item->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXTW:
        if (!item || index < 0 || index >= count)
            return 0;
        return copy_out(cell(c.rows[static_cast<std::size_t>(index)], item->iSubItem), item->pszText,
                        static_cast<std::size_t>(std::max(item->cchTextMax, 0)));
    case LVM_GETITEMCOUNT:
        return count;
    case LVM_DELETEITEM:
        if (index < 0 || index >= count)
            return FALSE;
        c.rows.erase(c.rows.begin() + index);
        return TRUE;
    case LVM_DELETEALLITEMS:
        c.rows.clear();
        return TRUE;
    case LVM_GETNEXTITEM: {
        UINT flags = LOWORD(static_cast<ULONG_PTR>(lParam));
        // Starts after the given row, or at the top for -1, so passing each result back in walks
        // all matches. A row must have every state asked for; with no flags the next row matches.
        for (int i = index < 0 ? 0 : index + 1; i < count; ++i) {
            UINT state = c.rows[static_cast<std::size_t>(i)].state;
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
        for (int i = 0; i < count; ++i) {
            // -1 applies the change to every row, and succeeds even on an empty list.
            if (index != -1 && i != index)
                continue;
            UINT& state = c.rows[static_cast<std::size_t>(i)].state;
            state = (state & ~item->stateMask) | (item->state & item->stateMask);
        }
        return index == -1 || (index >= 0 && index < count);
    case LVM_GETITEMSTATE:
        return index >= 0 && index < count
                   ? c.rows[static_cast<std::size_t>(index)].state & static_cast<UINT>(lParam)
                   : 0;
    case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hit)
            return -1;
        const LONG width = c.rect.right - c.rect.left;
        const LONG height = c.rect.bottom - c.rect.top;
        // Rows are taken as 16 pixels high from the top edge, without header or scrolling: y 40 is
        // row 2. The height and the 16-pixel box below must agree with the point click_box sends.
        const int at = hit->pt.y >= 0 ? static_cast<int>(hit->pt.y / 16) : -1;
        hit->iSubItem = 0;
        if (hit->pt.x < 0 || hit->pt.x >= width || hit->pt.y < 0 || hit->pt.y >= height || at >= count) {
            hit->flags = LVHT_NOWHERE;
            hit->iItem = -1;
            return -1;
        }
        hit->iItem = at;
        hit->flags =
            (c.extended & LVS_EX_CHECKBOXES) && hit->pt.x < 16 ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
        return at;
    }
    default:
        return 0;
    }
}

// rect is left untouched when the window has no record.
bool fake_backend::window_rect(HWND window, RECT& rect) {
    auto it = m_controls.find(window);
    if (it == m_controls.end())
        return false;
    rect = it->second.rect;
    return true;
}

void fake_backend::set_focus(HWND window) {
    m_focus = window;
    // Every move is kept in order, including those to windows without a record here.
    focus_moves.push_back(window);
}

void fake_backend::show_window(HWND window, bool visible) {
    auto it = m_controls.find(window);
    if (it != m_controls.end())
        it->second.visible = visible;
}

void fake_backend::enable_window(HWND window, bool enabled) {
    auto it = m_controls.find(window);
    if (it != m_controls.end())
        it->second.enabled = enabled;
}

void fake_backend::run_sheet(HWND sheet, const PROPSHEETHEADERW& header) {
    sheets.push_back(sheet_shown{header.pszCaption ? header.pszCaption : u"", header.dwFlags, header.nPages});
    // Cleared before the callback, so that only an end_sheet during this run counts.
    m_ended[sheet] = false;
    if (on_sheet)
        on_sheet(sheet);
    if (!m_ended[sheet])
        press_button(sheet, PSBTN_CANCEL);
    // A page that refused to be cancelled: the sheet goes all the same, as when its owner closes.
    m_ended.erase(sheet);
}

void fake_backend::end_sheet(HWND sheet) {
    m_ended[sheet] = true;
}

bool fake_backend::choose_file(bool save, OPENFILENAMEW& request) {
    // Recorded before the buffer is written, so the entry shows the name the program proposed.
    files.push_back(file_asked{save, request.hwndOwner, request.lpstrFile ? request.lpstrFile : u"",
                               request.lpstrDefExt ? request.lpstrDefExt : u"", request.Flags});
    // No queued answer means that the user cancelled.
    if (file_answers.empty())
        return false;
    std::u16string path = file_answers.front();
    file_answers.pop_front();
    // The path needs room for its terminator: 10 characters take an nMaxFile of at least 11. A
    // path that does not fit uses up its answer and counts as cancelled.
    if (!request.lpstrFile || path.size() + 1 > request.nMaxFile)
        return false;
    copy_out(path, request.lpstrFile, request.nMaxFile);
    return true;
}

// Replaces the whole text at once and sends a single EN_CHANGE, not one for each character. The
// message goes out even if the id has no record.
void fake_backend::type(HWND dialog, int id, std::u16string_view text) {
    HWND window = GetDlgItem(dialog, id);
    if (control* c = find(dialog, id))
        c->text = text;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), EN_CHANGE),
                 reinterpret_cast<LPARAM>(window));
}

// Check boxes and radio buttons change before BN_CLICKED is sent, as automatic buttons do. The
// enabled flag is not consulted, so a test that cares must ask enabled itself.
void fake_backend::click(HWND dialog, int id) {
    HWND window = GetDlgItem(dialog, id);
    if (control* c = find(dialog, id)) {
        if (c->kind == control_kind::check_box)
            c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (c->kind == control_kind::radio) {
            // Clears the dialog's radio buttons with the same group number, this one included, and
            // then sets this one.
            for (auto& [w, other] : m_controls)
                if (other.dialog == dialog && other.kind == control_kind::radio && other.group == c->group)
                    other.check = BST_UNCHECKED;
            c->check = BST_CHECKED;
        }
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(window));
}

// On a report list index becomes the only selected and focused row; on other controls it becomes
// the selection and CBN_SELCHANGE follows. An index out of range, such as -1, clears the
// selection.
void fake_backend::choose(HWND dialog, int id, int index) {
    HWND window = GetDlgItem(dialog, id);
    control* c = find(dialog, id);
    if (c && c->kind == control_kind::report_list) {
        NMLISTVIEW change{};
        for (int i = 0; i < static_cast<int>(c->rows.size()); ++i) {
            UINT& state = c->rows[static_cast<std::size_t>(i)].state;
            UINT before = state;
            state = i == index ? (state | LVIS_SELECTED | LVIS_FOCUSED)
                               : (state & ~(LVIS_SELECTED | LVIS_FOCUSED));
            // Only rows whose state changes are reported, from the top down: moving from row 2 to
            // row 0 reports row 0 gaining the selection, then row 2 losing it. Choosing the row
            // already selected sends nothing.
            if (state == before)
                continue;
            change.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
            change.iItem = i;
            change.uNewState = state;
            change.uOldState = before;
            change.uChanged = LVIF_STATE;
            change.lParam = c->rows[static_cast<std::size_t>(i)].param;
            SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
            // The handler may have closed the dialog or changed the rows, so the record is looked
            // up again before the loop reads it.
            c = find(dialog, id);
            if (!c)
                return;
        }
        return;
    }
    if (c)
        c->selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(window));
}

void fake_backend::click_box(HWND dialog, int id, int index) {
    HWND window = GetDlgItem(dialog, id);
    control* c = find(dialog, id);
    if (!c || c->kind != control_kind::report_list || index < 0 || index >= static_cast<int>(c->rows.size()))
        return;
    // Copied now because the handler of the first notification may remove the row before the click
    // is sent.
    const LPARAM param = c->rows[static_cast<std::size_t>(index)].param;
    if (c->extended & LVS_EX_CHECKBOXES) {
        UINT& state = c->rows[static_cast<std::size_t>(index)].state;
        const UINT before = state;
        // Image 2 (checked) becomes 1 and anything else becomes 2; the row's other state bits
        // stay.
        state =
            (state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(STATEIMAGEMASKTOINDEX(state) == 2 ? 1 : 2);
        NMLISTVIEW change{};
        change.hdr = NMHDR{window, static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
        change.iItem = index;
        change.uNewState = state;
        change.uOldState = before;
        change.uChanged = LVIF_STATE;
        change.lParam = param;
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
    }
    NMITEMACTIVATE click{};
    click.hdr = NMHDR{window, static_cast<UINT_PTR>(id), NM_CLICK};
    click.iItem = index;
    // The middle of the row's check box: row 2 gives (8, 40), which LVM_HITTEST maps back to row 2
    // and, with check boxes on, to the state icon.
    click.ptAction = POINT{8, 16 * index + 8};
    click.lParam = param;
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&click));
}

void fake_backend::pick(HWND dialog, int id, const SYSTEMTIME& time) {
    HWND window = GetDlgItem(dialog, id);
    control* c = find(dialog, id);
    if (!c || c->kind != control_kind::date_time)
        return;
    c->time = time;
    // Picking a date also ends the empty state, so DTM_GETSYSTEMTIME answers GDT_VALID again.
    c->time_none = false;
    NMDATETIMECHANGE change{};
    change.nmhdr = NMHDR{window, static_cast<UINT_PTR>(id), DTN_DATETIMECHANGE};
    change.dwFlags = GDT_VALID;
    change.st = time;
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
}

// Sends a bare NMHDR, so it suits only codes whose handler reads nothing beyond the header.
// Returns the dialog's answer.
LRESULT fake_backend::notify(HWND dialog, int id, UINT code) {
    NMHDR header{GetDlgItem(dialog, id), static_cast<UINT_PTR>(id), code};
    return SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
}

std::u16string fake_backend::text(HWND window) const {
    auto it = m_controls.find(window);
    if (it == m_controls.end())
        return {};
    const control& c = it->second;
    // A combo or list box reads as its selected item; with nothing selected it falls back to its
    // own text.
    if ((c.kind == control_kind::combo_box || c.kind == control_kind::list_box) && c.selection >= 0 &&
        static_cast<std::size_t>(c.selection) < c.items.size())
        return c.items[static_cast<std::size_t>(c.selection)].first;
    return c.text;
}

std::u16string fake_backend::text(HWND dialog, int id) const {
    return text(GetDlgItem(dialog, id));
}

std::vector<std::u16string> fake_backend::items(HWND dialog, int id) const {
    std::vector<std::u16string> out;
    if (const control* c = find(dialog, id))
        for (const auto& item : c->items)
            out.push_back(item.first);
    return out;
}

// -1 stands both for no selection and for an id without a record.
int fake_backend::selection(HWND dialog, int id) const {
    const control* c = find(dialog, id);
    return c ? c->selection : -1;
}

UINT fake_backend::check(HWND dialog, int id) const {
    const control* c = find(dialog, id);
    return c ? c->check : BST_UNCHECKED;
}

// Copies of the cells as stored, so a row can have fewer of them than there are columns.
std::vector<std::vector<std::u16string>> fake_backend::rows(HWND dialog, int id) const {
    std::vector<std::vector<std::u16string>> out;
    if (const control* c = find(dialog, id))
        for (const auto& r : c->rows)
            out.push_back(r.cells);
    return out;
}

std::vector<std::u16string> fake_backend::columns(HWND dialog, int id) const {
    std::vector<std::u16string> out;
    if (const control* c = find(dialog, id))
        for (const auto& column : c->columns)
            out.push_back(column.first);
    return out;
}

// 1 is unchecked and 2 is checked; 0 means no state image, no such row or no such control.
UINT fake_backend::state_image(HWND dialog, int id, int index) const {
    const control* c = find(dialog, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->rows.size())
        return 0;
    return STATEIMAGEMASKTOINDEX(c->rows[static_cast<std::size_t>(index)].state);
}

// Gives the stored time even while the picker is empty, and all zeros for an id without a record.
SYSTEMTIME fake_backend::picked(HWND dialog, int id) const {
    const control* c = find(dialog, id);
    return c ? c->time : SYSTEMTIME{};
}

// The dialogs created and not yet destroyed, oldest first; one that has ended is still listed
// until destroy_dialog.
std::vector<HWND> fake_backend::dialogs() const {
    return m_dialogs;
}

// Looks at the window's own flag alone, so a control can read as visible while its dialog is
// hidden.
bool fake_backend::visible(HWND window) const {
    auto it = m_controls.find(window);
    return it != m_controls.end() && it->second.visible;
}

bool fake_backend::enabled(HWND window) const {
    auto it = m_controls.find(window);
    return it != m_controls.end() && it->second.enabled;
}

} // namespace krx::ui::testing
