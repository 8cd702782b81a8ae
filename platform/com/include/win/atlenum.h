// Enumerators over snapshots. create_enumerator copies the items once (interfaces with a reference,
// values by copy); the enumerator and its clones share that copy, which nothing changes afterwards, and
// each keeps its own position. Any interface shaped like IEnumUnknown works: the item type is taken from
// its Next method, and krx::com::enum_copy<Item> says how an item is copied and destroyed.
#pragma once

#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objidl.h>

#include <concepts>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace krx::com {

// How an item is copied into the snapshot and out to a caller, and destroyed. copy may fail (with the
// item left empty); destroy leaves an empty item. Values are copied as they are.
template <class Item>
struct enum_copy {
    static HRESULT copy(Item* to, const Item* from) {
        *to = *from;
        return S_OK;
    }
    static void destroy(Item*) {}
};

// Interface pointers carry one reference each.
template <class I>
requires std::derived_from<I, IUnknown>
struct enum_copy<I*> {
    static HRESULT copy(I** to, I* const* from) {
        *to = *from;
        if (*to)
            (*to)->AddRef();
        return S_OK;
    }
    static void destroy(I** item) {
        if (I* p = *item) {
            *item = nullptr;
            p->Release();
        }
    }
};

// Strings are copied into task memory; the caller of Next frees each with CoTaskMemFree.
template <>
struct enum_copy<LPOLESTR> {
    static HRESULT copy(LPOLESTR* to, const LPOLESTR* from) {
        *to = nullptr;
        if (!*from)
            return S_OK;
        std::size_t length = 0;
        while ((*from)[length])
            ++length;
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
        if (!text)
            return E_OUTOFMEMORY;
        std::memcpy(text, *from, (length + 1) * sizeof(OLECHAR));
        *to = text;
        return S_OK;
    }
    static void destroy(LPOLESTR* item) {
        CoTaskMemFree(*item);
        *item = nullptr;
    }
};

// The item type of an enumerator interface, from Next(ULONG, Item*, ULONG*).
template <class Method>
struct enum_next_traits;
template <class I, class Item>
struct enum_next_traits<HRESULT (I::*)(ULONG, Item*, ULONG*)> {
    using item = Item;
};
template <class Interface>
using enum_item_t = typename enum_next_traits<decltype(&Interface::Next)>::item;

// The items of one snapshot; immutable once made.
template <class Item, class Copy>
class enum_snapshot {
public:
    enum_snapshot() = default;
    enum_snapshot(const enum_snapshot&) = delete;
    enum_snapshot& operator=(const enum_snapshot&) = delete;
    ~enum_snapshot() {
        for (Item& item : m_items)
            Copy::destroy(&item);
    }

    // Copies [first, last); E_OUTOFMEMORY or the failure of a copy, with nothing kept.
    template <class It>
    HRESULT assign(It first, It last) {
        try {
            if constexpr (std::forward_iterator<It>)
                m_items.reserve(static_cast<std::size_t>(std::distance(first, last)));
            for (; first != last; ++first) {
                const Item& from = *first;
                m_items.emplace_back();
                HRESULT hr = Copy::copy(&m_items.back(), &from);
                if (FAILED(hr)) {
                    m_items.pop_back();
                    clear();
                    return hr;
                }
            }
        } catch (const std::bad_alloc&) {
            clear();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::size_t size() const { return m_items.size(); }
    const Item& operator[](std::size_t i) const { return m_items[i]; }

private:
    void clear() {
        for (Item& item : m_items)
            Copy::destroy(&item);
        m_items.clear();
    }

    std::vector<Item> m_items;
};

// What an enumerator answers where enumerators differ: a Next without an item array, a Next of more than one
// item without a count to fill, and the position of a clone. These are the snapshot's own answers; an
// enumerator that must answer otherwise names its own.
struct snapshot_answers {
    static constexpr HRESULT null_items = E_POINTER;
    static constexpr bool fetched_required = true;
    static constexpr bool clone_keeps_position = true;
};

template <class Interface, class Item = enum_item_t<Interface>, class Copy = enum_copy<Item>,
          class Answers = snapshot_answers>
class snapshot_enumerator : public CComObjectRootEx<CComMultiThreadModel>, public Interface {
public:
    using snapshot = enum_snapshot<Item, Copy>;

    BEGIN_COM_MAP(snapshot_enumerator)
    COM_INTERFACE_ENTRY(Interface)
    END_COM_MAP()

    // A new enumerator over items, at position, with one reference for the caller.
    static HRESULT create(std::shared_ptr<const snapshot> items, std::size_t position, Interface** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<snapshot_enumerator>* object = nullptr;
        HRESULT hr = CComObject<snapshot_enumerator>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->m_items = std::move(items);
        object->m_position = position;
        object->AddRef();
        *result = object;
        return S_OK;
    }

    // Up to celt items from the position, each a copy the caller owns; S_FALSE when fewer were left.
    HRESULT Next(ULONG celt, Item* rgelt, ULONG* pceltFetched) override {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!rgelt)
            return Answers::null_items;
        if (!pceltFetched && celt != 1 && Answers::fetched_required)
            return E_POINTER;
        ObjectLock lock(this);
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_items->size()) {
            HRESULT hr = Copy::copy(&rgelt[fetched], &(*m_items)[m_position]);
            if (FAILED(hr)) {
                // Hands out all or nothing of what this call copied.
                m_position -= fetched;
                while (fetched > 0)
                    Copy::destroy(&rgelt[--fetched]);
                return hr;
            }
            ++fetched;
            ++m_position;
        }
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }

    // S_FALSE when fewer than celt items were left (the position is then at the end).
    HRESULT Skip(ULONG celt) override {
        ObjectLock lock(this);
        std::size_t left = m_items->size() - m_position;
        if (celt > left) {
            m_position = m_items->size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }

    HRESULT Reset() override {
        ObjectLock lock(this);
        m_position = 0;
        return S_OK;
    }

    HRESULT Clone(Interface** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        std::size_t position = 0;
        if (Answers::clone_keeps_position) {
            ObjectLock lock(this);
            position = m_position;
        }
        return create(m_items, position, ppenum);
    }

private:
    std::shared_ptr<const snapshot> m_items;
    std::size_t m_position = 0;
};

// A new enumerator over copies of [first, last), for the caller with one reference, with the answers of
// Answers. E_POINTER for a null result, E_OUTOFMEMORY or the failure of an item's copy.
template <class Interface, class Answers, class It>
HRESULT create_enumerator_answering(It first, It last, Interface** result) {
    using item = enum_item_t<Interface>;
    using enumerator = snapshot_enumerator<Interface, item, enum_copy<item>, Answers>;
    if (!result)
        return E_POINTER;
    *result = nullptr;
    std::shared_ptr<typename enumerator::snapshot> items;
    try {
        items = std::make_shared<typename enumerator::snapshot>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = items->assign(first, last);
    if (FAILED(hr))
        return hr;
    return enumerator::create(std::move(items), 0, result);
}

// The same with the snapshot's own answers.
template <class Interface, class It>
HRESULT create_enumerator(It first, It last, Interface** result) {
    return create_enumerator_answering<Interface, snapshot_answers>(first, last, result);
}

template <class Interface, class Range>
HRESULT create_enumerator(const Range& items, Interface** result) {
    return create_enumerator(std::begin(items), std::end(items), result);
}

} // namespace krx::com
