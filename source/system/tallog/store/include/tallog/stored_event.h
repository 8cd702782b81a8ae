// An event read from a segment and not yet handed to a caller. It owns its task-memory blocks and the
// saved form of its moniker; the moniker object is made only when the event is handed out (or asked for),
// so walking and filtering never create moniker objects they do not need.
#pragma once

#include <system/krx.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objidl.h>

namespace tallog {

class log_segment;

class stored_event {
public:
    stored_event() noexcept = default;
    ~stored_event();
    stored_event(stored_event&& other) noexcept;
    stored_event& operator=(stored_event&& other) noexcept;
    stored_event(const stored_event&) = delete;
    stored_event& operator=(const stored_event&) = delete;

    // The fields as stored. Moniker is always null here; see has_moniker and load_moniker.
    const _EVENT& event() const noexcept { return m_event; }

    bool has_moniker() const noexcept { return static_cast<bool>(m_moniker); }

    // A new moniker object loaded from the saved form; null without a moniker or when loading fails.
    krx::com::com_ptr<IMoniker> load_moniker() const noexcept;

    // Moves every field into target, with Moniker loaded from its saved form (null when loading fails).
    // The target's previous contents are overwritten, not freed; this event is left empty.
    void hand_out(_EVENT& target) noexcept;

    // Frees everything this event holds and leaves it empty.
    void clear() noexcept;

private:
    friend class log_segment;

    _EVENT m_event{};
    krx::com::com_ptr<IStream> m_moniker; // the saved form, on a global memory block the stream owns
};

} // namespace tallog
