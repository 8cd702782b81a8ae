// The parts that every moniker class of the system shares: the IMoniker answers that no class gives
// itself, the persistence templates with their dirty flag, generic composition, display-name buffers,
// parsing and the lookup of a module's binder interface.
//
// A module moniker class T derives from
//     CComObjectRootEx<CComMultiThreadModel>,
//     naming::moniker_defaults<IPersistStreamImpl<T, IMoniker>>,
//     its binding-data interface
// and provides
//     static const CLSID& class_id();              GetClassID
//     static constexpr ULONG size_max;             GetSizeMax
//     void load(com::stream_reader& in);           Load (throws)
//     void save(com::stream_writer& out) const;    Save (throws)
//     void parse(io::text::input& in);             the class object's ParseDisplayName (throws)
// together with BindToObject, IsEqual and GetDisplayName.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/stream.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace naming {

// Runs f (returning HRESULT) and turns whatever it throws into the HRESULT a COM method returns.
template <class F>
HRESULT guarded(F&& f) noexcept {
    return ::com::guarded(std::forward<F>(f));
}

// Characters of the display-name buffer of the module monikers, terminator included.
inline constexpr std::size_t module_display_name_size = 96;

// GetDisplayName over a task-allocated buffer of capacity characters: write(out) fills it through a text
// output stream. E_POINTER for a null result; on any failure the buffer is freed and *result is null.
template <class Write>
HRESULT make_display_name(LPOLESTR* result, std::size_t capacity, Write&& write) noexcept {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc(capacity * sizeof(OLECHAR)));
    if (!buffer)
        return E_OUTOFMEMORY;
    HRESULT hr = guarded([&] {
        io::text::output_stream<WCHAR> out(capacity, buffer);
        return write(out);
    });
    if (FAILED(hr)) {
        CoTaskMemFree(buffer);
        return hr;
    }
    *result = buffer;
    return hr;
}

// Generic composition of left and right. With only_if_not_generic non-zero MK_E_NEEDGENERIC, the result
// set to null when clear_on_refusal (server, equipment) and left untouched otherwise.
HRESULT compose_generic(IMoniker* left, IMoniker* right, BOOL only_if_not_generic, IMoniker** result,
                        bool clear_on_refusal) noexcept;

// The first two steps of binding a module moniker: the service provider (the moniker to the left bound to
// IServiceProvider, else the bind context's "ServiceProvider" object; E_UNEXPECTED with neither), then its
// QueryService for the module's binder interface. A step that succeeds with null gives E_POINTER.
HRESULT get_binder(IBindCtx* context, IMoniker* left, REFGUID service, REFIID binder, void** result) noexcept;

// The persistence templates of the module monikers. IPersist::GetClassID answers T::class_id().
template <class T, class Base = IMoniker>
class IPersistImpl : public Base {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = T::class_id();
        return S_OK;
    }
};

// IPersistStream over T::load, T::save and T::size_max, with the dirty flag: set at creation, cleared by a
// successful Load and by a successful Save that is asked to clear it.
template <class T, class Base = IMoniker>
class IPersistStreamImpl : public IPersistImpl<T, Base> {
public:
    HRESULT IsDirty() override { return m_dirty.load() ? S_OK : S_FALSE; }

    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        return guarded([&] {
            ::com::stream_reader in(stream);
            static_cast<T*>(this)->load(in);
            m_dirty = false;
            return S_OK;
        });
    }

    HRESULT Save(IStream* stream, BOOL clear_dirty) override {
        if (!stream)
            return E_POINTER;
        return guarded([&] {
            ::com::stream_writer out(stream);
            static_cast<const T*>(this)->save(out);
            if (clear_dirty)
                m_dirty = false;
            return S_OK;
        });
    }

    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        size->QuadPart = T::size_max;
        return S_OK;
    }

protected:
    std::atomic<bool> m_dirty{true};
};

// The IMoniker answers that the moniker classes share: not implemented where the system has no use, no
// system moniker, no further text after the display name, generic composition that leaves the result
// untouched when refused. A class overrides what its own rules differ in.
template <class Base>
class moniker_defaults : public Base {
public:
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override {
        return compose_generic(this, right, only_if_not_generic, result, false);
    }
    HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker**) override {
        return MK_E_SYNTAX;
    }
    // The output is not written.
    HRESULT IsSystemMoniker(DWORD*) override { return S_FALSE; }
};

} // namespace naming
