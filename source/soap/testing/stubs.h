// Every method of the server's interfaces that the stand-in objects do not give answers E_NOTIMPL.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <MibDevice/mib_device.h>
#include <Network/network.h>
#include <Network/network_shared.h>
#include <Offchannel/offchannel.h>
#include <inband/inband_subnet.h>
#include <modulekit/service_contract.h>
#include <subnet/subnet.h>

namespace lom_stand_ins {

// clang-format off
struct stub_INetworkManager : INetworkManager {
    using interface_type = INetworkManager;
    HRESULT CreateNetwork(LPWSTR, INetwork**) override { return E_NOTIMPL; }
    HRESULT EnumNetworks(IEnumUnknown**) override { return E_NOTIMPL; }
};
struct stub_INetwork : INetwork {
    using interface_type = INetwork;
    HRESULT GetParent(INetworkManager**) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT AddItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateSite(LPWSTR, ISite**) override { return E_NOTIMPL; }
    HRESULT CreateGroup(LPWSTR, IGroup**) override { return E_NOTIMPL; }
    HRESULT EnumSites(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumGroups(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumLinks(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_IGroup : IGroup {
    using interface_type = IGroup;
    HRESULT GetParent(INetwork**) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT AddItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateSite(LPWSTR, ISite**) override { return E_NOTIMPL; }
    HRESULT EnumSites(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_ISite : ISite {
    using interface_type = ISite;
    HRESULT GetParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetNetwork(INetwork**) override { return E_NOTIMPL; }
    HRESULT GetGroup(IGroup**) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT AddItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveItem(IUnknown*) override { return E_NOTIMPL; }
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_IProperties : IProperties {
    using interface_type = IProperties;
    HRESULT IsValueProperty(REFGUID) override { return E_NOTIMPL; }
    HRESULT GetValueSize(REFGUID, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetValue(REFGUID, ULONG, BYTE*) override { return E_NOTIMPL; }
    HRESULT GetValueBlob(REFGUID, BLOB*) override { return E_NOTIMPL; }
    HRESULT SetValue(REFGUID, ULONG, BYTE*) override { return E_NOTIMPL; }
    HRESULT RemoveValue(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsLinkProperty(REFGUID) override { return E_NOTIMPL; }
    HRESULT GetLink(REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT SetLink(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveLink(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsObjectProperty(REFGUID) override { return E_NOTIMPL; }
    HRESULT GetObject(REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CreateObject(REFGUID, REFCLSID) override { return E_NOTIMPL; }
    HRESULT RemoveProperty(REFGUID) override { return E_NOTIMPL; }
};
struct stub_IAlarmStatus : IAlarmStatus {
    using interface_type = IAlarmStatus;
    HRESULT GetAlarmCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
};
struct stub_IManagedSubnet : IManagedSubnet {
    using interface_type = IManagedSubnet;
    HRESULT GetAddress(FULL_IP_ADDRESS*) override { return E_NOTIMPL; }
    HRESULT EnumNodes(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumSubnets(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT FindPath(IIpGateway*, ULONG, IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT GetManager(ISubnetManager**) override { return E_NOTIMPL; }
    HRESULT ReadData(SUBNETDATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(SUBNETDATA*) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
    HRESULT Ping(ULONG) override { return E_NOTIMPL; }
    HRESULT RemoveNode(IIpNode*) override { return E_NOTIMPL; }
    HRESULT SearchNodes(IKrxSearchContext*, IKrxSearchResult**) override { return E_NOTIMPL; }
    HRESULT FindExtension(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CreateExtension(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT DestroyExtension(REFCLSID) override { return E_NOTIMPL; }
};
struct stub_IOnchannelSubnet : IOnchannelSubnet {
    using interface_type = IOnchannelSubnet;
    HRESULT GetPolicy(IBS_SUBNET_DATA*) override { return E_NOTIMPL; }
    HRESULT SetPolicy(IBS_SUBNET_DATA*) override { return E_NOTIMPL; }
    HRESULT GetState(IBS_SUBNET_STATE*) override { return E_NOTIMPL; }
    HRESULT RevertUplink() override { return E_NOTIMPL; }
    HRESULT ResetUplink() override { return E_NOTIMPL; }
    HRESULT ResizeUplink(LONG, KWS_EXTRA*) override { return E_NOTIMPL; }
    HRESULT ClearFailure() override { return E_NOTIMPL; }
};
struct stub_IAntenna : IAntenna {
    using interface_type = IAntenna;
    HRESULT GetParent(ISatellite**) override { return E_NOTIMPL; }
    HRESULT ReadData(ANTENNADATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(ANTENNADATA*) override { return E_NOTIMPL; }
    HRESULT ReadState(UINT, ANTENNASTATE*) override { return E_NOTIMPL; }
    HRESULT EnumUpConverters(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumDownConverters(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateUpConverter(UPCONVERTERDATA*, IUpConverter**) override { return E_NOTIMPL; }
    HRESULT CreateDownConverter(DOWNCONVERTERDATA*, IDownConverter**) override { return E_NOTIMPL; }
    HRESULT TransitionSatellite(ISatellite*, ISatellite*) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_ISatellite : ISatellite {
    using interface_type = ISatellite;
    HRESULT GetParent(IBandwidthManager**) override { return E_NOTIMPL; }
    HRESULT ReadData(SATELLITEDATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(SATELLITEDATA*) override { return E_NOTIMPL; }
    HRESULT ReadState(UINT, SATELLITESTATE*) override { return E_NOTIMPL; }
    HRESULT EnumCarriers(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumAntennas(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumTransponders(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumAntennaLinks(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateAntenna(ANTENNADATA*, IAntenna**) override { return E_NOTIMPL; }
    HRESULT CreateTransponder(TRANSPONDERDATA*, ITransponder**) override { return E_NOTIMPL; }
    HRESULT QueryVisibility(MODULATORARRAY*, DEMODULATORARRAY*, RANGEARRAY*) override { return E_NOTIMPL; }
    HRESULT QueryAllocatableBandwidth(RANGE*, RANGEARRAY*) override { return E_NOTIMPL; }
    HRESULT FindCarrier(LONGLONG, ICarrier**) override { return E_NOTIMPL; }
    HRESULT ReserveSpecificSlot(IKrxAllocator*, RANGE*, ISlot**) override { return E_NOTIMPL; }
    HRESULT AllocateSlot(IKrxAllocator*, LONGLONG, RANGEARRAY*, ISlot**) override { return E_NOTIMPL; }
    HRESULT AllocateVariableSlot(IKrxAllocator*, LONGLONG, LONGLONG, RANGEARRAY*, ISlot**) override { return E_NOTIMPL; }
    HRESULT AllocateSpecificSlot(IKrxAllocator*, RANGE*, LONG, ISlot**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_ITransponder : ITransponder {
    using interface_type = ITransponder;
    HRESULT GetParent(ISatellite**) override { return E_NOTIMPL; }
    HRESULT ReadData(TRANSPONDERDATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(TRANSPONDERDATA*) override { return E_NOTIMPL; }
    HRESULT ReadState(UINT, TRANSPONDERSTATE*) override { return E_NOTIMPL; }
    HRESULT EnumPools(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreatePool(POOLDATA*, IPool**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_IPool : IPool {
    using interface_type = IPool;
    HRESULT GetParent(ITransponder**) override { return E_NOTIMPL; }
    HRESULT ReadData(POOLDATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(POOLDATA*) override { return E_NOTIMPL; }
    HRESULT ReadState(UINT, POOLSTATE*) override { return E_NOTIMPL; }
    HRESULT EnumSlots(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return E_NOTIMPL; }
};
struct stub_IKwsModulator : IKwsModulator {
    using interface_type = IKwsModulator;
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    HRESULT GetKwsModState(KWS_MOD_STATE*) override { return E_NOTIMPL; }
    HRESULT CalcBandwidthFromBitrate(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcBitrateFromBandwidth(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE*, KWS_POWER_STATE*, SHORT*) override { return E_NOTIMPL; }
};
struct stub_IKwsDemodulator : IKwsDemodulator {
    using interface_type = IKwsDemodulator;
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE*) override { return E_NOTIMPL; }
};
struct stub_IOffchannelManager : IOffchannelManager {
    using interface_type = IOffchannelManager;
    HRESULT IsManaged(IKwsModulator*) override { return E_NOTIMPL; }
    HRESULT EnumChannelState(LONG, IEnumObsChannelState**) override { return E_NOTIMPL; }
    HRESULT GetChannelSlot(IKwsModulator*, IKwsSlot**) override { return E_NOTIMPL; }
    HRESULT SetModulatorConfig(OBS_CHANNEL_CONFIG*) override { return E_NOTIMPL; }
    HRESULT SetModulatorConfigs(OBS_CHANNEL_CONFIG_ARRAY*) override { return E_NOTIMPL; }
    HRESULT GetModulatorConfigs(KWS_MODULATOR_ARRAY*, OBS_CHANNEL_CONFIG_ARRAY*) override { return E_NOTIMPL; }
    HRESULT ExecuteSwitch(OBS_CHANNEL_ARRAY*) override { return E_NOTIMPL; }
};
struct stub_IStringTableProperty : IStringTableProperty {
    using interface_type = IStringTableProperty;
    HRESULT HasString(LPWSTR) override { return E_NOTIMPL; }
    HRESULT SetString(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
    HRESULT GetString(LPWSTR, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT RemoveString(LPWSTR) override { return E_NOTIMPL; }
};
struct stub_ISnmpDevice : ISnmpDevice {
    using interface_type = ISnmpDevice;
    HRESULT Refresh() override { return E_NOTIMPL; }
};
struct stub_IMonikerSource : IMonikerSource {
    using interface_type = IMonikerSource;
    HRESULT GetMoniker(IMoniker**) override { return E_NOTIMPL; }
};
// clang-format on

} // namespace lom_stand_ins
