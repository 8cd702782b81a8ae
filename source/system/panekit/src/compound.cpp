/*
 * Puts one object in front of several parts: a call goes to them in list order and their answers
 * are folded into one. create_compound chooses the class by interface, aggregates it under the
 * outer object and hands it the parts. The menu records in QueryMenu how the identifiers were
 * shared out, and ExecuteCommand depends on that record. The status compound numbers the parts'
 * columns one after the other; its sinks turn a part's event back into that numbering and a merged
 * status before firing it again.
 */
#include "compound.h"

#include <cstdint>

namespace panekit {

// ---------------------------------------------------------------------------------------------------------
// Menu

HRESULT CCompoundMenu::on_initialized() {
    // -1 stands for a part that no QueryMenu has reached. Until the first one m_share is 0 as
    // well, so each range in ExecuteCommand is empty and the command ends in E_UNEXPECTED.
    try {
        m_offsets.assign(m_parts.size(), -1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CCompoundMenu::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                                 UINT idLast) {
    if (!context || !menu || !position)
        return E_POINTER;
    // Also keeps the division by the part count below from dividing by zero.
    if (m_parts.empty())
        return E_UNEXPECTED;
    // Identifiers 100 to 500 over three parts give 400 / 3 = 133 each, with offsets 0, 133 and 266
    // and one identifier unused. The comparison comes first because the unsigned difference would
    // wrap for a reversed range.
    m_share = idLast > idFirst ? (idLast - idFirst) / static_cast<UINT>(m_parts.size()) : 0;
    UINT start = idFirst;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        // Stored relative to idFirst, since ExecuteCommand is given an offset and not an absolute
        // identifier. position is one variable shared by the parts: where one moves it, the next
        // continues from there.
        m_offsets[i] = static_cast<LONG>(start - idFirst);
        HRESULT hr = m_parts[i].face->QueryMenu(context, menu, position, start, start + m_share);
        if (FAILED(hr))
            return hr;
        start += m_share;
    }
    return S_OK;
}

HRESULT CCompoundMenu::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!context)
        return E_POINTER;
    // Signed 64-bit arithmetic lets the -1 entries compare correctly and keeps first + m_share
    // from overflowing. With a share of 133, offset 140 belongs to the second part, which gets 140
    // - 133 = 7.
    const std::int64_t wanted = static_cast<LONG>(offset);
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const std::int64_t first = m_offsets[i];
        if (first <= wanted && wanted < first + static_cast<std::int64_t>(m_share))
            return m_parts[i].face->ExecuteCommand(context, static_cast<UINT>(wanted - first));
    }
    return E_UNEXPECTED;
}

// ---------------------------------------------------------------------------------------------------------
// Refresh

HRESULT CCompoundUIObject::Refresh() {
    // The answer for an empty list; otherwise the last part asked decides. The first failure ends
    // the walk, so the parts behind it are not refreshed.
    HRESULT result = E_UNEXPECTED;
    for (const auto& part : m_parts) {
        result = part.face->Refresh();
        if (FAILED(result))
            break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Status

void CCompoundItemStatus::FinalRelease() {
    // Runs while m_parts still holds the unknowns that detach needs. Sinks already detached have
    // no cookie and are passed over.
    on_last_connection();
}

namespace {

// A positive value counts alarms, 0 is OK and a negative one is disconnected. Parts answering 0,
// -1, 2, 3, -1 in turn take the merged value through 0, -1, 2, 5, 5: the first alarm replaces the
// -1 instead of being added to it.
LONG merge(LONG merged, LONG part) {
    if (part == 0)
        return merged;
    if (part > 0)
        return merged >= 0 ? merged + part : part;
    return merged <= 0 ? part : merged;
}

} // namespace

HRESULT CCompoundItemStatus::GetStatus(LONG* status) {
    if (!status)
        return E_POINTER;
    LONG merged = 0;
    bool found = false;
    for (const auto& part : m_parts) {
        LONG value = 0;
        HRESULT hr = part.face->GetStatus(&value);
        if (FAILED(hr))
            return hr;
        // A part without a status is left out rather than counted as OK. found then tells "all OK"
        // (S_OK with 0) from "nobody has a status" (S_FALSE, with *status left unwritten).
        if (hr != S_OK)
            continue;
        found = true;
        merged = merge(merged, value);
    }
    if (!found)
        return S_FALSE;
    *status = merged;
    return S_OK;
}

HRESULT CCompoundItemStatus::GetColumnCount(ULONG* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    for (const auto& part : m_parts) {
        ULONG n = 0;
        HRESULT hr = part.face->GetColumnCount(&n);
        if (FAILED(hr))
            return hr;
        *count += n;
    }
    return S_OK;
}

// Walks the parts, taking each one's column count off until the rest falls inside a part. With
// counts 1 and 2, column 2 becomes 2 - 1 = 1, the second column of the second part. A part with no
// columns is stepped over. face comes back without a reference.
HRESULT CCompoundItemStatus::locate(ULONG& column, ui::IItemStatus*& face) {
    for (const auto& part : m_parts) {
        ULONG n = 0;
        HRESULT hr = part.face->GetColumnCount(&n);
        if (FAILED(hr))
            return hr;
        if (column < n) {
            face = part.face;
            return S_OK;
        }
        column -= n;
    }
    return E_UNEXPECTED;
}

// locate rewrites column in place, so the part is asked with its own number and not the
// compound's.
HRESULT CCompoundItemStatus::GetColumnName(ULONG column, WCHAR* buffer, ULONG length) {
    ui::IItemStatus* part = nullptr;
    HRESULT hr = locate(column, part);
    return FAILED(hr) ? hr : part->GetColumnName(column, buffer, length);
}

HRESULT CCompoundItemStatus::GetColumnText(ULONG column, WCHAR* buffer, ULONG length) {
    ui::IItemStatus* part = nullptr;
    HRESULT hr = locate(column, part);
    return FAILED(hr) ? hr : part->GetColumnText(column, buffer, length);
}

HRESULT CCompoundItemStatus::GetColumnValue(ULONG column, LONG* value) {
    ui::IItemStatus* part = nullptr;
    HRESULT hr = locate(column, part);
    return FAILED(hr) ? hr : part->GetColumnValue(column, value);
}

// A part that refuses the connection is not an error here: its status still enters GetStatus, but
// its changes are not announced.
void CCompoundItemStatus::on_first_connection() {
    for (auto& part : m_parts)
        part.sink.attach();
}

void CCompoundItemStatus::on_last_connection() {
    for (auto& part : m_parts)
        part.sink.detach();
}

// The sink has an identity of its own and does not offer the compound's interfaces, although the
// two share one reference count.
HRESULT CCompoundItemStatusSink::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, ui::IID_IItemStatusEvents) || IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<ui::IItemStatusEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The sink is embedded in the compound's part list and cannot be freed alone, so a reference on it
// has to keep the whole object alive.
ULONG CCompoundItemStatusSink::AddRef() {
    return m_compound->GetControllingUnknown()->AddRef();
}

ULONG CCompoundItemStatusSink::Release() {
    return m_compound->GetControllingUnknown()->Release();
}

void CCompoundItemStatusSink::attach() {
    // Set before the Advise, so that an event the part fires from within it already finds its
    // owner.
    m_attached = 1;
    DWORD cookie = 0;
    if (FAILED(AtlAdvise(m_compound->m_parts[m_index].unknown.get(),
                         static_cast<ui::IItemStatusEvents*>(this), ui::IID_IItemStatusEvents, &cookie)))
        cookie = 0;
    m_cookie = cookie;
}

// The flag falls only after the Unadvise: an event arriving during it is still passed on, a later
// one gets E_UNEXPECTED. A zero cookie means there is no connection to end.
void CCompoundItemStatusSink::detach() {
    if (m_cookie != 0) {
        AtlUnadvise(m_compound->m_parts[m_index].unknown.get(), ui::IID_IItemStatusEvents, m_cookie);
        m_cookie = 0;
    }
    m_attached = 0;
}

// A part knows only its own status, so the merged one is read again. If one part drops from 2 to 1
// while another stands at 3, the event carries 1 and the listeners hear 4. Nothing is fired when
// the merge fails.
HRESULT CCompoundItemStatusSink::StatusChanged(IUnknown* source, LONG status) {
    CCompoundItemStatus* const compound = owner();
    if (!compound)
        return E_UNEXPECTED;
    com::ignore_errors([&] {
        LONG merged = 0;
        HRESULT hr = compound->GetStatus(&merged);
        if (FAILED(hr))
            return;
        if (hr == S_OK)
            status = merged;
        compound->fire_StatusChanged(source, status);
    });
    return S_OK;
}

// The reverse of locate: adds the columns of the parts in front. Behind a part with one column,
// the second part's column 1 is fired as 2. If a count cannot be read the event is dropped, as its
// number would be wrong.
HRESULT CCompoundItemStatusSink::ColumnChanged(IUnknown* source, ULONG column) {
    CCompoundItemStatus* const compound = owner();
    if (!compound)
        return E_UNEXPECTED;
    com::ignore_errors([&] {
        for (std::size_t i = 0; i < m_index; ++i) {
            ULONG n = 0;
            if (FAILED(compound->m_parts[i].face->GetColumnCount(&n)))
                return;
            column += n;
        }
        compound->fire_ColumnChanged(source, column);
    });
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Properties

HRESULT CCompoundObjectProperties::Apply() {
    // Having nothing dirty counts as success. A failure stops the walk, and the parts applied
    // before it stay applied.
    HRESULT result = S_OK;
    for (const auto& part : m_parts) {
        HRESULT dirty = part->IsDirty();
        if (FAILED(dirty))
            return dirty;
        if (dirty != S_OK)
            continue;
        result = part->Apply();
        if (FAILED(result))
            break;
    }
    return result;
}

// Unlike Apply, this does not ask IsDirty first: clean parts are reverted too.
HRESULT CCompoundObjectProperties::Revert() {
    HRESULT result = E_UNEXPECTED;
    for (const auto& part : m_parts) {
        result = part->Revert();
        if (FAILED(result))
            break;
    }
    return result;
}

HRESULT CCompoundObjectProperties::IsDirty() {
    HRESULT result = S_FALSE;
    for (const auto& part : m_parts) {
        // One dirty part settles the answer, so the rest are not asked.
        result = part->IsDirty();
        if (FAILED(result) || result == S_OK)
            break;
    }
    return result;
}

HRESULT CCompoundObjectProperties::GetPages(UINT* count, HPROPSHEETPAGE* pages) {
    if (!count || !pages)
        return E_POINTER;
    UINT total = 0;
    HRESULT result = E_UNEXPECTED;
    for (const auto& part : m_parts) {
        // Goes in as the free slots left and comes back as the pages the part delivered. With room
        // for 10 and 2 pages from the first part, the second gets 8 slots starting at pages + 2.
        UINT room = *count - total;
        HRESULT hr = part->GetPages(&room, pages + total);
        if (FAILED(hr))
            return hr;
        total += room;
        result = hr;
    }
    *count = total;
    return result;
}

HRESULT CCompoundCreateObjectProperties::CreateObjectProperties(IUnknown* site, IUnknown* extra,
                                                                ui::IObjectProperties** properties) {
    if (!properties)
        return E_POINTER;
    *properties = nullptr;
    return com::guarded([&]() -> HRESULT {
        CComObject<CCompoundObjectProperties>* compound = nullptr;
        HRESULT hr = CComObject<CCompoundObjectProperties>::CreateInstance(&compound);
        if (FAILED(hr))
            return hr;
        // CreateInstance returns the object with a count of zero. From here hold owns it, so an
        // early return frees it along with the property objects added so far.
        krx::com::com_ptr<ui::IObjectProperties> hold(compound);
        for (const auto& part : m_parts) {
            krx::com::com_ptr<ui::IObjectProperties> created;
            hr = part.face->CreateObjectProperties(site, extra, created.put());
            if (FAILED(hr))
                return hr;
            if (!created)
                return E_UNEXPECTED;
            compound->add(std::move(created));
        }
        *properties = hold.detach();
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------------------
// Creation

namespace {

template <class T>
HRESULT create_aggregate(IUnknown* outer, std::span<IUnknown* const> parts, IUnknown** inner) {
    CComAggObject<T>* aggregate = nullptr;
    HRESULT hr = CComAggObject<T>::CreateInstance(outer, &aggregate);
    if (FAILED(hr))
        return hr;
    // The count is zero until now. With this reference, Release destroys the aggregate if
    // initialize fails; on success the same reference passes to the caller through *inner.
    aggregate->AddRef();
    hr = aggregate->m_contained.initialize(parts);
    if (FAILED(hr)) {
        aggregate->Release();
        return hr;
    }
    *inner = static_cast<IUnknown*>(aggregate);
    return S_OK;
}

} // namespace

HRESULT create_compound(REFIID iid, IUnknown* outer, IUnknown* const* part_list, std::size_t count,
                        IUnknown** inner) {
    // A null list is accepted when count is 0 and gives a compound without parts.
    if (!inner || (count != 0 && !part_list))
        return E_POINTER;
    const std::span<IUnknown* const> parts(part_list, count);
    return com::guarded([&]() -> HRESULT {
        if (IsEqualIID(iid, ui::IID_IMenu2))
            return create_aggregate<CCompoundMenu>(outer, parts, inner);
        if (IsEqualIID(iid, ui::IID_IUIObject))
            return create_aggregate<CCompoundUIObject>(outer, parts, inner);
        if (IsEqualIID(iid, ui::IID_IItemStatus))
            return create_aggregate<CCompoundItemStatus>(outer, parts, inner);
        if (IsEqualIID(iid, ui::IID_ICreateObjectProperties))
            return create_aggregate<CCompoundCreateObjectProperties>(outer, parts, inner);
        return E_NOINTERFACE;
    });
}

} // namespace panekit
