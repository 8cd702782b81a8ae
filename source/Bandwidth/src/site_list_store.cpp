/*
 * Brings a converter's stored list of link texts in line with its source with as few registry
 * writes as it can. write_list compares the record of its last committed write, m_written, with
 * the source, then sets one value at the end, deletes the last one, or has rewrite drop the key
 * and build it anew. The record is taken out at the start and put back only after this call's own
 * commit, so a failure or an enclosing transaction leaves none and the next call rewrites.
 */
#include "site_list_store.h"

#include "value_text.h"

#include <bandwidth/registry_values.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>
#include <cstring>

namespace bandwidth {

namespace {

using krx::registry::_key;

bool same_text(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The texts of the shorter list start the longer one.
bool starts(std::span<const std::u16string> written, std::span<const std::u16string_view> now,
            std::size_t count) {
    // Reads count entries of both lists, so the callers first check that the sizes differ by
    // exactly one.
    for (std::size_t i = 0; i < count; ++i)
        if (!same_text(written[i], now[i]))
            return false;
    return true;
}
// The longer list is the shorter one and one more text at its end.
bool one_more(std::span<const std::u16string> shorter, std::span<const std::u16string_view> longer) {
    return longer.size() == shorter.size() + 1 && starts(shorter, longer, shorter.size());
}
// The roles are swapped against one_more: the recorded list is the longer one. Recorded a, b, c
// against a, b now gives 3 == 2 + 1, and two texts are compared.
bool one_less(std::span<const std::u16string> longer, std::span<const std::u16string_view> shorter) {
    return longer.size() == shorter.size() + 1 && starts(longer, shorter, shorter.size());
}

// A failed query gives the largest DWORD, which matches no real list size, so write_list falls
// back to a rewrite.
DWORD value_count(const _key& list) {
    DWORD values = 0;
    if (RegQueryInfoKeyW(list.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return ~DWORD{0};
    return values;
}

void rewrite(_key& converter, const std::u16string& converter_path, const WCHAR* word,
             const std::vector<std::u16string>& links) {
    // The whole key goes first, so no value beyond the new end survives; an empty list stops after
    // this.
    converter.delete_key(word, false);
    if (links.empty())
        return;
    _key list;
    krx::registry::open_module_key(list, u"%s\\%s", converter_path.c_str(), word);
    for (const registry_value& v : site_list_values(links))
        list.set_string(v.name.c_str(), v.text);
}

} // namespace

void stored_site_list::write_list(const std::u16string& converter_path, const WCHAR* word,
                                  const list_source& source, const list_change* change) {
    std::optional<written> before = std::move(m_written);
    m_written.reset();
    // The list's texts, read when the change alone does not tell them.
    std::vector<std::u16string_view> links;
    bool have_links = false;
    auto read_links = [&] {
        if (!have_links)
            source.links(links);
        have_links = true;
    };
    // A record of version 7 and a change leading to 8 qualify; at 9 a step was missed and the
    // texts must be compared.
    const bool known =
        change && before && before->plain && before->version && *before->version + 1 == source.version;
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    const LSTATUS begun = transaction.begin();
    // ERROR_BUSY means this thread already runs a transaction; the writes join it and are not
    // committed here.
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw _key::_error(_key::_error::create_key, word, begun);
    // Only our own writes leave the names "1" to "n" that the last value's name relies on.
    bool done = false;
    if (before && before->path == converter_path && !before->links.empty()) {
        // One text appended (added) or the last one taken off (shrunk), the list not empty after.
        bool appended = false, shrunk = false;
        std::u16string_view added;
        if (known) {
            appended = change->appended;
            added = change->link;
            // Losing the only text is left to the rewrite, which removes the key as well.
            shrunk = !change->appended && before->links.size() > 1;
        } else {
            read_links();
            if (!links.empty()) {
                appended = one_more(before->links, links);
                shrunk = !appended && one_less(before->links, links);
                if (appended)
                    added = links.back();
            }
        }
        if (appended || shrunk) {
            // A hive unchanged since that write still holds what it left: the list key kept open from then
            // is still there, and its values need no count.
            krx::platform::registry_mark now;
            const bool untouched =
                before->marked && krx::platform::machine_hive_mark(now) && now == before->mark;
            if (!untouched || !before->list.get()) {
                before->list.close();
                krx::registry::open_module_key(before->list, u"%s\\%s", converter_path.c_str(), word);
            }
            _key& list = before->list;
            if (untouched || value_count(list) == before->links.size()) {
                if (appended) {
                    before->links.emplace_back(added);
                    // The name is taken after the append: three recorded texts become four, and
                    // the new value is "4".
                    list.set_string(decimal_text(before->links.size()).c_str(), before->links.back());
                } else {
                    // Here the name is taken before the pop: of four recorded texts value "4"
                    // goes, then the record drops to three.
                    list.delete_value(decimal_text(before->links.size()).c_str(), true);
                    before->links.pop_back();
                }
                done = true;
            }
        }
    }
    bool plain = known;
    if (!done) {
        read_links();
        // Replacing the record also lets go of the list key it kept open, before the rewrite
        // deletes that key.
        before.emplace();
        before->path = converter_path;
        before->links.assign(links.begin(), links.end());
        _key converter;
        krx::registry::open_module_key(converter, u"%s", converter_path.c_str());
        rewrite(converter, converter_path, word, before->links);
        plain = source.plain();
    } else if (!known) {
        plain = source.plain();
    }
    if (begun != ERROR_SUCCESS)
        return;
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::create_key, word, status);
    // Read after the commit so that the mark covers this write; without a mark the next single
    // step counts the values.
    before->marked = krx::platform::machine_hive_mark(before->mark);
    before->version = source.version;
    before->plain = plain;
    m_written = std::move(before);
}

} // namespace bandwidth
