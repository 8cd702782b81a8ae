// Monikers by value.
#include <krx/remoting/wire.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/objidl.h>

#include <vector>

namespace krx::remoting {

namespace {

using krx::com::com_ptr;

constexpr std::uint8_t moniker_null = 0;
constexpr std::uint8_t moniker_saved = 1;
constexpr std::uint8_t moniker_composite = 2;
// The least a saved element takes: its class id and its byte count.
constexpr std::size_t saved_min_wire = 16 + 4;

// The class id and saved bytes of one moniker that is not a composite.
HRESULT save(IMoniker* moniker, CLSID& clsid, std::vector<std::byte>& bytes) {
    HRESULT hr = moniker->GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    com_ptr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    if (SUCCEEDED(hr))
        hr = moniker->Save(stream.get(), FALSE);
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    if (SUCCEEDED(hr))
        hr = stream->Seek(zero, STREAM_SEEK_CUR, &end);
    if (FAILED(hr))
        return hr;
    if (end.QuadPart > max_moniker_bytes)
        return E_INVALIDARG;
    bytes.resize(static_cast<std::size_t>(end.QuadPart));
    ULONG read = 0;
    hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr) && !bytes.empty())
        hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (SUCCEEDED(hr) && read != bytes.size())
        hr = E_UNEXPECTED;
    return hr;
}

void put_saved(writer& w, IMoniker* moniker) {
    CLSID clsid{};
    std::vector<std::byte> bytes;
    HRESULT hr = save(moniker, clsid, bytes);
    if (FAILED(hr)) {
        w.fail(hr);
        return;
    }
    w.put(clsid);
    w.put_count(bytes.size());
    w.put_bytes(bytes.data(), bytes.size());
}

// A new moniker of clsid loaded from bytes; the failure is the call's (the message itself is sound).
HRESULT load(const CLSID& clsid, const std::byte* bytes, std::size_t size, IMoniker** result) {
    *result = nullptr;
    com_ptr<IMoniker> moniker;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMoniker, moniker.put_void());
    if (FAILED(hr))
        return hr;
    com_ptr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    if (SUCCEEDED(hr) && size)
        hr = stream->Write(bytes, static_cast<ULONG>(size), nullptr);
    LARGE_INTEGER zero{};
    if (SUCCEEDED(hr))
        hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = moniker->Load(stream.get());
    if (FAILED(hr))
        return hr;
    *result = moniker.detach();
    return S_OK;
}

// One saved moniker; null with the reader failed (a fault) or the call error set.
void get_saved(reader& r, IMoniker** result) {
    *result = nullptr;
    CLSID clsid{};
    r.get(clsid);
    std::uint32_t size = r.get_count(1);
    if (size > max_moniker_bytes)
        r.fail();
    const std::byte* bytes = r.take(size);
    if (!r.ok() || FAILED(r.call_status()))
        return;
    HRESULT hr = load(clsid, bytes, size, result);
    if (FAILED(hr))
        r.set_call_error(hr);
}

} // namespace

void put(writer& w, IMoniker* v) {
    if (!v) {
        w.put(moniker_null);
        return;
    }
    DWORD system = 0;
    if (v->IsSystemMoniker(&system) == S_OK && system == MKSYS_GENERICCOMPOSITE) {
        com_ptr<IEnumMoniker> elements;
        HRESULT hr = v->Enum(TRUE, elements.put());
        if (FAILED(hr) || !elements) {
            w.fail(FAILED(hr) ? hr : E_UNEXPECTED);
            return;
        }
        std::vector<com_ptr<IMoniker>> items;
        for (;;) {
            com_ptr<IMoniker> item;
            if (elements->Next(1, item.put(), nullptr) != S_OK || !item)
                break;
            items.push_back(std::move(item));
        }
        w.put(moniker_composite);
        w.put_count(items.size());
        for (auto& item : items)
            put_saved(w, item.get());
        return;
    }
    w.put(moniker_saved);
    put_saved(w, v);
}

void get(reader& r, IMoniker*& v) {
    v = nullptr;
    std::uint8_t kind = 0;
    r.get(kind);
    if (!r.ok() || kind == moniker_null)
        return;
    if (kind == moniker_saved) {
        get_saved(r, &v);
        return;
    }
    if (kind != moniker_composite) {
        r.fail();
        return;
    }
    // Every element is read, also after one failed to load, so that the rest of the message stays in step.
    std::uint32_t count = r.get_count(saved_min_wire);
    com_ptr<IMoniker> whole;
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        com_ptr<IMoniker> element;
        get_saved(r, element.put());
        if (!element)
            continue;
        com_ptr<IMoniker> joined;
        HRESULT hr = CreateGenericComposite(whole.get(), element.get(), joined.put());
        if (FAILED(hr))
            r.set_call_error(hr);
        whole = std::move(joined);
    }
    if (count < 2 && r.ok())
        r.fail(); // a composite has two elements or more
    if (r.ok() && SUCCEEDED(r.call_status()))
        v = whole.detach();
}

void release(IMoniker*& v) {
    if (v)
        v->Release();
    v = nullptr;
}

} // namespace krx::remoting
