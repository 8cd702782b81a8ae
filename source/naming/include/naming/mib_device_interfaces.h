// The interfaces of the SNMP modem moniker: its binding data (IMibDeviceMoniker), the creation interface
// of its class object (IMibDeviceMonikerFactory), and the binder of the SNMP modem driver's manager that
// binds it back (IMibDeviceBinder). The kinds: 0 unit, 1 modulator, 2 demodulator, 3 up-converter,
// 4 down-converter; the address is the unit's IPv4 address, first number in the highest byte.
#pragma once

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/types.h>
#include <win/unknwn.h>

inline constexpr IID IID_IMibDeviceMoniker = {
    0xBBE3447A, 0x5839, 0x4597, {0x8C, 0x6E, 0x4A, 0x0B, 0x54, 0x7A, 0x9A, 0x3D}};
inline constexpr IID IID_IMibDeviceMonikerFactory = {
    0x0770329D, 0x4909, 0x466A, {0xBC, 0x65, 0xB7, 0x51, 0x3A, 0x75, 0x89, 0xB9}};
inline constexpr IID IID_IMibDeviceBinder = {
    0x965C3452, 0x9FBF, 0x4216, {0x8B, 0x41, 0x3C, 0xC3, 0x94, 0x75, 0xBC, 0xE1}};
// The driver's manager class, the service id under which the object service hands out IMibDeviceBinder.
inline constexpr CLSID CLSID_MibDeviceManager = {
    0x168117BE, 0x6F58, 0x462E, {0x88, 0xBE, 0xDE, 0x2F, 0x69, 0x39, 0x8C, 0xAB}};
inline constexpr CLSID CLSID_MibDeviceMoniker = {
    0x0277C43A, 0xA2D7, 0x4DA3, {0x8C, 0xE6, 0xD0, 0x82, 0x0D, 0x7A, 0xE9, 0x1C}};

struct IMibDeviceMoniker : IUnknown {
    // E_POINTER when an output is null.
    virtual HRESULT GetBindingData(DWORD* kind, DWORD* address) = 0;

protected:
    ~IMibDeviceMoniker() = default;
};

struct IMibDeviceMonikerFactory : IUnknown {
    // A new moniker with one reference.
    virtual HRESULT CreateDeviceMoniker(DWORD kind, DWORD address, IMoniker** moniker) = 0;

protected:
    ~IMibDeviceMonikerFactory() = default;
};

// The driver's side: finds the unit with that address, then its object of that kind, and asks it for iid.
struct IMibDeviceBinder : IUnknown {
    virtual HRESULT BindDevice(DWORD kind, DWORD address, REFIID iid, void** object) = 0;

protected:
    ~IMibDeviceBinder() = default;
};

KRX_UUID(IMibDeviceMoniker, IID_IMibDeviceMoniker)
KRX_UUID(IMibDeviceMonikerFactory, IID_IMibDeviceMonikerFactory)
KRX_UUID(IMibDeviceBinder, IID_IMibDeviceBinder)
