// CReservaProperty: the guaranteed-bandwidth property of a satellite. It keeps the priority region's width
// and the fairness switch with the last plan's results, plans over the satellite it reaches through its
// site (reserva::make_plan over what walk.h gathers), writes the antennas' restrictions and sends home the
// in-band uplinks that a plan leaves outside their modulator's visibility.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <krx/com/ptr.h>
#include <modulekit/class_info.h>
#include <modulekit/properties_object.h>
#include <win/atlcom.h>
#include <win/objbase.h>

#include <cstdint>
#include <mutex>

namespace reserva {

// The class and the satellite's property GUID alike, from its entry in idl/reserva.idl.
using ::CLSID_ReservaProperty;
// {A525287C-50C1-4BEF-A1EF-AF7375CF82E1}: an antenna's remote mode, a 4-byte value property.
inline constexpr GUID GUID_RemoteMode = {
    0xA525287C, 0x50C1, 0x4BEF, {0xA1, 0xEF, 0xAF, 0x73, 0x75, 0xCF, 0x82, 0xE1}};

// The four stored values.
struct values {
    std::uint32_t cir_reserved = 0;
    std::uint32_t low_available = 0;
    std::int32_t pri_reserved = 0;
    std::int32_t fairness = 1;
    friend bool operator==(const values&, const values&) = default;
};

class CReservaProperty : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<CReservaProperty, &CLSID_ReservaProperty>,
                         public IPropertiesObject,
                         public IReservaProperty,
                         public IPersist,
                         public provide_class_info_impl {
public:
    DECLARE_AGGREGATABLE(CReservaProperty)

    BEGIN_COM_MAP(CReservaProperty)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    COM_INTERFACE_ENTRY(IReservaProperty)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;

    // IPropertiesObject
    HRESULT Initialize(IPropertiesObjectSite* site) override;
    HRESULT Load(HKEY key) override;
    HRESULT Bind(IBindCtx*) override { return S_OK; }
    HRESULT Connect() override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    HRESULT Save(HKEY key) override;
    HRESULT Update() override { return S_OK; }
    HRESULT Remove() override;
    HRESULT Stop() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT Unbind() override { return S_OK; }
    HRESULT Unload() override { return S_OK; }
    HRESULT Terminate() override { return S_OK; }
    HRESULT Backup(BOOL system, IStream* stream) override;
    HRESULT Restore(BOOL system, IStream* stream) override;

    // IReservaProperty
    HRESULT Recalculate() override;
    HRESULT SetParameters(RESERVA_VALUE_PAIR* parameters) override;
    HRESULT GetValues(RESERVA_VALUE_PAIR* parameters, RESERVA_VALUE_PAIR* results) override;
    HRESULT SetRemoteMode(IAntenna* antenna, LONG mode) override;
    HRESULT GetRemoteMode(IAntenna* antenna, LONG* mode) override;

    values current() const;

private:
    struct results {
        std::uint32_t cir_reserved = 0;
        std::uint32_t low_available = 0;
    };

    krx::com::com_ptr<IPropertiesObjectSite> site() const;
    krx::com::com_ptr<ISatellite> satellite() const;
    // Plans with these parameters and writes the restrictions; throws what failed.
    results plan(std::int32_t pri_reserved, std::int32_t fairness);
    void keep(const results& planned);
    // Writes the four values into the property's key, as the site names it.
    void write_values() const;
    void lift_restrictions();
    void enforce();

    // Guards the site and the values; never held across a call out of the object.
    mutable std::mutex m_lock;
    krx::com::com_ptr<IPropertiesObjectSite> m_site;
    values m_values;
};

// The values' registry form: decimal REG_SZ texts; a missing value reads as its default.
void load_values(HKEY key, values& into);
void save_values(HKEY key, const values& from);

} // namespace reserva
