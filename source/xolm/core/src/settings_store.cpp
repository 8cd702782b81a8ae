#include <xolm/core/settings.h>
#include <xolm/core/settings_store.h>
#include <xolm/core/transponder.h>

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <win/error.h>
#include <win/iphlpapi.h>

#include <cstddef>

namespace tarnwick::settings {

namespace {

using key_error = registry::key::_error;

constexpr std::size_t text_capacity = MAX_PATH;

bool not_found(const key_error& e) noexcept {
    return e.operation == key_error::query_value && e.code == static_cast<int>(ERROR_FILE_NOT_FOUND);
}

std::uint32_t parse_address(const WCHAR* text) {
    io::text::input in(text);
    return io::text::read_dotted_quad(in);
}

std::uint32_t read_address(const registry::key& from, const WCHAR* name, const WCHAR* default_text) {
    try {
        return registry::read_address(from, name);
    } catch (const key_error& e) {
        if (!not_found(e))
            throw;
    }
    return parse_address(default_text);
}

std::uint32_t read_decimal(const registry::key& from, const WCHAR* name, std::uint32_t default_value) {
    WCHAR text[text_capacity];
    try {
        from.query_string(name, text, text_capacity);
    } catch (const key_error& e) {
        if (not_found(e))
            return default_value;
        throw;
    }
    io::text::input in(text);
    return io::text::read<integer<std::uint32_t>>(in).value;
}

void write_decimal(registry::key& to, const WCHAR* name, std::uint32_t value) {
    to.set_value(name, integer<std::uint32_t>{value});
}

void skip_blanks(io::text::input& in) noexcept {
    while (in.peek() == u' ' || in.peek() == u'\t')
        in.advance(1);
}

// "M&C" before "M": the longer label wins.
std::uint8_t read_mode(io::text::input& in) {
    if (in.match(u"M&C"))
        return 1;
    if (in.match(u"M"))
        return 0;
    throw io::expected_value<char>('M');
}

// Every failure of this step, a registry error included, ends the list silently.
void read_networks_value(const registry::key& from) {
    std::u16string text;
    try {
        from.query_value(u"NetworkConfigs", text);
    } catch (const error&) {
        return;
    }
    if (text.size() >= text_capacity)
        return;
    read_networks(text);
}

} // namespace

void read_networks(std::u16string_view text) {
    io::text::input in(text.data(), text.data() + text.size());
    try {
        for (;;) {
            skip_blanks(in);
            network_entry entry;
            entry.id = io::text::read<integer<unsigned char>>(in).value;
            io::text::require(in, ':');
            entry.mode = read_mode(in);
            transponder::append_configured_network(entry);
            transponder::object::create(entry.id)->set_mode(entry.mode);
            if (in.peek() != u',')
                break;
            in.advance(1);
        }
    } catch (const error&) {
        // A malformed text or a repeated id: the pairs read so far stay.
    }
}

std::u16string format_networks(const std::vector<network_entry>& networks) {
    WCHAR text[text_capacity];
    io::text::output_stream<WCHAR> out(text);
    bool first = true;
    for (const network_entry& entry : networks) {
        if (!first)
            out << ", ";
        first = false;
        out << integer<unsigned char>{entry.id} << ":" << (entry.mode == 1 ? "M&C" : "M");
    }
    return std::u16string(out.begin(), out.cursor());
}

std::uint32_t first_adapter_address() noexcept {
    alignas(IP_ADAPTER_INFO) BYTE buffer[2048];
    ULONG size = sizeof buffer;
    auto* adapters = reinterpret_cast<PIP_ADAPTER_INFO>(buffer);
    if (GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS)
        return 0;
    for (const IP_ADAPTER_INFO* a = adapters; a; a = a->Next) {
        if (!a->CurrentIpAddress)
            continue;
        WCHAR text[sizeof a->CurrentIpAddress->IpAddress.String + 1]{};
        for (std::size_t i = 0; i + 1 < std::size(text) && a->CurrentIpAddress->IpAddress.String[i]; ++i)
            text[i] =
                static_cast<WCHAR>(static_cast<unsigned char>(a->CurrentIpAddress->IpAddress.String[i]));
        try {
            if (const std::uint32_t address = parse_address(text))
                return address;
        } catch (const error&) {
        }
    }
    return 0;
}

void read(const registry::key& from) {
    set_modem_failure_threshold(registry::read_dword(from, u"ModemFailureThreshold", 3));
    set_tx_flowcast_datarate(registry::read_dword(from, u"TxFlowcastDatarate", 512));
    set_rx_flowcast_datarate(registry::read_dword(from, u"RxFlowcastDatarate", 32));
    set_disconnect_timeout(registry::read_dword(from, u"DisconnectTimeout", 120000));
    set_retry_timeout(registry::read_dword(from, u"RetryTimeout", 5000));
    set_retry_count(static_cast<std::int32_t>(registry::read_dword(from, u"RetryCount", 3)));
    set_guardband(registry::read_dword(from, u"Guardband", 35));
    set_mcm_tos_value(static_cast<std::uint8_t>(registry::read_dword(from, u"McmTosValue", 0)));
    set_base_port(static_cast<std::uint16_t>(registry::read_dword(from, u"BasePort", 0xC000)));
    set_local_address(read_address(from, u"LocalAddress", u"0.0.0.0"));
    set_rx_multicast_address(read_address(from, u"RxMulticastAddress", u"239.1.2.3"));
    set_tx_multicast_address(read_address(from, u"TxMulticastAddress", u"239.4.5.6"));
    set_krx_announcement_period(registry::read_dword(from, u"KrxAnnouncementPeriod", 15000));
    set_legacy_broadcast_multicommand_mode(
        registry::read_dword(from, u"LegacyBroadcastMulticommandMode", 1) != 0);
    read_networks_value(from);
    if (local_address() == 0)
        set_local_address(first_adapter_address());
}

void write(registry::key& to) {
    registry::write_dword(to, u"ModemFailureThreshold", modem_failure_threshold());
    registry::write_dword(to, u"TxFlowcastDatarate", tx_flowcast_datarate());
    registry::write_dword(to, u"RxFlowcastDatarate", rx_flowcast_datarate());
    registry::write_dword(to, u"DisconnectTimeout", disconnect_timeout());
    registry::write_dword(to, u"RetryTimeout", retry_timeout());
    registry::write_dword(to, u"RetryCount", static_cast<DWORD>(retry_count()));
    registry::write_dword(to, u"Guardband", static_cast<DWORD>(guardband()));
    registry::write_dword(to, u"McmTosValue", mcm_tos_value());
    registry::write_dword(to, u"BasePort", base_port());
    registry::write_address(to, u"LocalAddress", local_address());
    registry::write_address(to, u"RxMulticastAddress", rx_multicast_address());
    registry::write_address(to, u"TxMulticastAddress", tx_multicast_address());
    registry::write_dword(to, u"KrxAnnouncementPeriod", krx_announcement_period());
    registry::write_bool(to, u"LegacyBroadcastMulticommandMode", legacy_broadcast_multicommand_mode());
    const std::u16string networks = format_networks(transponder::configured_networks());
    to.set_value(u"NetworkConfigs", networks.c_str());
}

heartbeat_settings read_heartbeat(const registry::key& from) {
    heartbeat_settings values;
    values.debounce = read_decimal(from, u"HeartbeatDebounce", values.debounce);
    values.interval = read_decimal(from, u"HeartbeatInterval", values.interval);
    values.timeout = read_decimal(from, u"HeartbeatTimeout", values.timeout);
    return values;
}

void write_heartbeat(registry::key& to, const heartbeat_settings& values) {
    write_decimal(to, u"HeartbeatDebounce", values.debounce);
    write_decimal(to, u"HeartbeatInterval", values.interval);
    write_decimal(to, u"HeartbeatTimeout", values.timeout);
}

} // namespace tarnwick::settings
