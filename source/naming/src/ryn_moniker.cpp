#include <naming/ryn_moniker.h>

#include "guid_bytes.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/text/match_prefix_nocase.h>
#include <krx/com/ptr.h>
#include <win/text.h>

#include <cstring>

using krx::com::com_ptr;

namespace {

constexpr const WCHAR* object_service_progid = u"Tarnwick.Object.Server";
constexpr const WCHAR* service_provider_key = u"ServiceProvider";

bool is_slash(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// The service named by the rest of a display name: a braced CLSID, else a ProgID.
CLSID read_service(io::text::input& in) {
    std::u16string text(in.position(), in.end());
    in.set_position(in.end());
    CLSID service = GUID_NULL;
    if (SUCCEEDED(CLSIDFromString(text.c_str(), &service)))
        return service;
    HRESULT hr = CLSIDFromProgID(text.c_str(), &service);
    if (FAILED(hr))
        com::raise(hr, nullptr);
    return service;
}

} // namespace

void CRynMoniker::set(std::u16string host, const CLSID& service) {
    ObjectLock lock(this);
    m_host = std::move(host);
    m_service = service;
}

void CRynMoniker::parse(io::text::input& in) {
    if (::text::match_prefix_nocase(in, u"ryn:", 4) != 4)
        throw generic_error(u"unexpected ryn moniker format");
    in.advance(4);
    std::u16string host;
    CLSID service = GUID_NULL;
    WCHAR first = in.peek();
    if ((first == u'\\' || first == u'/') && in.peek(1) == first) {
        in.advance(2);
        const WCHAR* start = in.position();
        while (in.remaining() > 0 && !is_slash(in.peek()) && in.peek() != u',')
            in.advance(1);
        host.assign(start, in.position());
        if (is_slash(in.peek())) {
            // What follows is another moniker's display name, parsed by ParseDisplayName.
            in.advance(1);
        } else if (in.peek() == u',') {
            in.advance(1);
            service = read_service(in);
        }
    } else {
        service = read_service(in);
    }
    set(std::move(host), service);
}

HRESULT CRynMoniker::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_RynMoniker;
    return S_OK;
}

HRESULT CRynMoniker::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    return naming::guarded([&] {
        com::stream_reader in(stream);
        std::u16string host(in.read_u8(), u'\0');
        // A short host would leave the rest of the record unread: refuse it as incomplete.
        if (!host.empty())
            in.read_exact(host.data(), static_cast<ULONG>(host.size() * sizeof(WCHAR)));
        CLSID service = naming::read_guid(in);
        set(std::move(host), service);
        return S_OK;
    });
}

HRESULT CRynMoniker::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    if (m_host.size() > max_saved_host)
        return E_UNEXPECTED;
    return naming::guarded([&] {
        com::stream_writer out(stream);
        out.write_u8(static_cast<std::uint8_t>(m_host.size()));
        if (!m_host.empty())
            out.write_exact(m_host.data(), static_cast<ULONG>(m_host.size() * sizeof(WCHAR)));
        naming::write_guid(out, m_service);
        return S_OK;
    });
}

HRESULT CRynMoniker::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 536;
    return S_OK;
}

HRESULT CRynMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    if (left)
        return E_UNEXPECTED;
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!m_host.empty()) {
        CLSID object_service = GUID_NULL;
        HRESULT hr = CLSIDFromProgID(object_service_progid, &object_service);
        if (FAILED(hr))
            return hr;
        COSERVERINFO server{0, const_cast<LPWSTR>(m_host.c_str()), nullptr, 0};
        bool direct = IsEqualGUID(m_service, GUID_NULL);
        MULTI_QI query{direct ? &iid : &IID_IServiceProvider, nullptr, S_OK};
        hr = CoCreateInstanceEx(object_service, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &server,
                                1, &query);
        if (FAILED(hr))
            return FAILED(query.hr) ? query.hr : hr;
        if (FAILED(query.hr))
            return query.hr;
        if (!query.pItf)
            return E_POINTER;
        if (direct) {
            *result = query.pItf;
            return S_OK;
        }
        auto provider = com_ptr<IServiceProvider>::attach(static_cast<IServiceProvider*>(query.pItf));
        return provider->QueryService(m_service, iid, result);
    }
    if (!context)
        return E_UNEXPECTED;
    com_ptr<IUnknown> object;
    HRESULT hr = context->GetObjectParam(const_cast<LPOLESTR>(service_provider_key), object.put());
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(m_service, GUID_NULL))
        return object->QueryInterface(iid, result);
    com_ptr<IServiceProvider> provider;
    hr = object->QueryInterface(IID_IServiceProvider, provider.put_void());
    if (FAILED(hr))
        return hr;
    if (!provider)
        return E_POINTER;
    return provider->QueryService(m_service, iid, result);
}

HRESULT CRynMoniker::ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) {
    return naming::compose_generic(this, right, only_if_not_generic, result, true);
}

HRESULT CRynMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    com_ptr<IRynMoniker> ryn;
    if (FAILED(other->QueryInterface(IID_IRynMoniker, ryn.put_void())) || !ryn)
        return S_FALSE;
    LPOLESTR host = nullptr;
    CLSID service = GUID_NULL;
    if (FAILED(ryn->GetBindingData(&host, &service)))
        return S_FALSE;
    bool equal = krx::platform::compare_no_case(m_host, host ? std::u16string_view(host)
                                                             : std::u16string_view()) == 0 &&
                 IsEqualGUID(m_service, service);
    CoTaskMemFree(host);
    return equal ? S_OK : S_FALSE;
}

HRESULT CRynMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    return naming::guarded([&] {
        std::u16string service;
        if (!IsEqualGUID(m_service, GUID_NULL)) {
            LPOLESTR progid = nullptr;
            if (SUCCEEDED(ProgIDFromCLSID(m_service, &progid)) && progid) {
                service = progid;
                CoTaskMemFree(progid);
            } else {
                WCHAR text[39];
                StringFromGUID2(m_service, text, 39);
                service = text;
            }
        }
        // "ryn:", two backslashes, the host, a backslash or "," and the service, the terminator. The usual
        // buffer holds every host the stored form can keep; a longer host gets the room it needs, so the
        // text is neither cut nor written past its buffer.
        std::size_t length = 4 + 2 + m_host.size() + 1 + service.size() + 1;
        std::size_t capacity = length > display_name_size ? length : display_name_size;
        return naming::make_display_name(name, capacity, [&](io::text::output_stream<WCHAR>& out) {
            out << u"ryn:\\\\";
            out.write(m_host.data(), m_host.size());
            if (service.empty())
                out << u"\\";
            else
                out << u"," << service.c_str();
            return S_OK;
        });
    });
}

HRESULT CRynMoniker::ParseDisplayName(IBindCtx* context, IMoniker* left, LPCOLESTR text, ULONG* eaten,
                                      IMoniker** result) {
    if (left)
        return E_UNEXPECTED;
    return MkParseDisplayName(context, text, eaten, result);
}

HRESULT CRynMoniker::GetBindingData(LPOLESTR* host, CLSID* service) {
    if (!host || !service)
        return E_POINTER;
    ObjectLock lock(this);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((m_host.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, m_host.c_str(), (m_host.size() + 1) * sizeof(WCHAR));
    *host = copy;
    *service = m_service;
    return S_OK;
}

HRESULT CRynMoniker::CFactory::CreateMoniker(LPCOLESTR host, IMoniker** result) {
    if (!host) {
        if (result)
            *result = nullptr;
        return E_POINTER;
    }
    return CreateServiceMoniker(host, GUID_NULL, result);
}

HRESULT CRynMoniker::CFactory::CreateServiceMoniker(LPCOLESTR host, CLSID service, IMoniker** result) {
    return naming::guarded([&] {
        std::u16string name = host ? host : u"";
        return make_moniker(result, [&](CRynMoniker& moniker) { moniker.set(std::move(name), service); });
    });
}
