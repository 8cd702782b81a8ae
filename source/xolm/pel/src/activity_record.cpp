#include "activity_record.h"

#include <foundation/com/error.h>
#include <modulekit/log.h>

#include <cstring>
#include <string>

namespace pel {

namespace {

// The error's text as the tail carries it: described into 260 characters, so at most 259.
constexpr std::size_t text_room = 260;

} // namespace

activity_record::activity_record(const activity_type& type, IUnknown* source, const WCHAR* text) noexcept
    : m_type(type), m_source(source), m_text(text), m_out(m_data, m_data + sizeof m_data) {}

activity_record::~activity_record() {
    if (m_dirty)
        post();
}

void activity_record::write_u8(std::uint8_t value) {
    write(&value, sizeof value);
}

void activity_record::write_u32(std::uint32_t value) {
    write(&value, sizeof value);
}

void activity_record::write_u64(std::uint64_t value) {
    write(&value, sizeof value);
}

void activity_record::write_node_key(tarnwick::node_key key) {
    std::uint8_t bytes[5] = {key.type};
    std::memcpy(bytes + 1, &key.address, sizeof key.address);
    write(bytes, sizeof bytes);
}

void activity_record::succeed() {
    write_u32(0);
}

void activity_record::write_failure(const error& e) {
    WCHAR text[text_room] = {};
    e.describe(text, text_room);
    const std::uint16_t length = static_cast<std::uint16_t>(std::char_traits<WCHAR>::length(text));
    std::uint8_t tail[4 + 2 + sizeof text];
    const auto hr = static_cast<std::uint32_t>(failure_result(e));
    std::memcpy(tail, &hr, 4);
    std::memcpy(tail + 4, &length, 2);
    std::memcpy(tail + 6, text, length * sizeof(WCHAR));
    write(tail, 6 + length * sizeof(WCHAR));
}

void activity_record::fail(const error& e) {
    write_failure(e);
    post(true);
}

void activity_record::post(bool done) noexcept {
    const std::span<const std::uint8_t> bytes = data();
    const HRESULT hr =
        krx::log::log_event(m_type.kind, bytes.data(), bytes.size(), m_type.with_caller, m_source, m_text);
    if (FAILED(hr) && (m_source || m_text))
        krx::log::log_event(m_type.kind, bytes.data(), bytes.size(), m_type.with_caller, nullptr, nullptr);
    m_dirty = !done;
}

HRESULT failure_result(const error& e) noexcept {
    if (const auto* failure = dynamic_cast<const com::error*>(&e))
        return failure->hr;
    return E_FAIL;
}

} // namespace pel
