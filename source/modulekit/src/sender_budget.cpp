#include <modulekit/sender_budget.h>

#include <win/synch.h>

#include <utility>

namespace modulekit {

sender_budget::sender_budget(budget_settings settings, budget_texts texts,
                             std::function<void(const std::u16string&)> trace)
    : m_settings(settings), m_texts(std::move(texts)), m_trace(std::move(trace)) {}

void sender_budget::sweep(ULONGLONG now, bool all, std::vector<std::u16string>& lines) {
    const ULONGLONG length = m_settings.window_ms;
    for (auto it = m_senders.begin(); it != m_senders.end();) {
        if (!all && now - it->second.began < length) {
            ++it;
            continue;
        }
        if (it->second.suppressed)
            lines.push_back(m_texts.sender_count(it->first, it->second.suppressed));
        it = m_senders.erase(it);
    }
    if (all || now - m_all.began >= length) {
        if (m_all.suppressed)
            lines.push_back(m_texts.all_count(m_all.suppressed));
        m_all = window{now, 0, 0};
    }
    m_swept = now;
}

bool sender_budget::admit(std::uint32_t sender) {
    std::vector<std::u16string> lines;
    bool admitted = false;
    {
        std::lock_guard guard(m_lock);
        const ULONGLONG now = GetTickCount64();
        if (now - m_swept >= m_settings.window_ms)
            sweep(now, false, lines);
        auto found = m_senders.find(sender);
        if (found == m_senders.end() && m_senders.size() < most_senders)
            found = m_senders.emplace(sender, window{now, 0, 0}).first;
        if (found == m_senders.end() || found->second.written >= m_settings.per_sender) {
            if (found != m_senders.end() && found->second.suppressed++ == 0)
                lines.push_back(m_texts.sender_over(sender, m_settings));
            if (found == m_senders.end())
                ++m_all.suppressed;
        } else if (m_all.written >= m_settings.in_all) {
            if (m_all.suppressed++ == 0)
                lines.push_back(m_texts.all_over(m_settings));
        } else {
            ++found->second.written;
            ++m_all.written;
            admitted = true;
        }
        if (!admitted)
            m_suppressed.fetch_add(1);
    }
    for (const std::u16string& line : lines)
        m_trace(line);
    return admitted;
}

void sender_budget::flush() {
    std::vector<std::u16string> lines;
    {
        std::lock_guard guard(m_lock);
        sweep(GetTickCount64(), true, lines);
    }
    for (const std::u16string& line : lines)
        m_trace(line);
}

} // namespace modulekit
