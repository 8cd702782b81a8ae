// How many lines (or records) a stream of refusals may write per sender address and in all, each window, on
// the steady clock; the rest are counted, and the counts are traced when their window ends or the budget is
// flushed. Senders are kept only while their window runs, and at most a bounded number of them; a sender
// beyond that one counts against the bound in all.
//
//     modulekit::sender_budget budget({10, 60, 60000}, texts, [](const std::u16string& l) { trace(l); });
//     if (budget.admit(sender))
//         trace(u"refused ...\n");
#pragma once

#include <win/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace modulekit {

struct budget_settings {
    std::uint32_t per_sender = 10;
    std::uint32_t in_all = 60;
    DWORD window_ms = 60000;
};

// The budget's own lines, each whole with its line end: the first refusal over a sender's bound and over
// the bound in all in a window, and the counts of a window that ended.
struct budget_texts {
    std::function<std::u16string(std::uint32_t sender, const budget_settings&)> sender_over;
    std::function<std::u16string(const budget_settings&)> all_over;
    std::function<std::u16string(std::uint32_t sender, std::uint64_t suppressed)> sender_count;
    std::function<std::u16string(std::uint64_t suppressed)> all_count;
};

class sender_budget {
public:
    // trace gets the budget's lines, called without the budget's lock.
    sender_budget(budget_settings settings, budget_texts texts,
                  std::function<void(const std::u16string&)> trace);

    // Whether one more from the sender (host order) may be written now; traces the first refusal of a
    // window and the counts of windows that ended.
    bool admit(std::uint32_t sender);
    // Traces the counts of the windows still running and forgets them.
    void flush();
    std::uint64_t suppressed() const noexcept { return m_suppressed.load(); }
    const budget_settings& settings() const noexcept { return m_settings; }

private:
    struct window {
        ULONGLONG began = 0;
        std::uint32_t written = 0;
        std::uint64_t suppressed = 0;
    };
    static constexpr std::size_t most_senders = 1024;
    // The lines of the windows that ended by now (all of them when flushing); the caller holds the lock.
    void sweep(ULONGLONG now, bool all, std::vector<std::u16string>& lines);

    const budget_settings m_settings;
    const budget_texts m_texts;
    const std::function<void(const std::u16string&)> m_trace;
    std::mutex m_lock;
    std::map<std::uint32_t, window> m_senders;
    window m_all;
    ULONGLONG m_swept = 0;
    std::atomic<std::uint64_t> m_suppressed{0};
};

} // namespace modulekit
