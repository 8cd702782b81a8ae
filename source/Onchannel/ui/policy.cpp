// The console's copy of an in-band policy and the record lent back to the service.
#include "policy.h"
#include "distribution_page.h"
#include "policy_page.h"

#include <foundation/text/errors.h>
#include <foundation/io/text/output_stream.h>

#include <win/combaseapi.h>

#include <algorithm>

namespace onchannel_console {

using krx::com::com_ptr;

std::vector<BYTE> bytes_of(const KWS_EXTRA& block) {
    if (!block.Data || block.Size == 0)
        return {};
    return std::vector<BYTE>(block.Data, block.Data + block.Size);
}

policy_data copy_of(const IBS_POLICY& p) {
    policy_data d;
    d.extra = bytes_of(p.Extra);
    d.excess = p.Excess;
    d.minimum = p.Minimum;
    d.maximum = p.Maximum;
    d.enable_load = p.EnableLoad;
    d.enable_pelp = p.EnablePelp;
    d.enable_manual = p.EnableManual;
    d.enable_scheduled = p.EnableScheduled;
    if (p.Applications)
        for (ULONG i = 0; i < p.ApplicationCount; ++i) {
            const IBS_APPLICATION_POLICY& a = p.Applications[i];
            d.applications.push_back({a.Type, a.Enable, a.Minimum, a.Maximum});
        }
    if (p.Distribution)
        for (ULONG i = 0; i < p.DistributionCount; ++i) {
            const IBS_DISTRIBUTION_ENTRY& e = p.Distribution[i];
            distribution_list list;
            list.name = e.Name ? std::u16string(e.Name) : std::u16string();
            list.enabled = e.Enabled;
            if (e.Members)
                for (ULONG m = 0; m < e.MemberCount; ++m)
                    list.sites.push_back(com_ptr<IMoniker>(e.Members[m]));
            d.distribution[e.Address] = std::move(list);
        }
    return d;
}

void release(IBS_POLICY& p) noexcept {
    CoTaskMemFree(p.Extra.Data);
    CoTaskMemFree(p.Applications);
    if (p.Distribution)
        for (ULONG i = 0; i < p.DistributionCount; ++i) {
            IBS_DISTRIBUTION_ENTRY& e = p.Distribution[i];
            CoTaskMemFree(e.Name);
            if (e.Members)
                for (ULONG m = 0; m < e.MemberCount; ++m)
                    if (e.Members[m])
                        e.Members[m]->Release();
            CoTaskMemFree(e.Members);
        }
    CoTaskMemFree(p.Distribution);
    p = IBS_POLICY{};
}

policy_record::policy_record(const policy_data& d) {
    IBS_POLICY& p = m_record;
    m_extra = d.extra;
    p.Extra = {static_cast<ULONG>(m_extra.size()), m_extra.empty() ? nullptr : m_extra.data()};
    p.Excess = d.excess;
    p.Minimum = d.minimum;
    p.Maximum = d.maximum;
    p.EnableLoad = d.enable_load;
    p.EnablePelp = d.enable_pelp;
    p.EnableManual = d.enable_manual;
    p.EnableScheduled = d.enable_scheduled;
    for (const application_policy& a : d.applications)
        m_applications.push_back({a.type, a.enabled, a.minimum, a.maximum});
    std::stable_sort(m_applications.begin(), m_applications.end(),
                     [](const auto& a, const auto& b) { return a.Type < b.Type; });
    p.ApplicationCount = static_cast<ULONG>(m_applications.size());
    p.Applications = m_applications.empty() ? nullptr : m_applications.data();

    m_names.reserve(d.distribution.size());
    m_sites.reserve(d.distribution.size());
    for (const auto& [address, list] : d.distribution) {
        m_names.push_back(list.name);
        std::vector<IMoniker*> sites;
        for (const auto& site : list.sites)
            sites.push_back(site.get());
        m_sites.push_back(std::move(sites));
        m_distribution.push_back({address, m_names.back().data(), list.enabled,
                                  static_cast<ULONG>(m_sites.back().size()),
                                  m_sites.back().empty() ? nullptr : m_sites.back().data()});
    }
    p.DistributionCount = static_cast<ULONG>(m_distribution.size());
    p.Distribution = m_distribution.empty() ? nullptr : m_distribution.data();
}

LONG read_bit_rate(const WCHAR* text) {
    io::text::input in(text);
    const bit_rate_value read = io::text::read<bit_rate_value>(in);
    if (in.remaining() != 0)
        throw generic_error(u"unexpected text after the bit rate");
    return read.value;
}

BYTE read_application_type(const WCHAR* text) {
    std::size_t i = 0;
    if (text[i] == u'+')
        ++i;
    if (text[i] < u'0' || text[i] > u'9')
        throw generic_error(u"decimal expected");
    unsigned value = 0;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        if (value > 255)
            throw text::integer_overflow{};
    }
    if (text[i] != 0)
        throw generic_error(u"unexpected text after the number");
    return static_cast<BYTE>(value);
}

std::u16string bit_rate_text(LONG value) {
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    out << bit_rate_value{value};
    return text;
}

ULONG read_address(const WCHAR* text) {
    ULONG address = 0;
    std::size_t i = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (text[i] != u'.')
                throw generic_error(u"expected '.'");
            ++i;
        }
        if (text[i] == u'-')
            throw generic_error(u"unexpected '-'");
        if (text[i] == u'+')
            ++i;
        if (text[i] < u'0' || text[i] > u'9')
            throw generic_error(u"decimal expected");
        unsigned value = 0;
        for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + static_cast<unsigned>(text[i] - u'0');
            if (value > 255)
                throw text::integer_overflow{};
        }
        address = address << 8 | value;
    }
    return address;
}

std::u16string address_text(ULONG address) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            text += u'.';
        text += decimal_text(address >> shift & 0xFF);
    }
    return text;
}

std::u16string decimal_text(unsigned value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

} // namespace onchannel_console
