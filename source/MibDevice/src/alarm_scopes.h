// What the alarm scopes of one unit share. Polls, traps and Refresh may overlap, so a scope may close after
// another one that opened after it did: comparing with its own opening state would record and announce the
// same change a second time. A scope therefore compares with the state the last scope closed with when one
// closed since it opened, else with its own opening state. Every call under the module lock.
#pragma once

namespace mibdevice {

template <class State>
class alarm_scopes {
public:
    // A scope opens: the mark it keeps until it closes.
    unsigned open() noexcept {
        ++m_open;
        return m_closings;
    }
    // The state a scope opened at mark with opening compares with.
    const State& base(unsigned mark, const State& opening) const noexcept {
        return mark == m_closings ? opening : m_last;
    }
    // A scope closes with the state now; true while another one is still open.
    bool close(const State& now) noexcept {
        m_last = now;
        ++m_closings;
        return m_open > 0 && --m_open > 0;
    }

private:
    int m_open = 0;
    unsigned m_closings = 0;
    State m_last{};
};

} // namespace mibdevice
