#include <tallog/stored_event.h>

#include <win/combaseapi.h>

#include <utility>

namespace tallog {

stored_event::~stored_event() {
    clear();
}

stored_event::stored_event(stored_event&& other) noexcept
    : m_event(std::exchange(other.m_event, _EVENT{})), m_moniker(std::move(other.m_moniker)) {}

stored_event& stored_event::operator=(stored_event&& other) noexcept {
    if (this != &other) {
        clear();
        m_event = std::exchange(other.m_event, _EVENT{});
        m_moniker = std::move(other.m_moniker);
    }
    return *this;
}

krx::com::com_ptr<IMoniker> stored_event::load_moniker() const noexcept {
    if (!m_moniker)
        return nullptr;
    // Every load reads the saved form from its start; clones would share the block but not the position,
    // and loading is rare enough that rewinding the one stream is simpler.
    LARGE_INTEGER start{};
    if (FAILED(m_moniker->Seek(start, STREAM_SEEK_SET, nullptr)))
        return nullptr;
    IMoniker* moniker = nullptr;
    if (FAILED(OleLoadFromStream(m_moniker.get(), IID_IMoniker, reinterpret_cast<void**>(&moniker))))
        return nullptr;
    return krx::com::com_ptr<IMoniker>::attach(moniker);
}

void stored_event::hand_out(_EVENT& target) noexcept {
    target = std::exchange(m_event, _EVENT{});
    target.Moniker = load_moniker().detach();
    m_moniker.reset();
}

void stored_event::clear() noexcept {
    CoTaskMemFree(m_event.Data);
    CoTaskMemFree(m_event.Source);
    CoTaskMemFree(m_event.Sid);
    m_event = _EVENT{};
    m_moniker.reset();
}

} // namespace tallog
