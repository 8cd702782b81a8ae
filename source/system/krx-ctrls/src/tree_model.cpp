#include <krx-ctrls/tree_model.h>

#include <panekit/panekit.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/objidl.h>

#include <algorithm>
#include <cstdio>

namespace krx_ctrls {

namespace {

struct hr_error {
    HRESULT hr;
};

void check(HRESULT hr) {
    if (FAILED(hr))
        throw hr_error{hr};
}

HRESULT check_next(HRESULT hr) {
    check(hr);
    return hr;
}

class panekit_source final : public instance_ui_source {
public:
    HRESULT query(IUnknown* object, REFIID iid, void** result) override {
        return QueryInstanceUI(object, iid, result);
    }
    HRESULT advise(IUnknown* object, IUnknown* sink, REFIID events, DWORD* cookie) override {
        return AdviseUI(object, sink, events, cookie);
    }
    HRESULT unadvise(IUnknown* object, REFIID events, DWORD cookie) override {
        return UnadviseUI(object, events, cookie);
    }
};

krx::com::com_ptr<IUnknown> identity(IUnknown* object) {
    krx::com::com_ptr<IUnknown> result;
    if (object)
        object->QueryInterface(IID_IUnknown, result.put_void());
    return result;
}

constexpr char16_t expansion_errors_caption[] = u"error occured";
constexpr char16_t expansion_errors_text[] =
    u"one or more errors occured while expanding the tree.\nnot all items may have been displayed correctly";

} // namespace

// The sink of one row's node, status and information events; the row's release cuts it off.
class tree_node_sink : public CComObjectRootEx<CComSingleThreadModel>,
                       public ui::INodeEvents2,
                       public ui::IItemStatusEvents,
                       public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(tree_node_sink)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown* child) override {
        if (row)
            model->inserted(row, child);
        return S_OK;
    }
    HRESULT Removed(IUnknown* child) override {
        if (row)
            model->removed(row, child);
        return S_OK;
    }
    HRESULT Changed(IUnknown*) override { return S_OK; }
    HRESULT StatusChanged(IUnknown*, LONG) override {
        if (row)
            model->status_changed(row);
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    HRESULT NameChanged(IUnknown*, DWORD kind) override {
        if (row)
            model->name_changed(row, kind);
        return S_OK;
    }
    HRESULT IconChanged(IUnknown*, DWORD flags) override {
        if (row)
            model->icon_changed(row, flags);
        return S_OK;
    }

    tree_model* model = nullptr;
    tree_row* row = nullptr;
};

instance_ui_source& instance_ui_source::panekit() {
    static panekit_source source;
    return source;
}

int status_image_of(LONG status) {
    return status == 0 ? 1 : status > 0 ? 2 : 3;
}

tree_model::tree_model(IUnknown* root, instance_ui_source& source, observer* watcher, DWORD child_flags)
    : m_source(source), m_observer(watcher), m_child_flags(child_flags) {
    if (!root)
        return;
    try {
        m_top = make_row(nullptr, root);
    } catch (const hr_error& e) {
        throw e.hr;
    }
}

tree_model::~tree_model() {
    if (m_top)
        release_row(*m_top);
}

std::unique_ptr<tree_row> tree_model::make_row(tree_row* parent, IUnknown* object) {
    auto row = std::make_unique<tree_row>();
    row->parent = parent;
    row->object = krx::com::com_ptr<IUnknown>(object);
    check(m_source.query(object, ui::IID_IInformation, row->information.put_void()));
    if (HRESULT hr = m_source.query(object, ui::IID_INode2, row->node.put_void());
        FAILED(hr) && hr != E_NOINTERFACE)
        throw hr_error{hr};
    read_values(*row);
    CComObject<tree_node_sink>* sink = nullptr;
    check(CComObject<tree_node_sink>::CreateInstance(&sink));
    row->sink = krx::com::com_ptr<tree_node_sink>(sink);
    sink->model = this;
    sink->row = row.get();
    IUnknown* events = sink->GetUnknown();
    // A failed advise leaves the row without live updates.
    if (FAILED(m_source.advise(object, events, ui::IID_INodeEvents2, &row->node_cookie)))
        row->node_cookie = 0;
    if (FAILED(m_source.advise(object, events, ui::IID_IItemStatusEvents, &row->status_cookie)))
        row->status_cookie = 0;
    if (FAILED(m_source.advise(object, events, ui::IID_IInformationEvents, &row->information_cookie)))
        row->information_cookie = 0;
    return row;
}

void tree_model::read_values(tree_row& row) {
    WCHAR name[260] = {};
    check(row.information->QueryName(0, name, 260));
    row.text = name;
    HICON icon = nullptr;
    HRESULT hr = row.information->QueryIcon(0, 16, 16, &icon);
    check(hr);
    row.icon = hr == S_OK ? icon : nullptr;
    row.status_image = 0;
    krx::com::com_ptr<ui::IItemStatus> status;
    if (SUCCEEDED(m_source.query(row.object.get(), ui::IID_IItemStatus, status.put_void())) && status) {
        LONG value = 0;
        hr = status->GetStatus(&value);
        check(hr);
        if (hr == S_OK)
            row.status_image = status_image_of(value);
    }
    LONG count = 0;
    if (row.node)
        check(row.node->GetChildCount(m_child_flags, &count));
    row.has_children = count > 0;
}

void tree_model::release_row(tree_row& row) {
    for (auto& child : row.children)
        release_row(*child);
    row.children.clear();
    if (row.sink) {
        row.sink->row = nullptr;
        if (row.information_cookie)
            m_source.unadvise(row.object.get(), ui::IID_IInformationEvents, row.information_cookie);
        if (row.status_cookie)
            m_source.unadvise(row.object.get(), ui::IID_IItemStatusEvents, row.status_cookie);
        if (row.node_cookie)
            m_source.unadvise(row.object.get(), ui::IID_INodeEvents2, row.node_cookie);
        row.sink.reset();
    }
}

void tree_model::append_row(tree_row* parent, IUnknown* object) {
    auto row = make_row(parent, object);
    if (m_observer)
        m_observer->rows_inserting(parent, parent->children.size(), 1);
    parent->children.push_back(std::move(row));
    if (m_observer)
        m_observer->rows_inserted(parent, parent->children.size() - 1, 1);
}

void tree_model::error(const char16_t* caption, HRESULT hr) {
    if (!m_observer)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(hr));
    m_observer->show_error(caption, std::u16string(text, text + std::char_traits<char>::length(text)));
}

void tree_model::expand_row(tree_row* row) {
    if (!row || m_navigating) {
        if (row)
            row->expanded = true;
        return;
    }
    row->expanded = true;
    if (!row->children.empty())
        return;
    bool failed_insertion = false;
    try {
        if (!row->node)
            throw hr_error{E_NOINTERFACE};
        krx::com::com_ptr<IEnumUnknown> children;
        check(row->node->EnumChildren(m_child_flags, children.put()));
        constexpr ULONG batch = 32;
        for (;;) {
            IUnknown* objects[batch] = {};
            ULONG fetched = 0;
            const HRESULT hr = children->Next(batch, objects, &fetched);
            check(hr);
            for (ULONG i = 0; i < fetched; ++i) {
                try {
                    append_row(row, objects[i]);
                } catch (const hr_error&) {
                    failed_insertion = true;
                }
                objects[i]->Release();
            }
            if (fetched < batch)
                break;
        }
    } catch (const hr_error& e) {
        error(u"Expand Node Failed", e.hr);
        return;
    }
    if (failed_insertion && m_observer)
        m_observer->show_error(expansion_errors_caption, expansion_errors_text);
}

bool tree_model::refresh_row(tree_row* row, bool deep) {
    if (!row)
        return false;
    try {
        krx::com::com_ptr<ui::IUIObject> ui_object;
        if (SUCCEEDED(m_source.query(row->object.get(), ui::IID_IUIObject, ui_object.put_void())) &&
            ui_object)
            check(ui_object->Refresh());
        read_values(*row);
        if (m_observer)
            m_observer->row_changed(row);
        if (!row->expanded || !row->node)
            return false;
        std::vector<krx::com::com_ptr<IUnknown>> listed;
        LONG count = 0;
        check(row->node->GetChildCount(m_child_flags, &count));
        if (count > 0) {
            krx::com::com_ptr<IEnumUnknown> children;
            check(row->node->EnumChildren(m_child_flags, children.put()));
            for (;;) {
                IUnknown* object = nullptr;
                ULONG fetched = 0;
                if (check_next(children->Next(1, &object, &fetched)) != S_OK || fetched != 1 || !object) {
                    if (object)
                        object->Release();
                    break;
                }
                listed.push_back(krx::com::com_ptr<IUnknown>(object));
                object->Release();
            }
        }
        std::vector<krx::com::com_ptr<IUnknown>> identities;
        for (const auto& object : listed)
            identities.push_back(identity(object.get()));
        bool failed = false;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const bool held = std::any_of(row->children.begin(), row->children.end(), [&](const auto& child) {
                return identity(child->object.get()).get() == identities[i].get();
            });
            if (held)
                continue;
            try {
                append_row(row, listed[i].get());
            } catch (const hr_error&) {
                failed = true;
            }
        }
        for (std::size_t i = row->children.size(); i-- > 0;) {
            const auto held = identity(row->children[i]->object.get());
            if (std::none_of(identities.begin(), identities.end(),
                             [&](const auto& o) { return o.get() == held.get(); }))
                remove_child(row, i);
        }
        if (deep)
            for (std::size_t i = 0; i < row->children.size(); ++i)
                failed = refresh_row(row->children[i].get(), true) || failed;
        return failed;
    } catch (const hr_error& e) {
        throw e.hr;
    }
}

void tree_model::collapse_row(tree_row* row) {
    if (!row)
        return;
    if (!row->children.empty()) {
        const std::size_t count = row->children.size();
        // A current row below goes with the children (the widget tells the new selection itself).
        for (const tree_row* at = m_current; at; at = at->parent)
            if (at->parent == row) {
                m_current = nullptr;
                break;
            }
        if (m_observer)
            m_observer->rows_removing(row, 0, count);
        for (auto& child : row->children)
            release_row(*child);
        row->children.clear();
        if (m_observer)
            m_observer->rows_removed(row, 0, count);
    }
    row->expanded = false;
    row->has_children = true;
    if (m_observer)
        m_observer->row_changed(row);
}

void tree_model::refresh_top() {
    if (m_top && refresh_row(m_top.get(), true) && m_observer)
        m_observer->show_error(expansion_errors_caption, expansion_errors_text);
}

void tree_model::refresh_after_event(tree_row* row, const char16_t* caption) {
    try {
        if (refresh_row(row, false) && m_observer)
            m_observer->show_error(expansion_errors_caption, expansion_errors_text);
    } catch (HRESULT hr) {
        error(caption, hr);
    }
}

void tree_model::inserted(tree_row* row, IUnknown* child) {
    if (!child) {
        refresh_after_event(row, u"Tree Update Error (Add)");
        return;
    }
    try {
        // A child shown already came with a listing that the event crossed: it is not added twice.
        const auto wanted = identity(child);
        const bool shown = std::any_of(row->children.begin(), row->children.end(), [&](const auto& at) {
            return wanted && identity(at->object.get()).get() == wanted.get();
        });
        if (row->expanded && !shown) {
            try {
                append_row(row, child);
            } catch (const hr_error& e) {
                error(u"Tree Update Error (Add)", e.hr);
            }
        }
        row->has_children = true;
        if (m_observer)
            m_observer->row_changed(row);
    } catch (const hr_error& e) {
        error(u"Tree Update Error (Add)", e.hr);
    }
}

void tree_model::select_row(tree_row* row) {
    m_current = row;
    if (m_navigating)
        return;
    m_navigating = true;
    if (on_navigate)
        on_navigate(row ? row->object.get() : nullptr);
    m_navigating = false;
}

void tree_model::context_menu(tree_row* row) {
    if (!row)
        row = m_current;
    if (!row || !on_context_menu)
        return;
    on_context_menu(row->object.get(), row->parent ? row->parent->object.get() : nullptr);
}

void tree_model::remove_child(tree_row* row, std::size_t index) {
    // The current row, or one below it, goes: the selection is none first.
    for (const tree_row* at = m_current; at; at = at->parent)
        if (at == row->children[index].get()) {
            select_row(nullptr);
            break;
        }
    if (m_observer)
        m_observer->rows_removing(row, index, 1);
    release_row(*row->children[index]);
    row->children.erase(row->children.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_observer)
        m_observer->rows_removed(row, index, 1);
}

void tree_model::removed(tree_row* row, IUnknown* child) {
    if (!row->node)
        return;
    if (!child) {
        refresh_after_event(row, u"Tree Update Error (Remove)");
        return;
    }
    try {
        const auto wanted = identity(child);
        for (std::size_t i = 0; i < row->children.size(); ++i) {
            if (identity(row->children[i]->object.get()).get() == wanted.get()) {
                remove_child(row, i);
                break;
            }
        }
        LONG count = 0;
        check(row->node->GetChildCount(m_child_flags, &count));
        if (count == 0) {
            row->has_children = false;
            if (m_observer)
                m_observer->row_changed(row);
        }
    } catch (const hr_error& e) {
        error(u"Tree Update Error (Remove)", e.hr);
    }
}

void tree_model::status_changed(tree_row* row) {
    krx::com::com_ptr<ui::IItemStatus> status;
    int image = 0;
    if (SUCCEEDED(m_source.query(row->object.get(), ui::IID_IItemStatus, status.put_void())) && status) {
        LONG value = 0;
        const HRESULT hr = status->GetStatus(&value);
        if (FAILED(hr))
            return;
        if (hr == S_OK)
            image = status_image_of(value);
    }
    row->status_image = image;
    if (m_observer)
        m_observer->row_changed(row);
}

void tree_model::name_changed(tree_row* row, DWORD kind) {
    if ((kind & 0xFFFF) != 0)
        return;
    WCHAR name[260] = {};
    if (FAILED(row->information->QueryName(0, name, 260)))
        return;
    row->text = name;
    if (m_observer)
        m_observer->row_changed(row);
}

void tree_model::icon_changed(tree_row* row, DWORD flags) {
    if (flags & 1)
        return;
    HICON icon = nullptr;
    const HRESULT hr = row->information->QueryIcon(0, 16, 16, &icon);
    if (FAILED(hr))
        return;
    row->icon = hr == S_OK ? icon : nullptr;
    if (m_observer)
        m_observer->row_changed(row);
}

krx::com::com_ptr<IDropObject> tree_model::dragged_object(const drag_formats& formats,
                                                          const name_binder& bind) const {
    return dropped_object(formats, m_top ? m_top->object.get() : nullptr, bind);
}

DWORD tree_model::drop(tree_row* row, const drag_formats& formats, bool insert, const name_binder& bind) {
    if (!row)
        return drop_effect_none;
    const auto dragged = dragged_object(formats, bind);
    return drop(row, dragged.get(), insert);
}

DWORD tree_model::drop(tree_row* row, IDropObject* dragged, bool insert) {
    if (!row || !dragged)
        return drop_effect_none;
    krx::com::com_ptr<IUnknown> container;
    if (FAILED(row->object->QueryInterface(IID_IContainer, container.put_void())) || !container) {
        container.reset();
        if (FAILED(m_source.query(row->object.get(), IID_IContainer, container.put_void())))
            return drop_effect_none;
    }
    return drop_on(container.get(), dragged, insert);
}

expansion_tree::item tree_model::first_child(item parent) const {
    auto* row = static_cast<const tree_row*>(parent);
    return row->children.empty() ? nullptr : row->children.front().get();
}

expansion_tree::item tree_model::next_sibling(item current) const {
    auto* row = static_cast<const tree_row*>(current);
    if (!row->parent)
        return nullptr;
    const auto& siblings = row->parent->children;
    auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == row; });
    if (at == siblings.end() || ++at == siblings.end())
        return nullptr;
    return at->get();
}

} // namespace krx_ctrls
