// Parts for the test plug-ins: aggregatable instance UI parts that count how many were made and live, and
// record what they were asked. Header-only: each plug-in compiles its own.
#pragma once

#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>

#include <win/atlcom.h>
#include <win/ocidl.h>

#include <string>
#include <vector>

namespace panekit::testing {

// What a plug-in's parts did; each plug-in exports its own (test_part_counts).
struct part_counts {
    int made = 0;
    int live = 0;
    std::vector<DWORD> menu_kinds; // the kinds QueryMenu was asked with
};

inline void write_text(const std::u16string& text, WCHAR* buffer, ULONG length) {
    if (!buffer || !length)
        return;
    std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
}

// Common to every part: the counts, the name its IInformation answers.
class part_base : public CComObjectRootEx<CComSingleThreadModel> {
public:
    void start(part_counts* counts, std::u16string name) {
        m_counts = counts;
        m_name = std::move(name);
        ++m_counts->made;
        ++m_counts->live;
    }
    void FinalRelease() {
        if (m_counts)
            --m_counts->live;
    }

protected:
    part_counts* m_counts = nullptr;
    std::u16string m_name;
};

// ui::IInformation (the name, "<name> (alternative)" for bit 31) and ui::IMenu2 (adds nothing).
class naming_part : public part_base, public ui::IInformation, public ui::IMenu2 {
public:
    BEGIN_COM_MAP(naming_part)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        if (!buffer)
            return E_POINTER;
        if ((kind & 0xFFFF) > 2)
            return E_UNEXPECTED;
        write_text((kind & 0x80000000u) ? m_name + u" (alternative)" : m_name, buffer, length);
        return S_OK;
    }
    HRESULT QueryIcon(DWORD, int, int, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        *icon = nullptr;
        return E_NOTIMPL;
    }
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU, UINT*, UINT, UINT) override {
        m_counts->menu_kinds.push_back(context ? context->kind : 0xFFFFFFFFu);
        return S_OK;
    }
    HRESULT ExecuteCommand(const MENUCONTEXT*, UINT) override { return S_OK; }
};

// ui::IViewable with one view it cannot make.
class viewable_part : public part_base, public krx::testing::notimpl<ui::IViewable> {
public:
    BEGIN_COM_MAP(viewable_part)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT CreateView(ULONG, REFIID, void** view) override {
        if (view)
            *view = nullptr;
        return E_NOTIMPL;
    }
};

// ui::IItemStatus with one column (the name), and a connection point of ui::IItemStatusEvents.
class status_part : public part_base,
                    public ui::IItemStatus,
                    public IConnectionPointContainerImpl<status_part>,
                    public IConnectionPointImpl<status_part, &ui::IID_IItemStatusEvents> {
public:
    BEGIN_COM_MAP(status_part)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(status_part)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, LPWSTR buffer, ULONG length) override {
        if (column != 0)
            return E_UNEXPECTED;
        write_text(u"Name", buffer, length);
        return S_OK;
    }
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        if (column != 0)
            return E_UNEXPECTED;
        write_text(m_name, buffer, length);
        return S_OK;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (column != 0)
            return E_UNEXPECTED;
        if (!value)
            return E_POINTER;
        *value = 0;
        return S_FALSE;
    }
};

// Makes Part aggregated under outer; *inner receives its non-delegating unknown.
template <class Part>
HRESULT make_part(IUnknown* outer, IUnknown** inner, part_counts& counts, const std::u16string& name) {
    if (!inner)
        return E_POINTER;
    CComAggObject<Part>* object = nullptr;
    HRESULT hr = CComAggObject<Part>::CreateInstance(outer, &object);
    if (FAILED(hr))
        return hr;
    object->m_contained.start(&counts, name);
    object->AddRef();
    *inner = object;
    return S_OK;
}

// A class UI of its own (not aggregated) that answers ui::IInformation with name.
inline HRESULT make_class_ui(REFIID riid, void** result, part_counts& counts, const std::u16string& name) {
    CComObject<naming_part>* object = nullptr;
    HRESULT hr = CComObject<naming_part>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->start(&counts, name);
    object->AddRef();
    hr = object->QueryInterface(riid, result);
    object->Release();
    return hr;
}

} // namespace panekit::testing
