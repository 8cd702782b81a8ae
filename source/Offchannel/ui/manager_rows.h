// The rows of the out-of-band manager's view, toolkit-neutral: one row per modulator whose channel has a
// type or a non-idle status, in the order they came (never sorted), keyed by the modulator's identity, and
// the names seen for modulators (the first one seen stays). An item view draws them (qt/); a listener
// hears every change as it happens. UI thread only.
#pragma once

#include <Offchannel/offchannel.h>

#include <krx/com/ptr.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace offchannel_console {

inline constexpr int manager_columns = 5;

// Column captions: "Modulator", "Status", "Type", "Frequency", "Bit Rate".
extern const WCHAR* const manager_column_captions[manager_columns];

struct manager_row {
    krx::com::com_ptr<IKwsModulator> modulator; // the row's item data
    std::array<std::u16string, manager_columns> texts;
};

class manager_rows {
public:
    class listener {
    public:
        virtual void inserted(int row) = 0;
        virtual void changed(int row) = 0;
        virtual void removed(int row) = 0;
        virtual void reset() = 0;

    protected:
        ~listener() = default;
    };

    // The display name of a modulator, asked on every fill record; its error ends the fill.
    using namer = std::function<std::u16string(IKwsModulator*)>;

    void set_listener(listener* l) noexcept { m_listener = l; }

    // Empties the rows, the row map and the name cache.
    void clear();
    // One record of the fill: the name asked (and cached on first sight), a row appended when the channel
    // has a type or is not idle.
    void add_filled(const OBS_CHANNEL_STATE& state, const namer& name_of);
    // A state event: the row rewritten (its name stays), removed when back to no type and idle, appended
    // with the cached name (or "Unknown") when new and not at rest.
    void apply(const OBS_CHANNEL_STATE& state);

    int size() const noexcept { return static_cast<int>(m_rows.size()); }
    const manager_row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    // The row index of a modulator, -1 when it has none.
    int find(IKwsModulator* modulator) const;

private:
    static krx::com::com_ptr<IUnknown> identity_of(IKwsModulator* modulator);
    static void set_state_texts(manager_row& row, const OBS_CHANNEL_STATE& state);
    void append(const krx::com::com_ptr<IUnknown>& identity, std::u16string name,
                const OBS_CHANNEL_STATE& state);

    struct keyed_index {
        krx::com::com_ptr<IUnknown> identity; // the key's reference
        int index;
    };
    struct keyed_name {
        krx::com::com_ptr<IUnknown> identity;
        std::u16string name;
    };

    std::vector<manager_row> m_rows;
    std::map<IUnknown*, keyed_index> m_row_map;
    std::map<IUnknown*, keyed_name> m_names;
    listener* m_listener = nullptr;
};

} // namespace offchannel_console
