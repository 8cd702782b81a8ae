/*
 * Shows the manager's networks as list entries of the form id, colon, mode label, and lets the
 * user add, change and remove them. While the page is open the list control is the working copy:
 * loading fills it from the owner's array, the buttons change only the control, and saving parses
 * each entry text back into the array. The text therefore carries the data, and each item's lParam
 * holds the id just for the duplicate check. Errors thrown by the button handlers are caught in
 * one place and shown with a caption.
 */
#include "registration_page.h"

#include "manager_dialogs.h"
#include "manager_properties.h"
#include "pelc_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/labels/general.h>
#include <foundation/range_validation/range_error.h>
#include <foundation/text/match_prefix_nocase.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace transponder {
// The network mode as the entry texts name it.
struct mode_traits {};
// A tag of its own makes network_id a distinct integer type, so its errors and its type name are
// separate from those of a plain unsigned integer.
struct int_binding_tag {};
} // namespace transponder

// These specialisations must be declared before anything uses the names for these types. The
// values are fixed strings, so renaming a struct does not change them.
template <>
struct io::type_name<enumeration<transponder::mode_traits>> {
    static constexpr const char* value = "enumeration<struct transponder::mode_traits>";
};
template <>
struct io::type_name<integer<unsigned int, 10, 0, transponder::int_binding_tag>> {
    static constexpr const char* value = "integer<unsigned int,10,0,struct transponder::int_binding_tag>";
};

namespace pelc {

namespace {

using network_id = integer<unsigned int, 10, 0, transponder::int_binding_tag>;

// The mode label at the reading position: the label agreeing in the most characters (letters without
// case), one matched in full before a longer partial one, the first of the table on a tie.
UINT read_mode(io::text::input& in) {
    std::size_t best = 0;
    bool best_full = false;
    int chosen = -1;
    for (std::size_t i = 0; i < std::size(labels::network_mode_options); ++i) {
        const labels::option& row = labels::network_mode_options[i];
        // One less than the table's length is compared, and a label counts as full when all of
        // those characters agree.
        const std::size_t length = static_cast<std::size_t>(row.length - 1);
        const std::size_t score = text::match_prefix_nocase(in, row.wide_label, length);
        const bool full = score == length;
        // A higher score wins even if it is partial. On equal scores a full match replaces a
        // partial one: for the text "AB", the labels "AB" and "ABC" both score 2, and "AB" wins in
        // either table order. The test for a non-zero score keeps a label of no characters from
        // being chosen.
        if (score > best || (score == best && score != 0 && full && !best_full)) {
            best = score;
            best_full = full;
            chosen = static_cast<int>(i);
        }
    }
    // Nothing is chosen when no label shares even its first character with the text; the throw
    // comes before the input has moved.
    if (chosen < 0)
        throw io::expected_type<enumeration<transponder::mode_traits>>{};
    // Only the matched characters are consumed, so a shortened label is accepted and what follows
    // it stays unread.
    in.advance(best);
    return static_cast<UINT>(labels::network_mode_options[static_cast<std::size_t>(chosen)].value);
}

// An entry text: the decimal id, ":", the mode's label.
NETWORK_CONFIG parse_entry(const WCHAR* text) {
    // The list items hold what network_entry_text wrote, and both saving and modifying read them
    // back here, so the two forms must stay in step. Text after the mode label is ignored.
    io::text::input in(text);
    NETWORK_CONFIG entry{};
    entry.Identifier = io::text::read<integer<unsigned int>>(in).value;
    io::text::require(in, ':');
    entry.Mode = read_mode(in);
    return entry;
}

// The network id that is in the list already.
struct duplicate_network : error {
    explicit duplicate_network(UINT id) : identifier(id) {}
    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::output_stream<WCHAR> out(size, buffer);
        // A failure while writing into the caller's fixed buffer stays inside, so describing the
        // error cannot raise another one.
        com::ignore_errors([&] {
            out << "The network id '" << integer<unsigned int>{identifier} << "' is already in the list.";
        });
    }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }
    UINT identifier;
};

// The mode from the two radio buttons: 1937 monitor only (0), 1938 monitor and control (1).
template <class T>
UINT take_mode(CRichImpl<T>& dialog) {
    // With neither button checked the function throws, which keeps a dialog from being accepted
    // without a choice.
    if (dialog.take_check(IDC_MODE_MONITOR))
        return 0;
    if (dialog.take_check(IDC_MODE_CONTROL))
        return 1;
    throw generic_error(u"You must select one of the options.");
}

// Asks for a network id and a mode. The caller sets identifier as the starting value and reads
// both fields after IDOK; they change only once all input has passed.
class CAddNetworkIdDlg : public CRichDialogImpl<CAddNetworkIdDlg> {
public:
    static constexpr UINT IDD = IDD_ADD_NETWORK_ID;

    UINT identifier = 0;
    UINT mode = 0;

    void load_controls() {
        put(IDC_NETWORK_ID, integer<unsigned int>{identifier});
        // Both buttons start clear, so the user has to pick a mode and cannot accept a preset one
        // by accident.
        put_check(IDC_MODE_MONITOR, false);
        put_check(IDC_MODE_CONTROL, false);
    }
    void save_controls() {
        m_current = IDC_NETWORK_ID;
        WCHAR text[1024];
        GetDlgItemTextW(m_hWnd, IDC_NETWORK_ID, text, 1024);
        io::text::input in(text);
        const UINT read = io::text::read<network_id>(in).value;
        // The mode is taken before the range test, so an id of 300 with no option chosen reports
        // the missing option first.
        const UINT chosen = take_mode(*this);
        // Set again after the radio buttons were read, so that a range error belongs to the id
        // box.
        m_current = IDC_NETWORK_ID;
        // Ids from 1 to 255 pass, both ends included; 0 and 256 are refused.
        if (read < 1)
            throw range_validation::range_error<network_id>(0, 1);
        if (read > 255)
            throw range_validation::range_error<network_id>(1, 255);
        identifier = read;
        mode = chosen;
    }
};

// Changes the mode alone. A mode other than 0 or 1 leaves both buttons clear, and the user must
// then choose one.
class CEditNetworkModeDlg : public CRichDialogImpl<CEditNetworkModeDlg> {
public:
    static constexpr UINT IDD = IDD_CHANGE_NETWORK_MODE;

    UINT mode = 0;

    void load_controls() {
        put_check(IDC_MODE_MONITOR, mode == 0);
        put_check(IDC_MODE_CONTROL, mode == 1);
    }
    void save_controls() { mode = take_mode(*this); }
};

// The page behind the list and its three buttons. Its base depends on the template arguments,
// which is why inherited members are reached through this->.
template <class T, class TProperties>
class CTarnwickRegistrationPage : public CBasePropertyPage<T, TProperties, IDD_MANAGER_REGISTRATION> {
    using base = CBasePropertyPage<T, TProperties, IDD_MANAGER_REGISTRATION>;

public:
    using base::base;

    void load_controls() {
        this->m_current = IDC_NETWORK_LIST;
        list(LVM_DELETEALLITEMS, 0, 0);
        const NETWORK_CONFIG_ARRAY& networks = this->owner()->data.NetworkConfigs;
        // A null array counts as empty whatever its Count says.
        const UINT count = networks.Items ? networks.Count : 0;
        for (UINT i = 0; i < count; ++i)
            insert(static_cast<int>(i), networks.Items[i]);
    }

    void save_controls() {
        this->m_current = IDC_NETWORK_LIST;
        const auto count = static_cast<UINT>(list(LVM_GETITEMCOUNT, 0, 0));
        NETWORK_CONFIG_ARRAY& networks = this->owner()->data.NetworkConfigs;
        // The array is replaced only when the number of entries changed or there is no array to
        // write into; otherwise the entries are overwritten in place.
        if (count != networks.Count || (count && !networks.Items)) {
            // The old array is released with CoTaskMemFree, so the new one must come from the same
            // allocator. Asking for 1 byte when the list is empty avoids a request of size zero.
            auto* items =
                static_cast<NETWORK_CONFIG*>(CoTaskMemAlloc(count ? count * sizeof(NETWORK_CONFIG) : 1));
            if (!items)
                com::raise(E_OUTOFMEMORY, nullptr);
            const UINT kept = networks.Items ? std::min(count, networks.Count) : 0;
            if (kept)
                std::memcpy(items, networks.Items, kept * sizeof(NETWORK_CONFIG));
            // Added slots are zeroed, so the array holds no uninitialised entries if parsing one
            // of the texts below throws.
            if (count > kept)
                std::memset(items + kept, 0, (count - kept) * sizeof(NETWORK_CONFIG));
            // Freed only after the kept entries were copied out, and before Items is pointed at
            // the new block.
            CoTaskMemFree(networks.Items);
            networks.Items = items;
            networks.Count = count;
        }
        for (UINT i = 0; i < count; ++i)
            networks.Items[i] = parse_entry(item_text(static_cast<int>(i)).c_str());
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        // Returning false leaves the message to others; only clicks on the three buttons are
        // consumed here.
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_ADD_NETWORK:
            guarded(u"Add Network Failed", [&] { add(); });
            break;
        case IDC_MODIFY_NETWORK:
            guarded(u"Modify Network Failed", [&] { modify(); });
            break;
        case IDC_REMOVE_NETWORK:
            guarded(u"Modify Network Failed", [&] { remove(); });
            break;
        default:
            return false;
        }
        result = 0;
        return true;
    }

private:
    LRESULT list(UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageW(this->m_hWnd, IDC_NETWORK_LIST, message, wParam, lParam);
    }
    void insert(int at, const NETWORK_CONFIG& network) {
        std::u16string text = network_entry_text(network);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = text.data();
        // The id is stored beside the text so that add can compare ids without parsing every
        // entry.
        item.lParam = static_cast<LPARAM>(network.Identifier);
        list(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    std::u16string item_text(int index) {
        // Holds 63 characters and the terminator; a longer entry text would be cut.
        WCHAR text[64] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 64;
        list(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // The selected item; the pop-up under the list and -1 without one.
    int selected() {
        const auto index = static_cast<int>(list(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (index < 0)
            popup(generic_error(u"A network id must be selected to delete."));
        return index;
    }
    void popup(const error& e) {
        // The message is placed under the current control, so the list is made current first.
        this->m_current = IDC_NETWORK_LIST;
        this->show_under_current(e);
    }

    void add() {
        CAddNetworkIdDlg dialog;
        dialog.identifier = m_last_added;
        if (dialog.DoModal(this->m_hWnd) != IDOK)
            return;
        // The list is searched after the dialog closes, by the id in each lParam, and the search
        // stops at the first equal one.
        const auto count = static_cast<int>(list(LVM_GETITEMCOUNT, 0, 0));
        bool duplicate = false;
        for (int i = 0; i < count && !duplicate; ++i) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            list(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            duplicate = static_cast<UINT>(item.lParam) == dialog.identifier;
        }
        if (duplicate) {
            popup(duplicate_network(dialog.identifier));
        } else {
            // Inserting at the item count appends. The last id is remembered only after an
            // insertion, so a refused duplicate does not become the next proposal.
            insert(count, NETWORK_CONFIG{dialog.identifier, dialog.mode});
            m_last_added = dialog.identifier;
        }
        this->set_modified();
    }
    void modify() {
        const int index = selected();
        if (index < 0)
            return;
        NETWORK_CONFIG entry = parse_entry(item_text(index).c_str());
        CEditNetworkModeDlg dialog;
        dialog.mode = entry.Mode;
        if (dialog.DoModal(this->m_hWnd) != IDOK)
            return;
        // Only the mode changes, so the id in the item's lParam stays right although just the text
        // is written back.
        entry.Mode = dialog.mode;
        std::u16string text = network_entry_text(entry);
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text.data();
        list(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        this->set_modified();
    }
    void remove() {
        const int index = selected();
        if (index < 0)
            return;
        list(LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
        this->set_modified();
    }

    template <class F>
    void guarded(const WCHAR* caption, F&& body) {
        try {
            body();
        } catch (const error& e) {
            ui::show_error(this->m_hWnd, caption, e);
        } catch (const std::bad_alloc&) {
            com::ignore_errors([&] { com::raise(E_OUTOFMEMORY, nullptr); });
        }
    }

    // Starting value of the next Add dialog. It is 0 until something was added, a value the dialog
    // refuses, so the first id must be typed.
    UINT m_last_added = 0;
};

} // namespace

// The page reads and writes the owner's data when it loads and saves, so the owner must outlive
// the page.
HPROPSHEETPAGE create_registration_page(CTarnwickProperties* owner) {
    return CSimplePage<CTarnwickProperties, CTarnwickRegistrationPage>::create(owner);
}

} // namespace pelc
