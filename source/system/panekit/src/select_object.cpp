// The select-object dialog: browses the objects below a root through an enumerator, lists those the
// caller's type filter accepts and the containers one can open, and hands back the chosen object.
#include <panekit/panekit.h>

#include <foundation/com/boundary.h>

#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <win/commctrl.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// Runs a modal dialog that walks a tree of objects one level at a time. The dialog passes itself
// to an enumerator as the list to fill; the enumerator calls back with each child, and the dialog
// keeps those it can open or accept. Activating a container extends the "Look in" path and lists
// again, while picking an earlier path entry cuts the path back. The list rows, the path and the
// current choice live in the dialog object, which outlasts its window, so the exported function
// reads the choice after the window is gone.
constexpr int IDD_SELECT_OBJECT = 103;
constexpr int IDC_OBJECTS = 1007;
constexpr int IDC_LOOK_IN = 1008;
constexpr int IDC_TYPES = 1010;
constexpr int IDC_NAME = 1013;

// Activation of a list item: its own notification, a double click or Enter.
constexpr UINT item_activate = static_cast<UINT>(-114);
constexpr UINT item_return = static_cast<UINT>(-4);

// Gives an object its display text. The last element is set to zero after the call, so the string
// ends inside the buffer whatever QueryName wrote; a failed query still yields a name, and the row
// stays visible.
std::u16string name_of(IUnknown* object) {
    WCHAR buffer[260] = {};
    if (FAILED(QueryName(object, TRUE, buffer, 260)))
        return u"Unknown";
    buffer[259] = 0;
    return buffer;
}

// Only S_OK together with a non-null node counts: another success code, or success without a
// pointer, means the object cannot be opened.
bool offers_children(IUnknown* object) {
    com_ptr<IUnknown> node;
    return QueryInstanceUI(object, ui::IID_INode2, node.put_void()) == S_OK && node;
}

class select_dialog final : public ISelectObjectList {
public:
    // The info is held by reference, so the caller's structure must live as long as the dialog
    // object.
    explicit select_dialog(SELECTOBJECTINFO& info) : m_info(info) {}
    virtual ~select_dialog() = default;

    // Blocks until the dialog ends. The this pointer travels as the creation parameter, which
    // procedure receives with WM_INITDIALOG.
    INT_PTR run(HWND parent) {
        return DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_SELECT_OBJECT), parent,
                               procedure, reinterpret_cast<LPARAM>(this));
    }
    // A borrowed pointer, null when nothing was chosen; a caller that keeps it past the dialog
    // object takes its own reference.
    IUnknown* selected() const { return m_selected.get(); }

    // Called back by the enumerator during list_children. Null objects and objects that are
    // neither container nor acceptable are skipped with success, so the enumeration goes on.
    HRESULT add(IUnknown* object) override {
        if (!object)
            return S_OK;
        return com::guarded([&] {
            const bool container =
                m_info.container_filter
                    ? m_info.container_filter(m_info.container_filter_data, object) != FALSE
                    : offers_children(object);
            const bool acceptable = accepts(object);
            if (!container && !acceptable)
                return;
            // The item keeps the object in a com_ptr because the default enumerator releases its
            // own reference as soon as add returns.
            m_items.push_back(item{com_ptr<IUnknown>(object), name_of(object), acceptable});
            LVITEMW row{};
            row.mask = LVIF_TEXT | LVIF_PARAM;
            row.iItem = static_cast<int>(m_items.size()) - 1;
            row.pszText = m_items.back().name.data();
            // The row carries its slot in m_items, not a pointer, since push_back may move the
            // elements. The first object gets slot 0, the second slot 1; item_at reads the slot
            // back.
            row.lParam = static_cast<LPARAM>(m_items.size() - 1);
            SendDlgItemMessageW(m_window, IDC_OBJECTS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
        });
    }

private:
    struct item {
        com_ptr<IUnknown> object;
        std::u16string name;
        bool selectable;
    };
    struct look_in {
        com_ptr<IUnknown> object;
        std::u16string name;
        int depth;
    };

    // Tests an object against the type at m_type; a negative index accepts everything. A required
    // class other than GUID_NULL must equal the class the object reports through IPersist, and
    // only then is the type's filter asked. A type with neither accepts every object.
    bool accepts(IUnknown* object) const {
        if (m_type < 0)
            return true;
        const SELECTOBJECTTYPE& type = m_info.types[m_type];
        if (!IsEqualGUID(type.required_class, GUID_NULL)) {
            com_ptr<IPersist> persist;
            CLSID clsid{};
            if (FAILED(object->QueryInterface(IID_IPersist, persist.put_void())) || !persist ||
                FAILED(persist->GetClassID(&clsid)) || !IsEqualGUID(clsid, type.required_class))
                return false;
        }
        return !type.filter || type.filter(type.filter_data, object) != FALSE;
    }

    void open_dialog() {
        if (m_info.type_count == 0) {
            SendDlgItemMessageW(m_window, IDC_TYPES, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(u"Any Object"));
            m_type = -1;
        } else {
            for (UINT i = 0; i < m_info.type_count; ++i)
                SendDlgItemMessageW(
                    m_window, IDC_TYPES, CB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>(m_info.types[i].name ? m_info.types[i].name : u""));
            m_type = 0;
        }
        // m_type is settled by now and the root is on the path before anything is listed, because
        // add consults the type for each child the enumerator reports.
        m_look_in.push_back(look_in{com_ptr<IUnknown>(m_info.root), name_of(m_info.root), 0});
        m_current = 0;
        refill_look_in();
        list_children(m_info.root);
        SendDlgItemMessageW(m_window, IDC_TYPES, CB_SETCURSEL, 0, 0);
    }

    // The "Look in" entries as the path they are, the current one selected.
    void refill_look_in() {
        SendDlgItemMessageW(m_window, IDC_LOOK_IN, CB_RESETCONTENT, 0, 0);
        for (std::size_t i = 0; i < m_look_in.size(); ++i) {
            LRESULT at = SendDlgItemMessageW(m_window, IDC_LOOK_IN, CB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(m_look_in[i].name.c_str()));
            SendDlgItemMessageW(m_window, IDC_LOOK_IN, CB_SETITEMDATA, static_cast<WPARAM>(at),
                                static_cast<LPARAM>(m_look_in[i].depth));
        }
        // CB_SETCURSEL sends no CBN_SELCHANGE, so refilling the box does not lead back into
        // look_in_changed.
        SendDlgItemMessageW(m_window, IDC_LOOK_IN, CB_SETCURSEL, static_cast<WPARAM>(m_current), 0);
    }

    // Rows and m_items are emptied together, since a row's slot means something only for the
    // current vector. Pointers from item_at do not survive this call.
    void list_children(IUnknown* parent) {
        SendDlgItemMessageW(m_window, IDC_OBJECTS, LVM_DELETEALLITEMS, 0, 0);
        m_items.clear();
        // An enumerator's failure leaves what it listed.
        m_info.enumerator(m_info.enumerator_data, TRUE, parent, this);
    }

    void drop_selection() {
        SetDlgItemTextW(m_window, IDC_NAME, u"");
        m_selected = nullptr;
    }

    // Maps a row to its item through the stored slot. Null for a negative index, a row the control
    // does not have, or a slot beyond m_items.
    const item* item_at(int index) const {
        if (index < 0)
            return nullptr;
        LVITEMW row{};
        row.mask = LVIF_PARAM;
        row.iItem = index;
        if (!SendDlgItemMessageW(m_window, IDC_OBJECTS, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)))
            return nullptr;
        const auto slot = static_cast<std::size_t>(row.lParam);
        return slot < m_items.size() ? &m_items[slot] : nullptr;
    }

    void item_changed(const NMLISTVIEW& change) {
        // Acts only on the step from unselected to selected; other state changes of a row, such as
        // focus, pass by.
        if (!(change.uNewState & LVIS_SELECTED) || (change.uOldState & LVIS_SELECTED))
            return;
        const item* chosen = item_at(change.iItem);
        if (!chosen || !chosen->selectable)
            return;
        SetDlgItemTextW(m_window, IDC_NAME, chosen->name.c_str());
        m_selected = chosen->object;
    }

    void activated() {
        const int index = static_cast<int>(SendDlgItemMessageW(m_window, IDC_OBJECTS, LVM_GETNEXTITEM,
                                                               static_cast<WPARAM>(-1), LVNI_SELECTED));
        // Without a selected row the index is -1 and item_at gives null. A second notification for
        // the same double click ends here too, as the first one has refilled the list with
        // unselected rows.
        const item* chosen = item_at(index);
        if (!chosen)
            return;
        // An acceptable item is taken as the answer, even when it is a container as well; only
        // items that cannot be chosen are opened.
        if (chosen->selectable) {
            if (m_selected)
                EndDialog(m_window, IDOK);
            return;
        }
        // Copied out first: list_children clears m_items, which destroys the item chosen points
        // to, while the object is still needed as the parent.
        com_ptr<IUnknown> opened = chosen->object;
        const int depth = m_look_in[m_current].depth + 1;
        m_look_in.insert(m_look_in.begin() + static_cast<std::ptrdiff_t>(m_current) + 1,
                         look_in{opened, name_of(opened.get()), depth});
        ++m_current;
        drop_selection();
        refill_look_in();
        list_children(opened.get());
    }

    // Moves back along the path. Picking the entry already listed does nothing, so the list and
    // the choice stay.
    void look_in_changed() {
        const LRESULT index = SendDlgItemMessageW(m_window, IDC_LOOK_IN, CB_GETCURSEL, 0, 0);
        if (index < 0 || static_cast<std::size_t>(index) >= m_look_in.size() ||
            static_cast<std::size_t>(index) == m_current)
            return;
        m_current = static_cast<std::size_t>(index);
        const int depth = m_look_in[m_current].depth;
        auto deeper = m_look_in.begin() + static_cast<std::ptrdiff_t>(m_current) + 1;
        auto end = deeper;
        // Entries below the picked one are the following ones with a greater depth. With depths 0,
        // 1, 2 and index 1 picked, the entry of depth 2 is erased and the path ends at the picked
        // container.
        while (end != m_look_in.end() && end->depth > depth)
            ++end;
        m_look_in.erase(deeper, end);
        refill_look_in();
        drop_selection();
        list_children(m_look_in[m_current].object.get());
    }

    void ok() {
        if (m_selected)
            EndDialog(m_window, IDOK);
        else
            MessageBoxW(m_window, u"Please select an object", u"Cannot Accept", MB_OK);
    }

    // Ties window messages to the dialog object through DWLP_USER. Messages that arrive before
    // WM_INITDIALOG find no object there and get the default handling.
    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<select_dialog*>(GetWindowLongPtrW(window, DWLP_USER));
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<select_dialog*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            self->m_window = window;
            com::ignore_errors([&] { self->open_dialog(); });
            return TRUE;
        }
        if (!self)
            return FALSE;
        bool handled = false;
        com::ignore_errors([&] { handled = self->handle(message, wParam, lParam); });
        // The slot is zeroed so that no later message reaches the object. m_selected is left alone
        // because SelectObjectDialog reads it after the window is destroyed.
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, DWLP_USER, 0);
            self->m_look_in.clear();
            self->m_items.clear();
        }
        return handled ? TRUE : FALSE;
    }

    // Returns true for a message it has dealt with, which procedure passes on as TRUE; false
    // leaves the message to the dialog manager.
    bool handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            switch (LOWORD(wParam)) {
            case IDOK:
                ok();
                return true;
            case IDCANCEL:
                EndDialog(m_window, IDCANCEL);
                return true;
            case IDC_LOOK_IN:
                if (HIWORD(wParam) == CBN_SELCHANGE)
                    look_in_changed();
                return true;
            default:
                return false;
            }
        }
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header || header->idFrom != static_cast<UINT_PTR>(IDC_OBJECTS))
                return false;
            // The cast is valid only after the code is known: NMLISTVIEW begins with the NMHDR,
            // but other notifications carry other structures.
            if (header->code == LVN_ITEMCHANGED)
                item_changed(*reinterpret_cast<const NMLISTVIEW*>(lParam));
            else if (header->code == item_activate || header->code == NM_DBLCLK ||
                     header->code == item_return)
                activated();
            return true;
        }
        return false;
    }

    SELECTOBJECTINFO& m_info;
    HWND m_window = nullptr;
    // Index into m_info.types, or -1 when the caller gave no types.
    int m_type = -1;
    std::vector<look_in> m_look_in;
    // Index in m_look_in of the container whose children are listed. Valid once open_dialog has
    // pushed the root.
    std::size_t m_current = 0;
    std::vector<item> m_items;
    com_ptr<IUnknown> m_selected;
};

} // namespace

// Feeds the children of parent to list in batches. An object without a node, or whose children
// cannot be enumerated, counts as empty and gives S_OK; a failure of Next or of add is returned
// and stops the walk.
KRX_PANEKIT_API HRESULT DefaultSelectObjectEnumerator(void*, BOOL all, IUnknown* parent,
                                                      ISelectObjectList* list) {
    if (!parent || !list)
        return E_POINTER;
    com_ptr<ui::INode2> node;
    if (QueryInstanceUI(parent, ui::IID_INode2, node.put_void()) != S_OK || !node)
        return S_OK;
    com_ptr<IEnumUnknown> children;
    if (FAILED(node->EnumChildren(all ? 3 : 2, children.put())) || !children)
        return S_OK;
    constexpr ULONG batch = 128;
    for (;;) {
        IUnknown* fetched[batch] = {};
        ULONG count = 0;
        const HRESULT hr = children->Next(batch, fetched, &count);
        if (FAILED(hr))
            return hr;
        // Keeps the loops inside the array even if the enumerator reports more than it was asked
        // for.
        if (count > batch)
            count = batch;
        for (ULONG i = 0; i < count; ++i) {
            const HRESULT added = list->add(fetched[i]);
            if (fetched[i])
                fetched[i]->Release();
            if (FAILED(added)) {
                // Each fetched pointer is a reference this function owns, so the rest of the batch
                // is released before leaving early.
                for (ULONG j = i + 1; j < count; ++j)
                    if (fetched[j])
                        fetched[j]->Release();
                return added;
            }
        }
        // Checked after the batch is handed over, because a short last batch comes with S_FALSE
        // and still holds objects: 300 children arrive as 128, 128 and 44.
        if (hr != S_OK)
            return S_OK;
    }
}

// S_OK means an object was chosen and *result holds a reference the caller must release; S_FALSE
// means the dialog closed without a choice, and *result is not written. The types array may be
// null only when type_count is 0.
KRX_PANEKIT_API HRESULT SelectObjectDialog(HWND parent, SELECTOBJECTINFO* info, IUnknown** result) {
    if (!info || !info->root || !result || (info->type_count != 0 && !info->types))
        return E_POINTER;
    // The default is stored in the caller's own structure and is still set there after the call.
    if (!info->enumerator)
        info->enumerator = DefaultSelectObjectEnumerator;
    return com::guarded([&]() -> HRESULT {
        select_dialog dialog(*info);
        const INT_PTR answer = dialog.run(parent);
        if (answer == -1)
            return HRESULT_FROM_WIN32(GetLastError());
        if (answer != IDOK || !dialog.selected())
            return S_FALSE;
        *result = dialog.selected();
        (*result)->AddRef();
        return S_OK;
    });
}
