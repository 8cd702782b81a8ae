// The bandwidth moniker: names an object of the bandwidth manager module (slot, pool, transponder, up- or
// down-converter, antenna, satellite) by its kind and binding number. Display name "bw:<kind>,<binding>";
// stored form kind and binding, 4 bytes each, little-endian.
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <foundation/labels/enumeration.h>
#include <foundation/labels/option.h>
#include <foundation/io/type_name.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <Bandwidth/bandwidth_naming.h>
#include <naming/bandwidth_binder.h>
#include <win/moniker.h>

#include <cstdint>

// The moniker class CLSID_BandwidthMoniker comes from its class entry in bandwidth_naming.idl.
// The bandwidth manager class CLSID_bandwidthManager, the service id under which the server's object service
// finds the module, comes from its class entry in the bandwidth module's bandwidth_naming.idl.

// Kinds of bandwidth objects, as stored in the moniker.
enum bandwidth_moniker_kind : std::uint32_t {
    bwk_none = 0,
    bwk_slot = 1,
    bwk_pool = 2,
    bwk_transponder = 3,
    bwk_up_converter = 4,
    bwk_down_converter = 5,
    bwk_antenna = 6,
    bwk_satellite = 7,
};

struct mktype_traits {
    static constexpr labels::option options[] = {
        KRX_OPTION(0, "none"),        KRX_OPTION(1, "slot"),         KRX_OPTION(2, "pool"),
        KRX_OPTION(3, "transponder"), KRX_OPTION(4, "up-converter"), KRX_OPTION(5, "down-converter"),
        KRX_OPTION(6, "antenna"),     KRX_OPTION(7, "satellite"),
    };
};

template <>
struct io::type_name<enumeration<mktype_traits>> {
    static constexpr const char* value = "enumeration<struct mktype_traits>";
};

class CBandwidthMoniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<CBandwidthMoniker, IMoniker>>,
      public IBandwidthMoniker {
public:
    class CFactory : public naming::CMonikerFactory<CBandwidthMoniker>, public ICreateBandwidthMoniker {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(ICreateBandwidthMoniker)
        END_COM_MAP()

        HRESULT CreateSlotMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreatePoolMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreateTransponderMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreateUpConverterMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreateDownConverterMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreateAntennaMoniker(std::uint32_t binding, IMoniker** result) override;
        HRESULT CreateSatelliteMoniker(std::uint32_t binding, IMoniker** result) override;

    private:
        HRESULT create(std::uint32_t kind, std::uint32_t binding, IMoniker** result);
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CBandwidthMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBandwidthMoniker)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_BandwidthMoniker; }
    static constexpr ULONG size_max = 8;

    void set(std::uint32_t kind, std::uint32_t binding);
    void load(com::stream_reader& in);
    void save(com::stream_writer& out) const;
    void parse(io::text::input& in);

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

    // IBandwidthMoniker
    HRESULT GetBindingData(std::uint32_t* kind, std::uint32_t* binding) override;

private:
    CComAutoCriticalSection m_lock;
    std::uint32_t m_kind = bwk_none;
    std::uint32_t m_binding = 0;
};
