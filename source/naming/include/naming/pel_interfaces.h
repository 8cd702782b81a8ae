// The interfaces of the equipment moniker: its binding data (IPelMoniker), the creation interface of its
// class object (ICreatePelMoniker), and the binder of the equipment manager that binds it back
// (IPelBinder, from its interface file). The kinds: 0 a node by MAC address, 1 a node by unit type and
// address, 2 a device inside such a node, 3 a transponder.
#pragma once

#include <krx/com/uuid.h>
#include <naming/pel_binder.h>
#include <win/moniker.h>
#include <win/types.h>
#include <win/unknwn.h>

inline constexpr IID IID_IPelMoniker = {
    0xB4083890, 0xFF23, 0x43B8, {0xA8, 0x79, 0xEA, 0x85, 0xDC, 0x4E, 0x62, 0x56}};
inline constexpr IID IID_ICreatePelMoniker = {
    0xFC34D42E, 0x01FE, 0x4982, {0xB0, 0x85, 0x0E, 0x9D, 0x6E, 0xFD, 0x63, 0x80}};
// The equipment manager class, the service id under which the object service hands out IPelBinder.
inline constexpr CLSID CLSID_PelManager = {
    0xC17921FF, 0x7C61, 0x4108, {0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D}};
inline constexpr CLSID CLSID_PelMoniker = {
    0xDE8AB314, 0xCDD2, 0x4600, {0x81, 0x39, 0x62, 0x85, 0xF4, 0x69, 0x37, 0xAC}};

enum pel_object_kind : DWORD {
    pel_mac = 0,
    pel_node = 1,
    pel_device = 2,
    pel_transponder = 3,
};

// Every getter gives E_POINTER for a null output and E_UNEXPECTED when the moniker is of another kind.
struct IPelMoniker : IUnknown {
    virtual HRESULT GetObjectType(DWORD* kind) = 0;
    // Six bytes, in the order the equipment server handed them over.
    virtual HRESULT GetMacData(BYTE* mac) = 0;
    virtual HRESULT GetNodeData(DWORD* node_type, DWORD* node_address) = 0;
    virtual HRESULT GetDeviceData(DWORD* device_type, DWORD* device_address) = 0;
    virtual HRESULT GetTransponderData(DWORD* transponder) = 0;

protected:
    ~IPelMoniker() = default;
};

// Each method gives a new moniker of its kind with one reference.
struct ICreatePelMoniker : IUnknown {
    virtual HRESULT CreateMacMoniker(const BYTE* mac, IMoniker** moniker) = 0;
    virtual HRESULT CreateNodeMoniker(DWORD node_type, DWORD node_address, IMoniker** moniker) = 0;
    virtual HRESULT CreateDeviceMoniker(DWORD node_type, DWORD node_address, DWORD device_type,
                                        DWORD device_address, IMoniker** moniker) = 0;
    virtual HRESULT CreateTransponderMoniker(DWORD transponder, IMoniker** moniker) = 0;

protected:
    ~ICreatePelMoniker() = default;
};

KRX_UUID(IPelMoniker, IID_IPelMoniker)
KRX_UUID(ICreatePelMoniker, IID_ICreatePelMoniker)
