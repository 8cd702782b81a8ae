// The object service as the redundancy link's host: redundant updates in both directions, the two sides of
// a full synchronisation and the report of a failed transfer.
#include <ryn/object_service.h>

#include "activation_lock.h"

#include <ryn/records.h>

#include <win/format.h>

#include <cstring>

using krx::com::com_ptr;
using namespace ryn;

namespace {

// The events carry at most this many characters of an error text.
constexpr std::size_t max_error_text = 1024;

// "a.b.c.d" as the address form of the events (first octet in the most significant byte); 0 when the
// text is not a dotted address.
ULONG address_from_dotted(const std::u16string& text) {
    ULONG address = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        ULONG octet = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && digits < 3) {
            octet = octet * 10 + static_cast<ULONG>(text[at] - u'0');
            ++at;
            ++digits;
        }
        if (digits == 0 || octet > 255)
            return 0;
        address = address << 8 | octet;
        ++parts;
        if (parts < 4) {
            if (at >= text.size() || text[at] != u'.')
                return 0;
            ++at;
        }
    }
    return at == text.size() ? address : 0;
}

} // namespace

void CObjectService::send_redundant_update(const CLSID& module, ULONG cb, const BYTE* pb) {
    if (cb && !pb)
        throw bad_pointer();
    m_link.append_update(module, std::span<const std::byte>(reinterpret_cast<const std::byte*>(pb), cb));
}

void CObjectService::apply_redundant_update(const CLSID& module, std::span<const std::byte> data) noexcept {
    try {
        site_ptr site = find_module(module);
        if (!site)
            return;
        com_ptr<IServiceRedundancy> redundancy = site->redundancy();
        if (!redundancy)
            return;
        // The module gets a copy: the interface takes a writable buffer.
        std::vector<BYTE> copy(data.size());
        if (!data.empty())
            std::memcpy(copy.data(), data.data(), data.size());
        const HRESULT hr = redundancy->ApplyRedundantUpdate(static_cast<ULONG>(copy.size()),
                                                            copy.empty() ? nullptr : copy.data());
        // The applier goes on with the next update either way; a refusal is left in the trace.
        if (FAILED(hr))
            ryn::trace(krx::platform::format(u"A module refused a redundant update of %u bytes (0x%08X).\n",
                                             static_cast<unsigned>(copy.size()), static_cast<unsigned>(hr)));
    } catch (...) {
        // An update that cannot be applied is not the applier's concern.
    }
}

void CObjectService::write_synchronisation(IStream* stream,
                                           const std::function<void(std::uint64_t)>& written) {
    backup_flow(1, stream, &written);
}

void CObjectService::restore_synchronisation(IStream* stream) {
    // The restore comes after the applier stopped at the synchronisation's reset marker; holding the
    // activation mutex from here keeps activations out until the link is realigned.
    if (!m_link.wait_for_restore(m_activation_mutex))
        throw not_expected();
    activation_lock lock(m_activation_mutex, activation_lock::adopt);
    restore_flow(stream, true);
    lock.release();
}

void CObjectService::synchronisation_failed(sync_direction direction, const std::u16string& address,
                                            const std::u16string& error) noexcept {
    try {
        report_error(sync_failure_record(direction, address, error));
        const ULONG peer = address_from_dotted(address);
        fire_sync_failed(direction == sync_direction::outgoing, peer, error.substr(0, max_error_text));
    } catch (...) {
        // Nothing more can be told.
    }
}
