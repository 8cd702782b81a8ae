#include <tuneboard/rt3180a_editor/list_model.h>

#include <tuneboard/error.h>

#include <algorithm>
#include <cstdio>

namespace tuneboard::rt3180a_editor {

namespace {

std::uint64_t number_of(const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), UINT64_MAX / 16);
    }
    return value;
}

// "%u.%u.%u.%u" from the start, each number kept to its low 8 bits; false when it does not read.
bool dotted_at(const char*& p, std::uint32_t& value) {
    std::uint32_t result = 0;
    const char* q = p;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *q++ != '.')
            return false;
        if (*q < '0' || *q > '9')
            return false;
        std::uint32_t octet = 0;
        while (*q >= '0' && *q <= '9')
            octet = octet * 10 + static_cast<std::uint32_t>(*q++ - '0');
        result = (result << 8) | (octet & 0xffu);
    }
    p = q;
    value = result;
    return true;
}

std::uint32_t address_of(const std::string& text) {
    const char* p = text.c_str();
    std::uint32_t value = 0;
    return dotted_at(p, value) ? value : 0;
}

std::uint64_t route_of(const std::string& text) {
    const char* p = text.c_str();
    std::uint32_t address = 0;
    if (!dotted_at(p, address) || *p != '/')
        return 0;
    return (std::uint64_t{address} << 32) | number_of(p + 1);
}

template <class T>
int order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_texts(column_kind kind, const std::string& a, const std::string& b) {
    switch (kind) {
    case column_kind::number:
        return order(number_of(a), number_of(b));
    case column_kind::address:
        return order(address_of(a), address_of(b));
    case column_kind::route:
        return order(route_of(a), route_of(b));
    case column_kind::text:
        break;
    }
    return order(a, b);
}

} // namespace

bool read_dotted(const char*& p, ipv4& out) {
    std::uint32_t value = 0;
    if (!dotted_at(p, value))
        return false;
    out = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return true;
}

bool read_dotted(const std::string& text, ipv4& out) {
    const char* p = text.c_str();
    return read_dotted(p, out);
}

std::string remove_question(std::size_t selected) {
    if (selected == 1)
        return "Remove 1 entry?";
    return "Remove " + std::to_string(selected) + " entries?";
}

list_model::list_model(const list_kind& kind) : m_kind(&kind), m_pending(kind.slot_size, 0) {}

std::size_t list_model::selected_count() const {
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const row& r) { return r.selected; }));
}

void list_model::select(std::span<const std::size_t> rows) {
    for (auto& r : m_rows)
        r.selected = false;
    for (std::size_t i : rows)
        m_rows.at(i).selected = true;
}

list_model::row list_model::make_row(std::span<const std::uint8_t> rec, const record* over) const {
    row result;
    result.texts = m_kind->texts(rec);
    if (over && m_kind->keeps_hidden_fields) {
        // The shown fields from the record, the others as the row held them.
        result.kept = *over;
        m_kind->read(result.texts, result.kept);
    } else {
        result.kept.assign(rec.begin(), rec.end());
    }
    return result;
}

void list_model::load(const image& img) {
    m_rows.clear();
    for (std::size_t i = 0; i < m_kind->slots; ++i) {
        auto slot = img.bytes(m_kind->offset + i * m_kind->slot_size, m_kind->slot_size);
        if (!m_kind->used(slot)) {
            if (m_kind->ends_at_unused)
                break;
            continue;
        }
        m_rows.push_back(make_row(slot, nullptr));
    }
}

bool list_model::add(std::span<const std::uint8_t> rec) {
    for (auto& r : m_rows) {
        if (m_kind->same_key(r.kept, rec)) {
            const bool was_selected = r.selected;
            r = make_row(rec, &r.kept);
            r.selected = was_selected;
            return true;
        }
    }
    if (!can_add())
        return false;
    m_rows.push_back(make_row(rec, nullptr));
    return true;
}

int list_model::add_loop(const std::function<bool(record&)>& dialog) {
    if (m_kind->preset)
        m_kind->preset(m_pending);
    int runs = 0;
    // Not offered again once full: the limit holds whatever the dialog returns.
    while (can_add()) {
        ++runs;
        if (!dialog(m_pending))
            break;
        add(m_pending);
    }
    return runs;
}

record list_model::row_record(std::size_t index) const {
    const row& r = m_rows.at(index);
    record rec = m_kind->keeps_hidden_fields ? r.kept : record(m_kind->slot_size, 0);
    m_kind->read(r.texts, rec);
    return rec;
}

std::string list_model::modify_caption(std::size_t index) const {
    return std::string(m_kind->modify_prefix) + m_rows.at(index).texts.at(m_kind->key_column);
}

void list_model::modify_selected(const std::function<bool(std::size_t, record&)>& dialog) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].selected)
            continue;
        record rec = row_record(i);
        if (!dialog(i, rec))
            return;
        m_rows[i] = make_row(rec, &m_rows[i].kept);
        m_rows[i].selected = true;
    }
}

void list_model::remove_selected() {
    std::erase_if(m_rows, [](const row& r) { return r.selected; });
}

void list_model::clear() {
    m_rows.clear();
}

void list_model::move(int delta) {
    if (delta < 0) {
        for (std::size_t i = 1; i < m_rows.size(); ++i)
            if (m_rows[i].selected)
                std::swap(m_rows[i - 1], m_rows[i]);
    } else if (delta > 0 && m_rows.size() > 1) {
        for (std::size_t i = m_rows.size() - 1; i-- > 0;)
            if (m_rows[i].selected)
                std::swap(m_rows[i + 1], m_rows[i]);
    }
}

void list_model::sort(std::size_t column) {
    const column_kind kind = m_kind->columns[column].kind;
    if (m_sort_column == static_cast<int>(column)) {
        m_direction = -m_direction;
    } else {
        m_sort_column = static_cast<int>(column);
        m_direction = 1;
    }
    const int direction = m_direction;
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const row& a, const row& b) {
        return compare_texts(kind, a.texts[column], b.texts[column]) * direction < 0;
    });
}

void list_model::apply(image& img) const {
    const std::size_t size = m_kind->slot_size;
    std::vector<std::uint8_t> table(m_kind->slots * size, 0);
    for (std::size_t i = 0; i < m_rows.size() && i < m_kind->slots; ++i) {
        const record rec = row_record(i);
        std::copy(rec.begin(), rec.end(), table.begin() + static_cast<std::ptrdiff_t>(i * size));
    }
    auto area = img.bytes(m_kind->offset, table.size());
    std::copy(table.begin(), table.end(), area.begin());
}

} // namespace tuneboard::rt3180a_editor
