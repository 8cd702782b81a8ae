// The SNMP modem moniker: names a modem of the SNMP modem driver (its unit object) or one of the unit's
// devices by kind and the unit's IPv4 address. Display name "<kind word>:<address>", the kind words
// "snmp_unit", "snmp_modulator", "snmp_demodulator", "snmp_up_converter", "snmp_down_converter" (the older
// "QX520", "QX520MOD", "QX520DEM" are read, never written); stored form kind and address, 4 bytes each,
// little-endian.
#pragma once

#include <naming/mib_device_interfaces.h>
#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

enum mib_device_kind : DWORD {
    mib_unit = 0,
    mib_modulator = 1,
    mib_demodulator = 2,
    mib_up_converter = 3,
    mib_down_converter = 4,
};

class CMoniker : public CComObjectRootEx<CComMultiThreadModel>,
                 public naming::moniker_defaults<naming::IPersistStreamImpl<CMoniker, IMoniker>>,
                 public IMibDeviceMoniker {
public:
    class CFactory : public naming::CMonikerFactory<CMoniker>, public IMibDeviceMonikerFactory {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(IMibDeviceMonikerFactory)
        END_COM_MAP()

        HRESULT CreateDeviceMoniker(DWORD kind, DWORD address, IMoniker** moniker) override;
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMibDeviceMoniker)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_MibDeviceMoniker; }
    static constexpr ULONG size_max = 8;

    void load(com::stream_reader& in);
    void save(com::stream_writer& out) const;
    // The class object's parser: the whole display name from its kind word on.
    void parse(io::text::input& in);

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

    // IMibDeviceMoniker
    HRESULT GetBindingData(DWORD* kind, DWORD* address) override;

private:
    DWORD m_kind = mib_unit;
    DWORD m_address = 0;
};
