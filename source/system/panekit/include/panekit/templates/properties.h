// ui::IObjectProperties and ui::ICreateObjectProperties over the edited copy of an object's settings.
#pragma once

#include <panekit/templates/detail.h>

// ui::IObjectProperties over the edited copy of an object's settings, reached through I. Hooks of
// TProperties: load() and save() (read and write the copy through server()), page_count() -> UINT,
// create_page(UINT) -> HPROPSHEETPAGE, on_initialize() -> HRESULT (S_OK by default). Pages call
// set_dirty.
template <class TProperties, class I>
class CBaseProperties : public ui::IObjectProperties {
public:
    using server_interface = I;

    HRESULT initialize(IUnknown* /*first*/, IUnknown* /*second*/, IUnknown* object) {
        m_dirty = false;
        if (!object)
            return E_POINTER;
        HRESULT hr = object->QueryInterface(krx::com::uuid_of<I>(), m_server.put_void());
        if (FAILED(hr))
            return hr;
        return com::guarded([&] { return self().on_initialize(); });
    }

    HRESULT Apply() override {
        return com::guarded([&] {
            self().save();
            m_dirty = false;
        });
    }
    HRESULT Revert() override {
        return com::guarded([&] {
            self().load();
            m_dirty = false;
        });
    }
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT GetPages(UINT* count, HPROPSHEETPAGE* pages) override {
        if (!count || !pages)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            const UINT needed = self().page_count();
            if (*count < needed)
                return E_UNEXPECTED;
            for (UINT i = 0; i < needed; ++i) {
                pages[i] = self().create_page(i);
                if (!pages[i])
                    throw win32::error(GetLastError());
            }
            *count = needed;
            return S_OK;
        });
    }

    HRESULT on_initialize() { return S_OK; }
    UINT page_count() { return 0; }

    I* server() const {
        if (!m_server)
            throw bad_pointer{};
        return m_server.get();
    }
    bool dirty() const noexcept { return m_dirty; }
    void set_dirty(bool value = true) noexcept { m_dirty = value; }

private:
    TProperties& self() { return static_cast<TProperties&>(*this); }

    krx::com::com_ptr<I> m_server;
    bool m_dirty = false;
};

// ui::ICreateObjectProperties: a new TProperties (a CBaseProperties) over T's object. Hooks of T:
// default_first and default_second (IUnknown**) -> HRESULT supply a null argument (E_NOTIMPL by default,
// which leaves it null).
template <class T, class TProperties, class I = ui::ICreateObjectProperties>
class ICreateObjectPropertiesImpl : public I {
public:
    HRESULT CreateObjectProperties(IUnknown* first, IUnknown* second,
                                   ui::IObjectProperties** properties) override {
        if (!properties)
            return E_POINTER;
        *properties = nullptr;
        return com::guarded([&]() -> HRESULT {
            T& self = static_cast<T&>(*this);
            IUnknown* object = self.object();
            krx::com::com_ptr<typename TProperties::server_interface> server;
            HRESULT hr = object->QueryInterface(krx::com::uuid_of<typename TProperties::server_interface>(),
                                                server.put_void());
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IUnknown> supplied_first(first), supplied_second(second);
            if (!second)
                self.default_second(supplied_second.put());
            if (!first)
                self.default_first(supplied_first.put());
            CComObject<TProperties>* created = nullptr;
            hr = CComObject<TProperties>::CreateInstance(&created);
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IUnknown> hold(static_cast<ui::IObjectProperties*>(created));
            hr = created->initialize(supplied_first.get(), supplied_second.get(), object);
            if (FAILED(hr))
                return hr;
            return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
        });
    }

    HRESULT default_first(IUnknown**) { return E_NOTIMPL; }
    HRESULT default_second(IUnknown**) { return E_NOTIMPL; }
};
