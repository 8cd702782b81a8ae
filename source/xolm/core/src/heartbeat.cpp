#include <xolm/core/heartbeat.h>

#include <win/debug.h>

namespace tarnwick::node {

namespace {

// Offsets in the report as handed over, two bytes after the start of the datagram.
constexpr std::size_t status_offset = 6;
constexpr std::size_t count_offset = 7;
constexpr std::size_t entries_offset = 8;
constexpr std::size_t entry_size = 3;
constexpr std::uint8_t any_sub_id = 0xFF;

bool entry_is_healthy(std::uint8_t device_id, std::uint8_t sub_id, std::uint8_t status) noexcept {
    if (sub_id == any_sub_id)
        return status == '0';
    switch (device_id) {
    case 0xC9:
    case 0xCB:
    case 0xCD:
    case 0xCF:
    case 0xD3:
        return status == '0' || status == '1';
    default:
        return status == '0';
    }
}

} // namespace

heartbeat_verdict judge_heartbeat(std::span<const std::uint8_t> report) noexcept {
    if (report.size() < entries_offset)
        return heartbeat_verdict::malformed;
    const std::size_t count = report[count_offset];
    if (count * entry_size > report.size() - entries_offset)
        return heartbeat_verdict::malformed;
    bool faulty = report[status_offset] != '0';
    for (std::size_t i = 0; i < count && !faulty; ++i) {
        const std::uint8_t* entry = report.data() + entries_offset + i * entry_size;
        faulty = !entry_is_healthy(entry[0], entry[1], entry[2]);
    }
    return faulty ? heartbeat_verdict::faulty : heartbeat_verdict::healthy;
}

void heartbeat_watcher::finish(const heartbeat_queue& queue) const {
    if (!m_state.HeartbeatEnabled)
        return;
    if (m_state.heartbeat_alive != m_alive)
        queue(m_state.heartbeat_alive ? heartbeat_event::restored : heartbeat_event::lost);
    if (m_state.heartbeat_faulted != m_faulted)
        queue(m_state.heartbeat_faulted ? heartbeat_event::faulted : heartbeat_event::ok);
}

bool heartbeat_state::on_report(std::span<const std::uint8_t> report, std::uint32_t debounce,
                                const heartbeat_queue& queue) {
    const heartbeat_verdict verdict = judge_heartbeat(report);
    if (verdict == heartbeat_verdict::malformed) {
        OutputDebugStringW(u"Heartbeat report dropped: its entries run past its end\n");
        return false;
    }
    const heartbeat_watcher watcher(*this);
    if (verdict == heartbeat_verdict::healthy)
        faulty_reports = 0;
    else if (faulty_reports != UINT32_MAX)
        ++faulty_reports;
    heartbeat_alive = true;
    heartbeat_faulted = faulty_reports >= debounce;
    watcher.finish(queue);
    return true;
}

void heartbeat_state::on_timeout(const heartbeat_queue& queue) {
    const heartbeat_watcher watcher(*this);
    heartbeat_alive = false;
    heartbeat_faulted = false;
    faulty_reports = 0;
    watcher.finish(queue);
}

} // namespace tarnwick::node
