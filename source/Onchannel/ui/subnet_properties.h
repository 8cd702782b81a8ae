// The in-band properties of a managed subnet: a working copy of the extension's whole in-band data, read
// once by Revert and written whole by Apply, which the sheet's pages edit.
#pragma once

#include "policy.h"

#include <inband/inband_subnet.h>
#include <panekit/ui.h>
#include <subnet/subnet.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <win/types.h>

#include <vector>

namespace onchannel_console {

struct domain_extra {
    krx::com::com_ptr<IKwsSlotProvider> provider;
    std::vector<BYTE> extra;
};

// Every level of the policy is kept (2 is Inherit); the service keeps only the subnet's own entries.
struct onchannel_subnet_data {
    krx::com::com_ptr<IKwsIbModulator> remote_modulator;
    std::vector<BYTE> home_extra;
    SHORT home_power = 0;
    LONG home_bit_rate = 0;
    LONGLONG home_frequency = 0;
    krx::com::com_ptr<IKwsIbModulator> downlink_modulator;
    krx::com::com_ptr<IKwsDemodulator> uplink_demodulator;
    std::vector<domain_extra> extras;

    policy_data policy;
};

// The copy of what a GetPolicy record holds; references taken, the record left as it is.
onchannel_subnet_data copy_of(const IBS_SUBNET_DATA& record);
// Frees every block and releases every interface a GetPolicy record handed out, then zeroes it.
void release(IBS_SUBNET_DATA& record) noexcept;

// The record SetPolicy borrows, over storage of its own and the data's references: applications by type,
// distribution lists by address. Valid while it and the data live unchanged.
class subnet_record {
public:
    explicit subnet_record(const onchannel_subnet_data& data);
    subnet_record(const subnet_record&) = delete;
    subnet_record& operator=(const subnet_record&) = delete;
    IBS_SUBNET_DATA* get() noexcept { return &m_record; }

private:
    policy_record m_policy;
    std::vector<std::vector<BYTE>> m_extra_blocks;
    std::vector<IBS_DOMAIN_EXTRA> m_extras;
    IBS_SUBNET_DATA m_record{};
};

// A new properties object over the managed subnet.
HRESULT create_subnet_properties(IManagedSubnet* subnet, ui::IObjectProperties** properties);

} // namespace onchannel_console
