/*
 * Works out what has to be sent to the device: extract_changes compares the edited copy of a block
 * with its current copy and fills a third block with the fields that differ, a set of fields going
 * whole or not at all. Fields are found in the record layout by section and bit, and the same
 * lookup gives callers the address of a value or of its presence bits. The rest serves display:
 * names and error texts cut to the caller's buffer, and a parameter list that holds a reference
 * for each entry.
 */
#include <panekit/config/configuration.h>

#include <algorithm>

namespace ui::config {

namespace detail {

// Stores at most length - 1 characters and fills the rest with zeros, so a cut text is still
// terminated; a length of 0 leaves the buffer alone.
void copy_text(const WCHAR* text, WCHAR* buffer, std::size_t length) noexcept {
    if (length == 0)
        return;
    std::size_t i = 0;
    for (; i + 1 < length && text[i]; ++i)
        buffer[i] = text[i];
    std::fill(buffer + i, buffer + length, WCHAR(0));
}

std::size_t text_length(const WCHAR* text) noexcept {
    std::size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

void describe(const ::error& e, WCHAR (&text)[error_text_length]) noexcept {
    text[0] = 0;
    e.describe(text, error_text_length);
    text[error_text_length - 1] = 0;
}

} // namespace detail

parameter_list::~parameter_list() {
    for (IParameter* parameter : m_items)
        parameter->Release();
}

void parameter_list::add(IParameter* parameter) {
    // Room is made before AddRef: if the allocation throws, no reference has been taken that
    // nobody would release.
    m_items.reserve(m_items.size() + 1);
    parameter->AddRef();
    m_items.push_back(parameter);
}

HRESULT parameter_group::EnumParameters(IEnumParameter** result) {
    return enumerate<IParameter>(GetUnknown(), parameters.items(), result);
}

HRESULT parameter_group::GetName(WCHAR* buffer, UINT length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_FAIL;
    detail::copy_text(name, buffer, length);
    // S_OK needs a character to spare: "Radio" is copied whole with length 6, but 5 < 5 fails and
    // gives S_FALSE; length 7 gives S_OK.
    return detail::text_length(name) < length - 1 ? S_OK : S_FALSE;
}

namespace {

using tarnwick::parameters::field_kind;
using tarnwick::parameters::field_layout;
using tarnwick::parameters::section_layout;

struct located {
    const section_layout* section;
    const field_layout* field;
};

located locate(const record_layout& layout, field_id id) {
    if (id.section < layout.sections.size()) {
        const section_layout& section = layout.sections[id.section];
        if (const field_layout* field = tarnwick::parameters::find_field(section, id.bit))
            return {&section, field};
    }
    throw generic_error(u"The block has no such field.");
}

std::size_t text_extent(const std::uint8_t* bytes, std::size_t width) {
    const auto* end = std::find(bytes, bytes + width, std::uint8_t{0});
    return static_cast<std::size_t>(end - bytes);
}

// Character fields count as equal when their texts up to the first zero are, so stale bytes behind
// the zero are no change.
bool differs(const field_layout& field, const std::uint8_t* current, const std::uint8_t* edited) {
    if (field.kind == field_kind::text) {
        const std::size_t a = text_extent(current, field.width);
        const std::size_t b = text_extent(edited, field.width);
        return a != b || std::memcmp(current, edited, a) != 0;
    }
    return std::memcmp(current, edited, field.width) != 0;
}

void copy_field(const located& at, const std::uint8_t* edited, std::uint8_t* changes) {
    const std::uint8_t* from = edited + at.section->offset;
    std::uint8_t* to = changes + at.section->offset;
    std::size_t count = at.field->width;
    // The terminating zero goes along where the field has room for one: "abc" in 8 bytes copies 4,
    // "abcdefgh" copies 8.
    if (at.field->kind == field_kind::text)
        count = std::min<std::size_t>(text_extent(from + at.field->offset, count) + 1, count);
    std::memcpy(to + at.field->offset, from + at.field->offset, count);
    tarnwick::parameters::set_present(to, at.field->bit, true);
}

bool changed(const located& at, const std::uint8_t* current, const std::uint8_t* edited) {
    const std::uint8_t* e = edited + at.section->offset;
    const std::uint8_t* c = current + at.section->offset;
    // A field absent from the edited copy is no change, whatever its bytes; one present there but
    // absent from the current copy is a change even with equal bytes.
    if (!tarnwick::parameters::is_present(e, at.field->bit))
        return false;
    return !tarnwick::parameters::is_present(c, at.field->bit) ||
           differs(*at.field, c + at.field->offset, e + at.field->offset);
}

bool same(field_id a, field_id b) {
    return a.section == b.section && a.bit == b.bit;
}

} // namespace

std::uint8_t* field_address(const record_layout& layout, std::uint8_t* block, field_id field,
                            std::size_t size) {
    const located at = locate(layout, field);
    if (at.field->width != size)
        throw generic_error(u"A row's value does not fit its field.");
    return block + at.section->offset + at.field->offset;
}

std::uint8_t* presence_address(const record_layout& layout, std::uint8_t* block, field_id field) {
    // This is the start of the section's presence bytes; the byte that holds the field's own bit
    // may lie further on.
    return block + locate(layout, field).section->offset;
}

void extract_changes(const block_description& block, const std::uint8_t* current, const std::uint8_t* edited,
                     std::uint8_t* changes) {
    const record_layout& layout = block.layout;
    // Zero presence bits mean absent fields; copy_field sets the bit of each field it copies.
    std::memset(changes, 0, layout.size);
    const auto in_a_set = [&](field_id id) {
        return std::any_of(block.sets.begin(), block.sets.end(), [&](const field_set& set) {
            return std::any_of(set.fields.begin(), set.fields.end(), [&](field_id f) { return same(f, id); });
        });
    };
    // The sets first: a refused set throws before anything is copied.
    for (const field_set& set : block.sets) {
        const bool any = std::any_of(set.fields.begin(), set.fields.end(), [&](field_id id) {
            return changed(locate(layout, id), current, edited);
        });
        if (!any)
            continue;
        // One changed field is enough to demand that the whole set, unchanged members included, is
        // present in the edited copy.
        for (field_id id : set.fields) {
            const located at = locate(layout, id);
            if (!tarnwick::parameters::is_present(edited + at.section->offset, at.field->bit))
                throw generic_error(set.message);
        }
    }
    for (const field_set& set : block.sets) {
        const bool any = std::any_of(set.fields.begin(), set.fields.end(), [&](field_id id) {
            return changed(locate(layout, id), current, edited);
        });
        if (any)
            for (field_id id : set.fields)
                copy_field(locate(layout, id), edited, changes);
    }
    // Members of a set are skipped here, since the loop above has already copied them together or
    // left them all out.
    for (field_id id : block.sendable) {
        const located at = locate(layout, id);
        if (!in_a_set(id) && changed(at, current, edited))
            copy_field(at, edited, changes);
    }
}

} // namespace ui::config
