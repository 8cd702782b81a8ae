// The stand-in objects' bases: every method of the server's interfaces that a stand-in does not give
// answers E_NOTIMPL.
#pragma once

#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <MibDevice/testing/mib_device_notimpl.h>
#include <Network/testing/network_notimpl.h>
#include <Network/testing/network_shared_notimpl.h>
#include <Offchannel/testing/offchannel_notimpl.h>
#include <inband/testing/inband_subnet_notimpl.h>
#include <modulekit/testing/service_contract_notimpl.h>
#include <subnet/testing/subnet_notimpl.h>

namespace lom_stand_ins {

// The base of a stand-in of I, named by the interface it answers for (object<> asks interface_type).
template <class I>
struct stub : krx::testing::notimpl<I> {
    using interface_type = I;
};

using stub_INetworkManager = stub<INetworkManager>;
using stub_INetwork = stub<INetwork>;
using stub_IGroup = stub<IGroup>;
using stub_ISite = stub<ISite>;
using stub_IProperties = stub<IProperties>;
using stub_IAlarmStatus = stub<IAlarmStatus>;
using stub_IManagedSubnet = stub<IManagedSubnet>;
using stub_IOnchannelSubnet = stub<IOnchannelSubnet>;
using stub_IAntenna = stub<IAntenna>;
using stub_ISatellite = stub<ISatellite>;
using stub_ITransponder = stub<ITransponder>;
using stub_IPool = stub<IPool>;
using stub_IKwsModulator = stub<IKwsModulator>;
using stub_IKwsDemodulator = stub<IKwsDemodulator>;
using stub_IOffchannelManager = stub<IOffchannelManager>;
using stub_IStringTableProperty = stub<IStringTableProperty>;
using stub_ISnmpDevice = stub<ISnmpDevice>;
using stub_IMonikerSource = stub<IMonikerSource>;

} // namespace lom_stand_ins
