// The management server's root object as its clients see it: the object service's class, its interface
// and events, and the records they carry. Out-memory in the records is task memory that the caller frees.
#pragma once

#include <krx/com/uuid.h>
#include <win/objidl.h>
#include <win/unknwn.h>

inline constexpr CLSID CLSID_ObjectService = {
    0x06B6C584, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
// A second service identifier under which QueryService answers the object service itself.
inline constexpr GUID SID_ObjectService = {
    0xE0E87570, 0x6D3F, 0x4388, {0x8C, 0x1D, 0x3F, 0xB3, 0xFA, 0xB9, 0xD0, 0x99}};
// The service identifier of the server's SNMP trap service.
inline constexpr GUID SID_SnmpTrapService = {
    0x2C6F6566, 0x0514, 0x491E, {0xA2, 0xDC, 0x80, 0x2D, 0xAA, 0xBE, 0x4D, 0x34}};
inline constexpr IID IID_IObjectService = {
    0x06B6C58A, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IObjectServiceEvents = {
    0xDE21DDC8, 0x0E1B, 0x41C1, {0xA5, 0xF2, 0x2F, 0x29, 0xD0, 0xBE, 0xC6, 0x3D}};
inline constexpr GUID LIBID_RYNLib = {
    0xE82F7F6F, 0xB949, 0x4D68, {0x84, 0xB1, 0xD7, 0x5F, 0x01, 0xD6, 0xFA, 0x8E}};

enum RYN_REDUNDANCY_MODE : LONG {
    RYN_STANDALONE_MODE = 0,
    RYN_PRIMARY_MODE = 1,
    RYN_SECONDARY_MODE = 2,
};

enum RYN_SERVER_STATUS : LONG {
    RYN_STATUS_UNKNOWN = 0,
    RYN_STATUS_DISCONNECTED = 1,
    RYN_STATUS_CONTENTION = 2,
    RYN_STATUS_STANDBY = 3,
    RYN_STATUS_ACTIVE = 4,
};

struct RYN_SERVER_STATUS_ARRAY {
    ULONG Count;
    RYN_SERVER_STATUS* Items;
};

struct RYN_REDUNDANCY_STATUS {
    RYN_REDUNDANCY_MODE Mode;
    RYN_SERVER_STATUS Local;
    RYN_SERVER_STATUS_ARRAY Peers;
};

struct RYN_STATUS {
    LPWSTR Version; // four dotted numbers
    RYN_REDUNDANCY_STATUS Redundancy;
};

struct SNMP_DESTINATION {
    ULONG Address; // IPv4, first octet in the most significant byte
    ULONG Port;
    LPWSTR Community;
};

struct SNMP_TRAP_DATA {
    ULONG Count;
    SNMP_DESTINATION* Items;
};

struct ADDRESS_ARRAY {
    ULONG Count;
    ULONG* Items; // IPv4, first octet in the most significant byte
};

struct RYN_REDUNDANCY_DATA {
    LONG Enabled;
    LONG AutoActivate;
    LONG AutoSynchronize;
    ULONG Priority;
    ULONG RetryCount;
    ULONG RetryDelay;
    ULONG SyncHour;
    ULONG SyncMinute;
    ADDRESS_ARRAY Addresses;
};

struct RYN_DATA {
    SNMP_TRAP_DATA SnmpTrap;
    RYN_REDUNDANCY_DATA Redundancy;
};

struct IObjectService : IUnknown {
    virtual HRESULT GetMachineName(LPWSTR* name) = 0;
    virtual HRESULT EnumServices(IEnumUnknown** ppenum) = 0;
    virtual HRESULT BackupServices(IStream* stream) = 0;
    virtual HRESULT RestoreServices(IStream* stream) = 0;
    virtual HRESULT BackupService(IUnknown* service, IStream* stream) = 0;
    virtual HRESULT RestoreService(IUnknown* service, IStream* stream) = 0;
    virtual HRESULT ReadStatus(RYN_STATUS* status) = 0;
    virtual HRESULT ReadData(RYN_DATA* data) = 0;
    virtual HRESULT WriteData(RYN_DATA* data) = 0;
    virtual HRESULT Activate(LONG bForce) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT Synchronize() = 0;
    virtual HRESULT ClearContention() = 0;
    virtual HRESULT GetSystemUpTime(unsigned int* sysUpTime) = 0;

protected:
    ~IObjectService() = default;
};

// Outgoing interface of the object service.
struct IObjectServiceEvents : IUnknown {
    virtual HRESULT OnDataChanged(RYN_DATA* newData) = 0;
    virtual HRESULT OnStatusChanged(RYN_STATUS* newStatus) = 0;
    virtual HRESULT OnRecvSyncFailed(ULONG Source, LPWSTR Error) = 0;
    virtual HRESULT OnSendSyncFailed(ULONG Destination, LPWSTR Error) = 0;

protected:
    ~IObjectServiceEvents() = default;
};

KRX_UUID(IObjectService, IID_IObjectService)
KRX_UUID(IObjectServiceEvents, IID_IObjectServiceEvents)
