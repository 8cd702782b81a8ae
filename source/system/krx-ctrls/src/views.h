// The classes of KRX-Ctrls: the parameter view (a plain class factory) and the tree and list views, which
// only their class objects make, bound to an object (ICreateInstanceFromUnknown). All apartment-threaded
// and not aggregatable.
#pragma once

#include <krx-ctrls/expansion_stream.h>
#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <krx/com/type_library.h>
#include <modulekit/class_info.h>
#include <win/atlfactory.h>
#include <win/objidl.h>

namespace krx_ctrls {

// LIBID {D47CD43F-AD1C-4E3D-A0DC-A2A6900D2F33}, version 1.0: the class keys' TypeLib.
extern const GUID LIBID_KrxCtrls;
extern const krx::com::type_library_info type_library;

// The class object of a view made bound to an object. Answers IUnknown and ICreateInstanceFromUnknown
// only, so that CoCreateInstance of its class fails. accept_null: whether a null object makes a view
// (the tree view then has no root).
template <class View, bool accept_null>
class bound_view_factory : public CComObjectRootEx<CComSingleThreadModel>, public ICreateInstanceFromUnknown {
public:
    BEGIN_COM_MAP(bound_view_factory)
    COM_INTERFACE_ENTRY(ICreateInstanceFromUnknown)
    END_COM_MAP()

    void SetVoid(void*) {}

    HRESULT CreateInstanceFromUnknown(IUnknown* object, REFIID riid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!object && !accept_null)
            return E_POINTER;
        CComObject<View>* view = nullptr;
        if (HRESULT hr = CComObject<View>::CreateInstance(&view); FAILED(hr))
            return hr;
        view->AddRef();
        view->bind(object);
        HRESULT hr = view->QueryInterface(riid, result);
        view->Release();
        return hr;
    }
};

class CParameterView : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CParameterView, &CLSID_ParameterView>,
                       public IPersist,
                       public IParameterView,
                       public provide_class_info_impl {
public:
    DECLARE_NOT_AGGREGATABLE(CParameterView)

    BEGIN_COM_MAP(CParameterView)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IParameterView)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetClassID(CLSID* clsid) override;

    // IParameterView
    HRESULT SetConfiguration(IConfiguration* configuration) override;
    HRESULT SetColumnWidths(LONG name_width, LONG value_width) override;

private:
    // Held through its IUnknown slots: the configuration model is declared only, not defined here.
    krx::com::com_ptr<IUnknown> m_configuration;
    LONG m_name_width = 0;
    LONG m_value_width = 0;
};

// The tree view's stream without a window: the tree it saves and loads is the view's (empty until a
// window shows the root).
class CTreeView : public CComObjectRootEx<CComSingleThreadModel>,
                  public IPersistStream,
                  public ITreeView,
                  public provide_class_info_impl,
                  private expansion_tree {
public:
    using _ClassFactoryClass = bound_view_factory<CTreeView, true>;

    BEGIN_COM_MAP(CTreeView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ITreeView)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    void bind(IUnknown* root) { m_root = krx::com::com_ptr<IUnknown>(root); }
    IUnknown* root() const { return m_root.get(); }

    // IPersistStream
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

private:
    // expansion_tree over no items: the positions only.
    item top_item() const override { return nullptr; }
    item first_child(item) const override { return nullptr; }
    item next_sibling(item) const override { return nullptr; }
    bool is_expanded(item) const override { return false; }
    void expand(item) override {}
    std::int32_t scroll_position(bool vertical) const override { return m_position[vertical]; }
    void set_scroll_position(bool vertical, std::int32_t position) override {
        m_position[vertical] = position;
    }

    krx::com::com_ptr<IUnknown> m_root;
    bool m_dirty = true;
    std::int32_t m_position[2] = {0, 0};
};

class CListView : public CComObjectRootEx<CComSingleThreadModel>,
                  public IListView,
                  public provide_class_info_impl {
public:
    using _ClassFactoryClass = bound_view_factory<CListView, false>;

    BEGIN_COM_MAP(CListView)
    COM_INTERFACE_ENTRY(IListView)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    void bind(IUnknown* container) { m_container = krx::com::com_ptr<IUnknown>(container); }

private:
    krx::com::com_ptr<IUnknown> m_container;
};

} // namespace krx_ctrls
