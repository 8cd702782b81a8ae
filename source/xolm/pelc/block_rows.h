// A parameter block's description for the configuration, made at compile time from the rows that the
// shared layouts carry (label, group, value, row flag, apply class): the rows of each group in layout
// order, the groups a model shows, the sendable fields and the all-or-nothing sets.
#pragma once

#include <panekit/config/configuration.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelc::blocks {

// A creator function's answer: the row's creator, or none when the model has no such value. (Known is kept
// apart from the pointer: a function's address is no constant in every build.)
struct choice {
    ui::config::row_creator create = nullptr;
    bool known = false;
};

constexpr choice made(ui::config::row_creator create) {
    return {create, true};
}

// One class: the family's rows, its group titles, the model bit, and the creator of a row's value
// (nullptr where the model has no such value).
template <class Row, class Value>
struct class_spec {
    const ui::config::record_layout& layout;
    std::span<const Row> rows;
    std::span<const std::u16string_view> groups;
    std::uint8_t model; // the bit of the rows' models that this class shows
    choice (*creator)(Value type, std::size_t width);
    std::span<const std::u16string_view> set_messages; // by set index (apply class - first set)
};

template <class Spec>
constexpr bool shown(const Spec& spec, std::size_t i) {
    const auto& row = spec.rows[i];
    if constexpr (requires { row.models; })
        return !row.label.empty() && (row.models & spec.model) != 0;
    else
        return !row.label.empty();
}

template <class Spec>
constexpr std::size_t width_of(const Spec& spec, ui::config::field_id field) {
    return spec.layout.sections[field.section].fields[field.bit].width;
}

template <class Spec>
constexpr std::size_t rows_in(const Spec& spec, std::size_t group) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < spec.rows.size(); ++i)
        if (shown(spec, i) && spec.rows[i].group == group)
            ++n;
    return n;
}

template <class Spec>
constexpr std::size_t row_count(const Spec& spec) {
    std::size_t n = 0;
    for (std::size_t g = 0; g < spec.groups.size(); ++g)
        n += rows_in(spec, g);
    return n;
}

template <class Spec>
constexpr std::size_t group_count(const Spec& spec) {
    std::size_t n = 0;
    for (std::size_t g = 0; g < spec.groups.size(); ++g)
        n += rows_in(spec, g) != 0;
    return n;
}

template <class Spec>
constexpr std::size_t sendable_count(const Spec& spec) {
    std::size_t n = 0;
    for (const auto& row : spec.rows)
        n += row.sendable != decltype(row.sendable)::never;
    return n;
}

// Apply classes after "alone" are the sets.
template <class Spec>
constexpr std::size_t members_of(const Spec& spec, std::size_t set) {
    std::size_t n = 0;
    for (const auto& row : spec.rows)
        n += static_cast<std::size_t>(row.sendable) == set + 2;
    return n;
}

template <class Spec>
constexpr std::size_t set_count(const Spec& spec) {
    std::size_t n = 0;
    for (std::size_t s = 0; s < spec.set_messages.size(); ++s)
        n += members_of(spec, s) != 0;
    return n;
}

// Whether every shown row has a creator: the model has the row's value.
template <class Spec>
constexpr bool every_row_made(const Spec& spec) {
    for (std::size_t i = 0; i < spec.rows.size(); ++i)
        if (shown(spec, i) && !spec.creator(spec.rows[i].type, width_of(spec, spec.rows[i].field)).known)
            return false;
    return true;
}

// The built description of the class Spec names (a constexpr class_spec of static storage).
template <const auto& Spec>
struct description {
    static_assert(every_row_made(Spec), "a row's value has no type in its model");

    static constexpr auto rows = [] {
        std::array<ui::config::row_description, row_count(Spec)> made{};
        std::size_t next = 0;
        for (std::size_t g = 0; g < Spec.groups.size(); ++g)
            for (std::size_t i = 0; i < Spec.rows.size(); ++i)
                if (shown(Spec, i) && Spec.rows[i].group == g) {
                    const auto& row = Spec.rows[i];
                    made[next].label = row.label.data();
                    made[next].field = row.field;
                    made[next].writable = row.writable;
                    made[next].create = Spec.creator(row.type, width_of(Spec, row.field)).create;
                    if constexpr (requires { row.links; }) {
                        for (std::size_t l = 0; l < row.link_count; ++l)
                            made[next].links[l] = row.links[l];
                        made[next].link_count = row.link_count;
                    }
                    ++next;
                }
        return made;
    }();

    static constexpr auto groups = [] {
        std::array<ui::config::group_description, group_count(Spec)> made{};
        std::size_t next = 0;
        std::size_t first = 0;
        for (std::size_t g = 0; g < Spec.groups.size(); ++g) {
            const std::size_t n = rows_in(Spec, g);
            if (n == 0)
                continue;
            made[next++] = {Spec.groups[g].data(),
                            std::span<const ui::config::row_description>(rows).subspan(first, n)};
            first += n;
        }
        return made;
    }();

    static constexpr auto sendable = [] {
        std::array<ui::config::field_id, sendable_count(Spec)> made{};
        std::size_t next = 0;
        for (const auto& row : Spec.rows)
            if (row.sendable != decltype(row.sendable)::never)
                made[next++] = row.field;
        return made;
    }();

    template <std::size_t Set>
    static constexpr auto members = [] {
        std::array<ui::config::field_id, members_of(Spec, Set)> made{};
        std::size_t next = 0;
        for (const auto& row : Spec.rows)
            if (static_cast<std::size_t>(row.sendable) == Set + 2)
                made[next++] = row.field;
        return made;
    }();

    static constexpr auto sets = [] {
        std::array<ui::config::field_set, set_count(Spec)> made{};
        std::size_t next = 0;
        const auto add = [&](std::size_t set, std::span<const ui::config::field_id> fields) {
            if (!fields.empty())
                made[next++] = {Spec.set_messages[set].data(), fields};
        };
        if constexpr (Spec.set_messages.size() > 0)
            add(0, members<0>);
        if constexpr (Spec.set_messages.size() > 1)
            add(1, members<1>);
        if constexpr (Spec.set_messages.size() > 2)
            add(2, members<2>);
        return made;
    }();

    static constexpr ui::config::block_description block{Spec.layout, groups, sendable, sets};
};

// The rows per group of a built class, for the compile-time checks of each class.
template <const auto& Spec>
constexpr auto group_sizes() {
    std::array<std::size_t, group_count(Spec)> sizes{};
    std::size_t next = 0;
    for (std::size_t g = 0; g < Spec.groups.size(); ++g)
        if (const std::size_t n = rows_in(Spec, g))
            sizes[next++] = n;
    return sizes;
}

} // namespace pelc::blocks
