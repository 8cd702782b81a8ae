#include "manager_rows.h"

#include "values.h"

#include <foundation/com/error.h>
#include <foundation/error.h>

namespace offchannel_console {

namespace {

bool at_rest(const OBS_CHANNEL_STATE& state) {
    return state.Type == 0 && state.Status == 0;
}

template <void (*Write)(io::text::output_stream<WCHAR>&, std::int64_t)>
std::u16string text_of(std::int64_t value) {
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    Write(out, value);
    return std::u16string(out.text());
}

void frequency_writer(io::text::output_stream<WCHAR>& out, std::int64_t v) {
    write_frequency(out, v);
}
void bit_rate_writer(io::text::output_stream<WCHAR>& out, std::int64_t v) {
    write_bit_rate(out, static_cast<std::int32_t>(v));
}

} // namespace

const WCHAR* const manager_column_captions[manager_columns] = {u"Modulator", u"Status", u"Type", u"Frequency",
                                                               u"Bit Rate"};

krx::com::com_ptr<IUnknown> manager_rows::identity_of(IKwsModulator* modulator) {
    if (!modulator)
        throw bad_pointer{};
    krx::com::com_ptr<IUnknown> identity;
    if (HRESULT hr = modulator->QueryInterface(IID_IUnknown, identity.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    if (!identity)
        throw bad_pointer{};
    return identity;
}

void manager_rows::set_state_texts(manager_row& row, const OBS_CHANNEL_STATE& state) {
    row.texts[1] = status_label(state.Status);
    row.texts[2] = type_label(state.Type);
    row.texts[3] = text_of<frequency_writer>(state.Frequency);
    row.texts[4] = text_of<bit_rate_writer>(state.BitRate);
}

void manager_rows::clear() {
    m_rows.clear();
    m_row_map.clear();
    m_names.clear();
    if (m_listener)
        m_listener->reset();
}

void manager_rows::append(const krx::com::com_ptr<IUnknown>& identity, std::u16string name,
                          const OBS_CHANNEL_STATE& state) {
    manager_row row;
    row.modulator = krx::com::com_ptr<IKwsModulator>(state.Modulator);
    row.texts[0] = std::move(name);
    set_state_texts(row, state);
    const int index = size();
    m_rows.push_back(std::move(row));
    try {
        m_row_map[identity.get()] = keyed_index{identity, index};
    } catch (...) {
        m_rows.pop_back();
        throw;
    }
    if (m_listener)
        m_listener->inserted(index);
}

void manager_rows::add_filled(const OBS_CHANNEL_STATE& state, const namer& name_of) {
    const krx::com::com_ptr<IUnknown> identity = identity_of(state.Modulator);
    std::u16string asked = name_of(state.Modulator);
    auto named = m_names.find(identity.get());
    if (named == m_names.end())
        named = m_names.emplace(identity.get(), keyed_name{identity, std::move(asked)}).first;
    if (at_rest(state))
        return;
    append(identity, named->second.name, state);
}

void manager_rows::apply(const OBS_CHANNEL_STATE& state) {
    const krx::com::com_ptr<IUnknown> identity = identity_of(state.Modulator);
    const auto found = m_row_map.find(identity.get());
    if (found != m_row_map.end()) {
        const int index = found->second.index;
        if (!at_rest(state)) {
            set_state_texts(m_rows[static_cast<std::size_t>(index)], state);
            if (m_listener)
                m_listener->changed(index);
            return;
        }
        for (auto& [key, entry] : m_row_map)
            if (entry.index > index)
                --entry.index;
        m_row_map.erase(found);
        m_rows.erase(m_rows.begin() + index);
        if (m_listener)
            m_listener->removed(index);
        return;
    }
    if (at_rest(state))
        return;
    const auto named = m_names.find(identity.get());
    append(identity, named != m_names.end() ? named->second.name : std::u16string(u"Unknown"), state);
}

int manager_rows::find(IKwsModulator* modulator) const {
    const krx::com::com_ptr<IUnknown> identity = identity_of(modulator);
    const auto found = m_row_map.find(identity.get());
    return found == m_row_map.end() ? -1 : found->second.index;
}

} // namespace offchannel_console
