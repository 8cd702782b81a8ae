// The manager's settings record that the equipment console reads and writes through IManagerX
// (ReadData, WriteData). Items of NetworkConfigs are in task memory when handed out.
#pragma once

#include <win/types.h>

struct HEART_BEAT_DATA {
    UINT Interval;
    UINT Timeout;
    UINT Debounce;
};

struct NETWORK_CONFIG {
    UINT Identifier;
    UINT Mode; // 0 "M", 1 "M&C"
};

struct NETWORK_CONFIG_ARRAY {
    UINT Count;
    NETWORK_CONFIG* Items;
};

// RxMulticastAddress is not in the record: it is changed in the registry only.
struct _MANAGERDATA {
    ULONG LocalAddress;
    ULONG TxMulticastAddress;
    UINT ModemFailureThreshold;
    UINT TxFlowcastDatarate;
    UINT RxFlowcastDatarate;
    UINT DisconnectTimeout;
    UINT RetryTimeout;
    UINT RetryCount;
    double Guardband; // whole percent
    ULONG BasePort;
    UCHAR McmTosValue;
    UINT KrxAnnouncementPeriod;
    LONG LegacyBroadcastMulticastMode; // 0 or 1
    HEART_BEAT_DATA HeartBeat;
    NETWORK_CONFIG_ARRAY NetworkConfigs;
};
