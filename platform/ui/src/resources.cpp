// The modules' resource tables, found by module handle, and the strings, icons and bitmaps taken from them.
#include <krx/platform/library.h>
#include <krx/ui/resources.h>
#include <win/error.h>
#include <win/library.h>
#include <win/winuser.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Ties a module's table to an address inside that module. Only the two pointers are kept, so the
// table has to stay in memory for as long as lookups can reach it.
struct Registered {
    const void* anchor;
    const krx::ui::module_resources* resources;
    HMODULE module = nullptr; // found on first use: the loader is not asked while a module loads
};

// What an icon handle stands for. The shared flag decides whether DestroyIcon may drop the record.
struct Icon {
    const krx::ui::icon_resource* image;
    bool shared;
};

// One lock guards all of these members. The shared and bitmaps maps are keyed by the address of
// the resource record, which is how a second load of the same resource finds its earlier handle.
struct Tables {
    std::mutex lock;
    std::vector<Registered> modules;
    std::unordered_map<ULONG_PTR, Icon> icons;
    std::map<const krx::ui::icon_resource*, HICON> shared;
    std::map<const krx::ui::bitmap_resource*, HBITMAP> bitmaps;
    // Icons and bitmaps draw their handles from this one counter in steps of 4 (0x30010, then
    // 0x30014), so no icon handle equals a bitmap handle.
    ULONG_PTR next = 0x30010;
};

// Built on first use and not deleted, so static constructors and destructors in other modules can
// still call in, whatever order they run in.
Tables& tables() {
    static Tables* t = new Tables;
    return *t;
}

// Picks the exact size if there is one, else the nearest larger, else the largest. With 16, 32 and
// 48 present, 20 gives 32 and 64 gives 48. Null when no icon has the id.
const krx::ui::icon_resource* choose(const krx::ui::module_resources& r, UINT id, int size) {
    const krx::ui::icon_resource* first = nullptr;
    const krx::ui::icon_resource* larger = nullptr;
    const krx::ui::icon_resource* largest = nullptr;
    for (const auto& icon : r.icons) {
        if (icon.id != id)
            continue;
        if (!first)
            first = &icon;
        // Size 0 takes the first entry with the id, in table order.
        if (size == 0 || icon.size == size)
            return size == 0 ? first : &icon;
        if (icon.size > size && (!larger || icon.size < larger->size))
            larger = &icon;
        if (!largest || icon.size > largest->size)
            largest = &icon;
    }
    return larger ? larger : largest;
}

} // namespace

namespace krx::ui {

void register_resources(const void* anchor, const module_resources* resources) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    t.modules.push_back(Registered{anchor, resources});
}

const module_resources* resources_of(HINSTANCE module) {
    if (!module)
        module = GetModuleHandleW(nullptr); // the running program, as on Windows
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    for (auto& r : t.modules) {
        // A module that cannot be found yet stays null and is asked for again on the next call.
        // The null test below keeps such an entry from matching.
        if (!r.module)
            r.module = krx::platform::module_from_address(r.anchor);
        if (r.module && r.module == module)
            return r.resources;
    }
    return nullptr;
}

bool icon_of(HICON icon, icon_image& image) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    auto it = t.icons.find(reinterpret_cast<ULONG_PTR>(icon));
    if (it == t.icons.end())
        return false;
    image.id = it->second.image->id;
    image.size = it->second.image->size;
    // The span refers to the table's own bytes; nothing is copied.
    image.png = std::span<const BYTE>(it->second.image->png, it->second.image->bytes);
    return true;
}

// The map is keyed by resource, so finding a handle means walking it. A bitmap that load_bitmap
// has not handed out is not found.
bool bitmap_of(HBITMAP bitmap, bitmap_image& image) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    for (const auto& [resource, handle] : t.bitmaps)
        if (handle == bitmap) {
            image.id = resource->id;
            image.width = resource->width;
            image.height = resource->height;
            image.png = std::span<const BYTE>(resource->png, resource->bytes);
            return true;
        }
    return false;
}

} // namespace krx::ui

namespace {

// Takes integer ids alone; a string name ends as not found. If two bitmaps share an id, the later
// one wins.
HANDLE load_bitmap(HINSTANCE instance, LPCWSTR name) {
    const auto* r = krx::ui::resources_of(instance);
    const krx::ui::bitmap_resource* found = nullptr;
    if (r && IS_INTRESOURCE(name))
        for (const auto& b : r->bitmaps)
            if (b.id == static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)))
                found = &b;
    if (!found) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Tables& t = tables();
    // Taken only after resources_of has returned, because that call locks the same non-recursive
    // mutex.
    std::lock_guard guard(t.lock);
    auto [at, made] = t.bitmaps.try_emplace(found, nullptr);
    if (made) {
        at->second = reinterpret_cast<HBITMAP>(t.next);
        t.next += 4;
    }
    return at->second;
}

} // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
    const auto* r = krx::ui::resources_of(instance);
    if (r) {
        for (const auto& s : r->strings) {
            if (s.id != id)
                continue;
            std::u16string_view text = s.text;
            if (!buffer)
                return 0;
            // With max 0 the buffer is really a pointer variable: it receives the address of the
            // table's text, and the full length is returned.
            if (max == 0) {
                *reinterpret_cast<const WCHAR**>(buffer) = s.text;
                return static_cast<int>(text.size());
            }
            // One place is held back for the terminator: 10 characters with max 5 copy 4, write
            // the zero at index 4 and return 4.
            std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
            text.copy(buffer, n);
            buffer[n] = 0;
            return static_cast<int>(n);
        }
    }
    if (buffer && max > 0)
        buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (type == IMAGE_BITMAP)
        return load_bitmap(instance, name);
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const auto* r = krx::ui::resources_of(instance);
    // Icons are matched by one number, the larger side: 16 by 20 asks for 20. When both are 0,
    // LR_DEFAULTSIZE makes it 32; without that flag 0 goes on to choose.
    int size = std::max(width, height);
    if (size == 0 && (flags & LR_DEFAULTSIZE))
        size = 32;
    const krx::ui::icon_resource* image =
        r && IS_INTRESOURCE(name) ? choose(*r, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)), size)
                                  : nullptr;
    if (!image) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    bool shared = (flags & LR_SHARED) != 0;
    // Sharing goes by the image chosen, not the size asked for: if 32 is the only size, requests
    // for 20 and 32 return one handle.
    if (shared) {
        auto it = t.shared.find(image);
        if (it != t.shared.end())
            return it->second;
    }
    auto icon = reinterpret_cast<HICON>(t.next);
    t.next += 4;
    t.icons.emplace(reinterpret_cast<ULONG_PTR>(icon), Icon{image, shared});
    if (shared)
        t.shared.emplace(image, icon);
    return icon;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

BOOL DestroyIcon(HICON icon) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    auto it = t.icons.find(reinterpret_cast<ULONG_PTR>(icon));
    if (it == t.icons.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A shared handle stays registered although the call succeeds, since t.shared will hand it out
    // again.
    if (!it->second.shared)
        t.icons.erase(it);
    return TRUE;
}
