// The stored site list of a converter ("Modulators" or "Demodulators" below its key): "1" to "n", the link
// texts of its sites' modems in list order, no key when the list is empty. A converter keeps one of these
// and writes its list through it, so that placing one more modem appends one value instead of rewriting the
// whole list (taking the last one off deletes one); any other change rewrites the list, in one registry
// transaction.
#pragma once

#include <krx/platform/registry_store.h>
#include <modulekit/registry_key.h>
#include <win/registry.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bandwidth {

class stored_site_list {
public:
    // A converter's list as write_list reads it: a version that moves with every change of the list or
    // of a link in it, its texts, and whether they are its sites' own links alone, each kept from when the
    // site's modem was set (then only a change of the list changes them).
    struct list_source {
        std::uint64_t version = 0;
        std::function<void(std::vector<std::u16string_view>&)> links;
        std::function<bool()> plain;
    };
    // The one change that made the list's version: a fixed link appended at the end, or the last one
    // taken off; given only while the list is its sites' links alone.
    struct list_change {
        bool appended = false;
        std::u16string_view link;
    };
    // Makes the stored list below converter_path (relative to the module key) hold the source's links.
    // Appends the one new value, or deletes the last one, when the list only grew or shrank by one at its
    // end since this object's last own write to that path and the key still holds as many values as that
    // write left (or nothing was committed to the hive since); otherwise rewrites the container. When
    // that write was of the version just before and of a plain list, change tells what the list is now
    // without reading it. Runs as one registry transaction, or inside the one this thread already runs
    // (then what it wrote may still be rolled back, so the next write rewrites). Registry failures raise
    // krx::registry::_key errors.
    void write_list(const std::u16string& converter_path, const WCHAR* word, const list_source& source,
                    const list_change* change);
    // The stored list was written or may have been changed elsewhere (the save step, a load): the next
    // write rewrites it.
    void forget() noexcept { m_written.reset(); }

private:
    struct written {
        std::u16string path;
        std::vector<std::u16string> links;
        krx::platform::registry_mark mark; // the machine hive's right after that write, when marked
        bool marked = false;
        krx::registry::_key list;             // the list's key, once opened after that write
        std::optional<std::uint64_t> version; // the source's, and whether its list was plain
        bool plain = false;
    };
    std::optional<written> m_written;
};

} // namespace bandwidth
