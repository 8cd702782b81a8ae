// What a UI plug-in compiles in: its static tables, the enumerators over them and its exports.
//
//   const panekit::class_row classes[] = {{&CLSID_Widget, widget_class_ui, widget_instance_ui}};
//   const panekit::event_row events[] = {{&KIND_WidgetEvent, nullptr, render_text, nullptr, u"Widget"}};
//   KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>, events)
//
// The plug-in exports DllCanUnloadNow and UI_EnumCLASSUI, UI_EnumCATEGORYUI and UI_EnumEVENTUI, each a new
// enumerator over its table (krx_add_ui_plugin, cmake/krx.cmake, exports nothing else). A plug-in whose
// views draw with a toolkit names the function that installs their window makers as a fourth entry:
//
//   void install_windows() noexcept { set_list_window_maker(&qt::make_list_window); }
//   KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(classes, categories, events, install_windows)
//
// It runs once, before the first enumerator is handed out, so before the host can make any UI.
#pragma once

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <krx/com/windows_installer.h>

#include <cstddef>
#include <span>

namespace panekit {

// The static rows, as a plug-in writes them; the enumerators hand out CLASSUI, CATEGORYUI and EVENTUI.
struct class_row {
    const CLSID* clsid;
    UI_CLASS_CREATOR class_ui;       // may be null
    UI_INSTANCE_CREATOR instance_ui; // never null
    ULONG category_count = 0;        // the categories every instance gets (none by default)
    const GUID* categories = nullptr;
};
struct category_row {
    const GUID* category;
    UI_INSTANCE_CREATOR instance_ui;
};
struct event_row {
    const GUID* kind;
    UI_RENDERER xml;
    UI_RENDERER text;
    UI_COLORED_RENDERER colored_text;
    const WCHAR* label;
};

inline CLASSUI row_of(const class_row& r) {
    return {*r.clsid, r.class_ui, r.instance_ui, r.category_count, r.category_count ? r.categories : nullptr};
}
inline CATEGORYUI row_of(const category_row& r) {
    return {*r.category, r.instance_ui};
}
inline EVENTUI row_of(const event_row& r) {
    return {*r.kind, r.xml, r.text, r.colored_text, r.label};
}

// An empty table of a plug-in that has no rows of that kind.
template <class Static>
inline constexpr std::span<const Static> no_rows{};

// An enumerator over a static table it does not own: first, current and last. A clone keeps the
// position.
template <class Interface, class Row, class Static>
class rows_enumerator : public CComObjectRootEx<CComSingleThreadModel>, public Interface {
public:
    BEGIN_COM_MAP(rows_enumerator)
    COM_INTERFACE_ENTRY(Interface)
    END_COM_MAP()

    // A new enumerator at current, with one reference for the caller.
    static HRESULT create(const Static* first, const Static* current, const Static* last,
                          Interface** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<rows_enumerator>* object = nullptr;
        HRESULT hr = CComObject<rows_enumerator>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->m_first = first;
        object->m_current = current;
        object->m_last = last;
        object->AddRef();
        *result = object;
        return S_OK;
    }
    static HRESULT create(std::span<const Static> table, Interface** result) {
        return create(table.data(), table.data(), table.data() + table.size(), result);
    }

    HRESULT Next(ULONG count, Row* rows, ULONG* fetched) override {
        if (!rows && count)
            return E_POINTER;
        ULONG copied = 0;
        while (copied < count && m_current != m_last)
            rows[copied++] = row_of(*m_current++);
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        ULONG skipped = 0;
        while (skipped < count && m_current != m_last)
            ++m_current, ++skipped;
        return skipped == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_current = m_first;
        return S_OK;
    }
    HRESULT Clone(Interface** result) override { return create(m_first, m_current, m_last, result); }

private:
    const Static* m_first = nullptr;
    const Static* m_current = nullptr;
    const Static* m_last = nullptr;
};

} // namespace panekit

using CEnumCLASSUI = panekit::rows_enumerator<IEnumCLASSUI, CLASSUI, panekit::class_row>;
using CEnumCATEGORYUI = panekit::rows_enumerator<IEnumCATEGORYUI, CATEGORYUI, panekit::category_row>;
using CEnumEVENTUI = panekit::rows_enumerator<IEnumEVENTUI, EVENTUI, panekit::event_row>;

extern "C" KRX_EXPORT HRESULT UI_EnumCLASSUI(IEnumCLASSUI** result);
extern "C" KRX_EXPORT HRESULT UI_EnumCATEGORYUI(IEnumCATEGORYUI** result);
extern "C" KRX_EXPORT HRESULT UI_EnumEVENTUI(IEnumEVENTUI** result);

// The exports of a UI plug-in over its three tables (arrays or spans of class_row, category_row and
// event_row) and its window makers' installer.
#define KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(CLASSES, CATEGORIES, EVENTS, WINDOWS)                             \
    STDAPI DllCanUnloadNow() {                                                                               \
        return krx::com::module_can_unload_now();                                                            \
    }                                                                                                        \
    STDAPI UI_EnumCLASSUI(IEnumCLASSUI** result) {                                                           \
        krx::com::install_windows_once<WINDOWS>();                                                           \
        return CEnumCLASSUI::create(std::span<const panekit::class_row>(CLASSES), result);                   \
    }                                                                                                        \
    STDAPI UI_EnumCATEGORYUI(IEnumCATEGORYUI** result) {                                                     \
        krx::com::install_windows_once<WINDOWS>();                                                           \
        return CEnumCATEGORYUI::create(std::span<const panekit::category_row>(CATEGORIES), result);          \
    }                                                                                                        \
    STDAPI UI_EnumEVENTUI(IEnumEVENTUI** result) {                                                           \
        krx::com::install_windows_once<WINDOWS>();                                                           \
        return CEnumEVENTUI::create(std::span<const panekit::event_row>(EVENTS), result);                    \
    }

// The exports of a UI plug-in whose views draw nothing of their own.
#define KRX_UI_PLUGIN_ENTRY_POINTS(CLASSES, CATEGORIES, EVENTS)                                              \
    KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(CLASSES, CATEGORIES, EVENTS, krx::com::no_windows)
