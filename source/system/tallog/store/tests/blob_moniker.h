// A moniker for the store tests: it names nothing and saves a blob of bytes (a u32 length, then the
// bytes), so tests choose the size of its saved form. blob_moniker_class registers its class object for
// the life of a test, so that stored monikers load back.
#pragma once

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <krx/testing/moniker_notimpl.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace tallog::testing {

// Gives tests a moniker that survives the round trip through a stored record. OleSaveToStream
// writes the class id and then calls Save; OleLoadFromStream reads the id, gets an empty moniker
// from the registered class object and fills it through Load. The class object therefore has to be
// alive whenever a stored moniker is loaded.
inline constexpr CLSID CLSID_BlobMoniker = krx::guid("7C0FFEE1-51A2-4B3C-9D4E-5F60718293A4");

class blob_moniker final : public krx::testing::notimpl<IMoniker> {
public:
    explicit blob_moniker(std::vector<BYTE> blob = {}) : m_blob(std::move(blob)) {}

    // The count starts at 1 and attach takes over that reference, so no AddRef is needed.
    static krx::com::com_ptr<IMoniker> make(std::vector<BYTE> blob) {
        return krx::com::com_ptr<IMoniker>::attach(new blob_moniker(std::move(blob)));
    }
    const std::vector<BYTE>& blob() const { return m_blob; }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // These interfaces form one inheritance chain, so a single pointer serves them all.
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IMoniker) {
            *object = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_BlobMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Reads what Save wrote; a short read is an error, and a zero length ends the load before a
    // second read.
    HRESULT Load(IStream* stream) override {
        BYTE size[4];
        ULONG read = 0;
        if (FAILED(stream->Read(size, 4, &read)) || read != 4)
            return STG_E_READFAULT;
        m_blob.resize(size[0] | size[1] << 8 | size[2] << 16 | ULONG(size[3]) << 24);
        if (m_blob.empty())
            return S_OK;
        if (FAILED(stream->Read(m_blob.data(), ULONG(m_blob.size()), &read)) || read != m_blob.size())
            return STG_E_READFAULT;
        return S_OK;
    }
    // A blob of 300 bytes is saved as 2C 01 00 00 and then its bytes. With the 16 bytes of the
    // class id in front, OleSaveToStream makes 320 bytes of it.
    HRESULT Save(IStream* stream, BOOL) override {
        const auto n = static_cast<ULONG>(m_blob.size());
        const BYTE size[4] = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
        HRESULT hr = stream->Write(size, 4, nullptr);
        if (SUCCEEDED(hr) && n)
            hr = stream->Write(m_blob.data(), n, nullptr);
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 4 + m_blob.size();
        return S_OK;
    }

    HRESULT IsEqual(IMoniker* other) override {
        // The class id is compared first because the cast below is valid only for a blob_moniker.
        CLSID clsid{};
        if (!other || FAILED(other->GetClassID(&clsid)) || clsid != CLSID_BlobMoniker)
            return S_FALSE;
        return static_cast<blob_moniker*>(other)->m_blob == m_blob ? S_OK : S_FALSE;
    }

private:
    // Private, so that instances live on the heap and end through Release.
    ~blob_moniker() = default;

    std::atomic<ULONG> m_refs{1};
    std::vector<BYTE> m_blob;
};

class blob_moniker_class final : public IClassFactory {
public:
    blob_moniker_class() {
        CoRegisterClassObject(CLSID_BlobMoniker, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    // Revoked before the object goes, or COM would keep a pointer to a dead stack object.
    ~blob_moniker_class() { CoRevokeClassObject(m_cookie); }
    blob_moniker_class(const blob_moniker_class&) = delete;
    blob_moniker_class& operator=(const blob_moniker_class&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            // No AddRef here: the counts returned below are constants and lifetime is the test's
            // scope.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack; the registration's reference does not own it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Starts empty, as Load supplies the blob. The local reference ends on return, so the
        // caller's comes from QueryInterface, and an unsupported iid destroys the moniker again.
        auto moniker = blob_moniker::make({});
        return moniker->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    DWORD m_cookie = 0;
};

} // namespace tallog::testing
