// The satellite's properties: its General page (302) and its Transponders page (301). The sheet keeps its
// transponders as entries (a number unique within the sheet, the data, the object, and the state unchanged,
// new, modified or deleted) and applies them in order: the deleted destroyed, the satellite written, the
// new created and the modified written. A failing call stops Apply; what was done stays done.
#pragma once

#include "pages.h"
#include "state_records.h"

#include <bandwidth/value_texts.h>

#include <panekit/panekit.h>

#include <krx/com/ptr.h>
#include <win/commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bandwidth_console {

// Only save() turns these states into calls on the server. An entry reaches deleted from unchanged
// or modified alone: editing a created one leaves it created, and removing it erases it from the
// vector.
enum class entry_state { unchanged = 0, created = 1, modified = 2, deleted = 3 };

struct transponder_entry {
    // Key held in the list item's lParam. Vector positions shift on insert and erase and deleted
    // entries have no row, so neither an index nor a pointer could tie a row to its entry.
    UINT number = 0;
    transponder_data data;
    krx::com::com_ptr<IUnknown> object;
    entry_state state = entry_state::unchanged;
};

// Edits go into the owner's entries and the rows at once, and set_modified() is called after each
// change; nothing reaches the server until save(). Rows show the entries that aren't deleted, in
// vector order, and create(), modify() and remove() have to keep both in step.
template <class T, class TProperties>
class satellite_transponders_page : public CBasePropertyPage<T, TProperties, IDD_SATELLITE_TRANSPONDERS> {
public:
    using CBasePropertyPage<T, TProperties, IDD_SATELLITE_TRANSPONDERS>::CBasePropertyPage;

    void on_init_dialog() {
        SendMessageW(list(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const struct {
            const WCHAR* caption;
            int width;
        } columns[] = {{u"Name", 96}, {u"Center", 72}, {u"Bandwidth", 72}, {u"Pad", 48}};
        for (int i = 0; i < 4; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[i].width;
            column.pszText = const_cast<LPWSTR>(columns[i].caption);
            SendMessageW(list(), LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        // Counts shown rows, not entries: with A, B deleted and C, C gets row 1 although its
        // vector index is 2.
        int row = 0;
        for (const transponder_entry& e : this->owner()->entries)
            if (e.state != entry_state::deleted)
                insert_row(row++, e);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_CREATE_TRANSPONDER:
            com::ignore_errors([&] { create(); });
            return true;
        case IDC_MODIFY_TRANSPONDER:
            com::ignore_errors([&] { modify(); });
            return true;
        case IDC_DELETE_TRANSPONDER:
            com::ignore_errors([&] { remove(); });
            return true;
        default:
            return false;
        }
    }

private:
    HWND list() const { return GetDlgItem(this->m_hWnd, IDC_TRANSPONDER_LIST); }

    void set_cell(int row, int column, const std::u16string& text) {
        // Cut to 259 characters, which with the terminator fill 260. The local copy also gives the
        // item the writable buffer that pszText asks for.
        std::u16string cell = text.substr(0, 259);
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = cell.data();
        SendMessageW(list(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
    void fill_row(int row, const transponder_entry& e) {
        namespace texts = bandwidth::text;
        set_cell(row, 0, e.data.name);
        // Declared outside the lambda so that a range that can't be written leaves its cells empty
        // and the rest of the row still gets filled.
        std::u16string centre, width;
        com::ignore_errors([&] {
            centre = texts::frequency_text(range_centre(e.data.range));
            width = texts::frequency_text(range_width(e.data.range));
        });
        set_cell(row, 1, centre);
        set_cell(row, 2, width);
        set_cell(row, 3, texts::power_text(e.data.gain_attenuation));
    }
    void insert_row(int row, const transponder_entry& e) {
        // The item goes in with its key alone; fill_row() then writes every cell at the index the
        // control answered.
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        item.lParam = static_cast<LPARAM>(e.number);
        const int at =
            static_cast<int>(SendMessageW(list(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        fill_row(at < 0 ? row : at, e);
    }

    // The selected row and its entry; none without a selection or an entry.
    int selected_row() const {
        // A start of -1 searches from the first row, and the answer is -1 without a selection,
        // which entry_of() turns into end().
        return static_cast<int>(
            SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    std::vector<transponder_entry>::iterator entry_of(int row) {
        auto& entries = this->owner()->entries;
        if (row < 0)
            return entries.end();
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!SendMessageW(list(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
            return entries.end();
        return std::find_if(entries.begin(), entries.end(), [&](const transponder_entry& e) {
            return e.number == static_cast<UINT>(item.lParam);
        });
    }

    // A new entry before the first whose base lies above the new top; its row at the same place.
    void create() {
        simple_properties<transponder_data> holder{defaults().transponder};
        if (!run_creation_sheet<transponder_general_page>(this->m_hWnd, u"Create Transponder", holder))
            return;
        auto& entries = this->owner()->entries;
        UINT number = 0;
        // Deleted entries count too, as they stay in the vector until save(): with numbers 1, 2
        // and 3, of which 3 is deleted, the new one gets 4.
        for (const transponder_entry& e : entries)
            number = std::max(number, e.number);
        transponder_entry added{number + 1, holder.data, {}, entry_state::created};
        // With bases 100, 200 and 300 and a new range of 210 to 250, the entry goes before 300;
        // with no higher base it goes to the end.
        auto at = std::find_if(entries.begin(), entries.end(), [&](const transponder_entry& e) {
            return e.data.range.Base > added.data.range.Top;
        });
        // The row has to be counted before the insert below, which invalidates the iterators.
        // Deleted entries are passed over because they have no row.
        int row = 0;
        for (auto it = entries.begin(); it != at; ++it)
            if (it->state != entry_state::deleted)
                ++row;
        at = entries.insert(at, std::move(added));
        insert_row(row, *at);
        this->set_modified();
    }
    void modify() {
        const int row = selected_row();
        auto found = entry_of(row);
        if (found == this->owner()->entries.end())
            return;
        simple_properties<transponder_data> holder{found->data};
        if (!run_creation_sheet<transponder_general_page>(this->m_hWnd, u"Create Transponder", holder))
            return;
        found->data = holder.data;
        // A created entry stays created: it has no object yet, so save() must call
        // CreateTransponder for it and not WriteData.
        if (found->state == entry_state::unchanged)
            found->state = entry_state::modified;
        fill_row(row, *found);
        this->set_modified();
    }
    void remove() {
        const int row = selected_row();
        auto& entries = this->owner()->entries;
        auto found = entry_of(row);
        if (found == entries.end())
            return;
        if (MessageBoxW(this->m_hWnd, u"Are you sure you want to delete this transponder?", u"Confirm Delete",
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // The server has never seen a created entry, so dropping it is enough. Any other has to
        // stay as deleted, since save() needs its object to call Destroy().
        if (found->state == entry_state::created)
            entries.erase(found);
        else
            found->state = entry_state::deleted;
        SendMessageW(list(), LVM_DELETEITEM, row, 0);
        this->set_modified();
    }
};

// Revert reads the satellite with its transponders afresh; Apply as above.
class CSatelliteProperties : public CComObjectRootEx<CComSingleThreadModel>,
                             public CBaseProperties<CSatelliteProperties, ISatellite> {
public:
    BEGIN_COM_MAP(CSatelliteProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        records::owned<SATELLITESTATE> state;
        com::check(this->server()->ReadState(1, &state.value));
        // Everything is read into locals and assigned at the end, so a failure on the way leaves
        // the sheet's data and entries unchanged.
        std::vector<transponder_entry> read;
        const TRANSPONDERARRAY& list = state.value.Transponders;
        for (UINT i = 0; list.Items && i < list.Count; ++i) {
            TRANSPONDERSTATE& t = list.Items[i];
            transponder_entry e;
            e.number = i + 1;
            e.data = from_record(t.Data);
            e.object = krx::com::com_ptr<IUnknown>(t.Object);
            read.push_back(std::move(e));
        }
        data = from_record(state.value.Data);
        entries = std::move(read);
    }

    // Each entry's state is settled right after its own call succeeds, so a second Apply after a
    // failure repeats no finished create, modify or delete. If creating B fails after A was
    // destroyed, A is already gone from entries, while B stays created and a later modified C
    // stays modified; the satellite's own record is written again.
    void save() {
        task_strings strings;
        SATELLITEDATA record = to_record(data, strings);
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->state != entry_state::deleted) {
                ++it;
                continue;
            }
            com::check(transponder_of(*it)->Destroy());
            it = entries.erase(it);
        }
        com::check(this->server()->WriteData(&record));
        // The satellite tells no event of a new name: its UI reads it again and tells its views.
        krx::com::com_ptr<ui::IUIObject> shown;
        // Not checked with com::check, because a UI that can't be had must not stop the
        // transponders from being written.
        if (SUCCEEDED(QueryInstanceUI(this->server(), ui::IID_IUIObject, shown.put_void())) && shown)
            shown->Refresh();
        for (transponder_entry& e : entries) {
            if (e.state == entry_state::created) {
                task_strings names;
                TRANSPONDERDATA t = to_record(e.data, names);
                krx::com::com_ptr<ITransponder> made;
                com::check(this->server()->CreateTransponder(&t, made.put()));
                // Kept so that a later change or removal in the same sheet finds the object
                // through transponder_of().
                e.object = krx::com::com_ptr<IUnknown>(static_cast<IUnknown*>(made.get()));
            } else if (e.state == entry_state::modified) {
                task_strings names;
                TRANSPONDERDATA t = to_record(e.data, names);
                com::check(transponder_of(e)->WriteData(&t));
            } else {
                continue;
            }
            e.state = entry_state::unchanged;
        }
    }

    UINT page_count() { return 2; }
    HPROPSHEETPAGE create_page(UINT i) {
        if (i == 0)
            return CSimplePage<CSatelliteProperties, satellite_general_page>::create(this);
        return CSimplePage<CSatelliteProperties, satellite_transponders_page>::create(this);
    }

    satellite_data data = defaults().satellite;
    std::vector<transponder_entry> entries;

private:
    // Called for deleted and modified entries only; a created one has no object yet and would
    // throw.
    static krx::com::com_ptr<ITransponder> transponder_of(const transponder_entry& e) {
        if (!e.object)
            throw bad_pointer{};
        krx::com::com_ptr<ITransponder> transponder;
        com::check(e.object->QueryInterface(IID_ITransponder, transponder.put_void()));
        return transponder;
    }
};

} // namespace bandwidth_console
