// The channel store: one record per modulator enabled for out-of-band switching, with its home settings
// and the switch state the last switch left, and every form in which a record leaves memory: its registry
// sub-key below HKLM\Software\Tarnwick\KRX\3.0\Offchannel, its part of the backup stream and the state
// block of the redundant updates.
//
// One store per process. Its lock guards the table and the next index; a switch owns the records of its
// channels through their own locks (Win32 mutexes, taken together in one wait) and may use them after the
// store lock is released. Links are held as interface pointer and moniker; a record read from the registry
// or a stream holds monikers only until the next bind.
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <Offchannel/offchannel.h>
#include <foundation/io/binary/input.h>
#include <krx/com/ptr.h>
#include <modulekit/binary_output.h>
#include <modulekit/kept_items.h>
#include <modulekit/moniker_ptr.h>
#include <modulekit/registry_key.h>

#include <win/handle.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace offchannel {

enum obs_channel_type : std::int32_t {
    OBS_TYPE_NONE = 0,
    OBS_TYPE_MANUAL = 1,
    OBS_TYPE_AUTOMATIC = 2,
    OBS_TYPE_SCHEDULED = 3,
};

enum obs_channel_status : std::int32_t {
    OBS_STATUS_IDLE = 0,
    OBS_STATUS_BUSY = 1,
    OBS_STATUS_SWITCHED = 2,
};

// "Modulator not part of an RF chain."
struct modulator_not_in_rf_chain : static_error_impl<modulator_not_in_rf_chain> {
    static constexpr const WCHAR* text = u"Modulator not part of an RF chain.";
};

// The label of a type ("(invalid)" outside the table), and the reading by longest case-insensitive prefix
// (io::expected_type of the type table when no label shares a first character).
const WCHAR* type_label(std::int32_t type) noexcept;
std::int32_t read_type_label(const WCHAR* text);

using bytes = std::vector<std::uint8_t>;

struct channel {
    explicit channel(std::uint32_t number);
    ~channel();
    channel(const channel&) = delete;
    channel& operator=(const channel&) = delete;

    // Held by a switch of this channel for its whole run.
    HANDLE lock = nullptr;
    std::uint32_t index = 0;
    krx::object_ref<IKwsModulator> modulator;
    std::int32_t home_bit_rate = 0;
    std::int16_t home_power = 0;
    bytes home_extra;
    std::int64_t frequency = 0;
    std::int32_t bit_rate = 0;
    std::int16_t power = 0;
    bytes extra;
    std::int32_t type = OBS_TYPE_NONE;
    krx::object_ref<IKwsSlot> slot;
    bool switched = false;
    std::int32_t bandwidth = 0;
    std::vector<krx::object_ref<IKwsDemodulator>> demodulators;
    bool busy = false;
};

using channel_ptr = std::shared_ptr<channel>;

// The state as the events and the enumerator give it; Modulator carries a reference.
OBS_CHANNEL_STATE channel_state(const channel& record);

// The display name of a link: its moniker's, else its object's moniker's; empty for none.
std::u16string display_name_of(IMoniker* moniker);
template <class T>
std::u16string display_name_of(const krx::link<T>& link);
// The moniker of a stored name; null for the empty name and for a text beginning with "(none)".
krx::com::com_ptr<IMoniker> parse_name(const WCHAR* text);

// The record state block of the redundant updates. read_state_block reads into a block, applied later.
struct state_block {
    std::int32_t type = 0;
    bool switched = false;
    std::int32_t bandwidth = 0;
    std::int64_t frequency = 0;
    std::int32_t bit_rate = 0;
    std::int16_t power = 0;
    bytes extra;
    bool slot_held = false;
    std::vector<krx::object_ref<IKwsDemodulator>> demodulators;
};
void write_state_block(const channel& record, io::binary::output& out);
state_block read_state_block(io::binary::input& in);

class channel_store {
public:
    static channel_store& instance();

    // The store lock: recursive; every table access holds it.
    std::recursive_mutex& mutex() noexcept { return m_lock; }

    // By COM identity; E_POINTER when a record's modulator is not bound. Caller holds the lock.
    channel_ptr find(IKwsModulator* modulator);
    // The record holding exactly that slot pointer, under the lock.
    bool find_by_slot(IKwsSlot* slot, krx::com::com_ptr<IKwsModulator>& modulator);
    // The configuration methods' bodies.
    void set_home(IKwsModulator* modulator, std::int32_t bit_rate, std::int16_t power,
                  const KWS_EXTRA& extra);
    void remove(IKwsModulator* modulator);
    // Rewrites the record's sub-key in one registry transaction (or in the caller's). Caller holds the lock
    // or owns the record.
    void write(const channel& record);

    // The steps of the service contract.
    void load();
    void save();
    void bind(IBindCtx* context);
    void unbind();
    void refresh_monikers();
    void clear();
    void backup(bool system, IStream* stream);
    void restore(bool system, IStream* stream);

    // The table now, for the enumerators (the records themselves, not copies).
    std::vector<channel_ptr> records();
    std::uint32_t next_index();
    // Records whose links failed to bind, kept until Save and Backup have written them back.
    std::size_t kept_aside();

private:
    void write_values(const channel& record);
    void raise_next_index(std::uint32_t index);

    std::recursive_mutex m_lock;
    std::vector<channel_ptr> m_table;
    std::vector<channel_ptr> m_unbound;
    // What the module key held that did not load: sub-keys that name no record or did not read, and the
    // values and sub-keys a record's key holds beyond its own. Written back by Save, carried by Backup.
    krx::registry::kept_items m_kept;
    std::uint32_t m_next = 1;
};

template <class T>
std::u16string display_name_of(const krx::link<T>& link) {
    if (link.moniker() || !link.object())
        return display_name_of(link.moniker());
    krx::com::com_ptr<IMoniker> moniker;
    com::check(krx::get_moniker(link.object(), moniker.put()));
    return display_name_of(moniker.get());
}

} // namespace offchannel
