// An in-band policy as the console edits it: the copy of an IBS_POLICY record with every level kept (2 is
// Inherit), and the record lent back to the service.
#pragma once

#include <inband/inband.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <win/types.h>

#include <map>
#include <string>
#include <vector>

namespace onchannel_console {

struct application_policy {
    BYTE type = 0;
    LONG enabled = 0;
    LONG minimum = 0;
    LONG maximum = 0;
};

struct distribution_list {
    std::u16string name;
    LONG enabled = 0;
    std::vector<krx::com::com_ptr<IMoniker>> sites;
};

struct policy_data {
    std::vector<BYTE> extra;
    LONG excess = 0;
    LONG minimum = 0;
    LONG maximum = 0;
    LONG enable_load = 0;
    LONG enable_pelp = 0;
    LONG enable_manual = 0;
    LONG enable_scheduled = 0;
    std::vector<application_policy> applications;
    // By destination address.
    std::map<ULONG, distribution_list> distribution;
};

std::vector<BYTE> bytes_of(const KWS_EXTRA& block);

// The copy of a record; references taken, the record left as it is.
policy_data copy_of(const IBS_POLICY& record);
// Frees every block and releases every interface a record handed out, then zeroes it.
void release(IBS_POLICY& record) noexcept;

// The record a SetPolicy borrows, over storage of its own and the policy's references: applications by
// type, distribution lists by address. Valid while it and the policy live unchanged.
class policy_record {
public:
    explicit policy_record(const policy_data& policy);
    policy_record(const policy_record&) = delete;
    policy_record& operator=(const policy_record&) = delete;
    IBS_POLICY* get() noexcept { return &m_record; }

private:
    std::vector<BYTE> m_extra;
    std::vector<IBS_APPLICATION_POLICY> m_applications;
    std::vector<std::u16string> m_names;
    std::vector<std::vector<IMoniker*>> m_sites;
    std::vector<IBS_DISTRIBUTION_ENTRY> m_distribution;
    IBS_POLICY m_record{};
};

} // namespace onchannel_console
