// The server moniker: names a management server, or one service module inside it, on a given host or in
// the process that binds it. Display name "ryn:\\<host>\" (a module moniker may follow),
// "ryn:\\<host>,<service>" or "ryn:<service>", the service a braced CLSID or a ProgID. Stored form: host
// length (1 byte), the host in UTF-16 without terminator, the service CLSID (16 bytes).
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>
#include <system/ryn.h>

#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

#include <cstddef>
#include <string>

// The moniker class CLSID_RynMoniker comes from its class entry in ryn.idl.

// Threading: the object lock guards host and service while GetBindingData reads them and while they are set;
// the other methods read them without it, so a moniker must not be loaded while another thread uses it.
class CRynMoniker : public CComObjectRootEx<CComMultiThreadModel>,
                    public IRynMoniker,
                    public naming::moniker_defaults<IMoniker> {
public:
    class CFactory : public naming::CMonikerFactory<CRynMoniker>, public ICreateRynMoniker {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(ICreateRynMoniker)
        END_COM_MAP()

        HRESULT CreateMoniker(LPCOLESTR host, IMoniker** result) override;
        HRESULT CreateServiceMoniker(LPCOLESTR host, CLSID service, IMoniker** result) override;
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CRynMoniker)
    COM_INTERFACE_ENTRY(IRynMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    // Longest host the stored form can hold.
    static constexpr std::size_t max_saved_host = 254;
    // Characters of the display-name buffer, terminator included, when the text fits in it.
    static constexpr std::size_t display_name_size = 260;

    void set(std::u16string host, const CLSID& service);
    void parse(io::text::input& in);

    // IPersist, IPersistStream
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;
    HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPCOLESTR text, ULONG* eaten,
                             IMoniker** result) override;

    // IRynMoniker
    HRESULT GetBindingData(LPOLESTR* host, CLSID* service) override;

private:
    std::u16string m_host;
    CLSID m_service = GUID_NULL;
};
