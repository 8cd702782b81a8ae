// IPersistStream over a class's hooks.
#pragma once

#include <panekit/templates/detail.h>

// IPersistStream over T's hooks load_from (IStream*), save_to (IStream*), size_max() -> ULONGLONG and
// its class id class_id() -> const CLSID&.
template <class T>
class IPersistStreamImpl : public IPersistStream {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        return com::guarded([&] { *clsid = self().class_id(); });
    }
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        return com::guarded([&] {
            self().load_from(stream);
            m_dirty = false;
        });
    }
    HRESULT Save(IStream* stream, BOOL clear_dirty) override {
        if (!stream)
            return E_POINTER;
        return com::guarded([&] {
            self().save_to(stream);
            if (clear_dirty)
                m_dirty = false;
        });
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        return com::guarded([&] { size->QuadPart = self().size_max(); });
    }

    void set_dirty(bool value = true) noexcept { m_dirty = value; }

    // Exactly count bytes; a short read is STG_E_INCOMPLETE, a short write STG_E_MEDIUMFULL, a failing
    // call its own HRESULT, each raised as com::error.
    static void read_exactly(IStream* stream, void* data, ULONG count) {
        ULONG done = 0;
        com::check(stream->Read(data, count, &done));
        if (done != count)
            com::raise(STG_E_INCOMPLETE, nullptr);
    }
    static void write_exactly(IStream* stream, const void* data, ULONG count) {
        ULONG done = 0;
        com::check(stream->Write(data, count, &done));
        if (done != count)
            com::raise(STG_E_MEDIUMFULL, nullptr);
    }

private:
    T& self() { return static_cast<T&>(*this); }

    bool m_dirty = true;
};
