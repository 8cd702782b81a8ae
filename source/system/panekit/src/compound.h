// The compounds of an instance UI: for each of ui::IMenu2, ui::IUIObject, ui::IItemStatus and
// ui::ICreateObjectProperties that two or more parts offer, one aggregated object in front of them that
// spreads every call over the parts in their order (alarm status, class, categories, container, context
// information).
//
// A compound holds each part's own unknown and uses the part's interface without a reference of its own:
// the part's interfaces count on the cached UI object (the parts are aggregated under it), so a reference
// on one would keep the cache alive for ever. The part's own unknown keeps the part, and so the interface,
// alive as long as the compound.
#pragma once

#include "parts.h"

#include <panekit/templates.h>

#include <cstdint>
#include <span>
#include <vector>

namespace panekit {

// One part of a compound: its own unknown (counted) and its copy of the compound's interface (not
// counted).
template <class I>
struct compound_part {
    krx::com::com_ptr<IUnknown> unknown;
    I* face = nullptr;
};

// What the four compounds share: the part list, fixed at initialisation. Part is compound_part<I> or a
// struct that begins with one and holds what the compound keeps per part beside it (one block for all).
template <class T, class I, class Part = compound_part<I>>
class CCompoundUI {
public:
    // Asks each part's own unknown for I; a part without it fails the initialisation.
    HRESULT initialize(std::span<IUnknown* const> parts) {
        try {
            m_parts.reserve(parts.size());
            for (IUnknown* unknown : parts) {
                if (!unknown)
                    return E_POINTER;
                I* face = nullptr;
                HRESULT hr = unknown->QueryInterface(krx::com::uuid_of<I>(), reinterpret_cast<void**>(&face));
                if (FAILED(hr))
                    return hr;
                if (!face)
                    return E_NOINTERFACE;
                // The reference counts on the outer object; the part's own unknown keeps face valid.
                face->Release();
                Part& part = static_cast<T*>(this)->make_part(m_parts.size());
                part.unknown = unknown;
                part.face = face;
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return static_cast<T*>(this)->on_initialized();
    }

    HRESULT on_initialized() { return S_OK; }
    // The index-th part, appended (the room for every part is reserved first: a part never moves).
    Part& make_part(std::size_t) { return m_parts.emplace_back(); }

    const std::vector<Part>& parts() const noexcept { return m_parts; }

protected:
    std::vector<Part> m_parts;
};

class CCompoundMenu : public CComObjectRootEx<CComSingleThreadModel>,
                      public CCompoundUI<CCompoundMenu, ui::IMenu2>,
                      public ui::IMenu2 {
public:
    BEGIN_COM_MAP(CCompoundMenu)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    HRESULT on_initialized();

    // Each part gets an equal share of [idFirst, idLast), the remainder nobody's; a part's failure ends
    // the walk.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override;
    // To the first part whose share of the last menu holds offset; E_UNEXPECTED when none does.
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override;

    ULONG share() const noexcept { return m_share; }
    LONG offset_of(std::size_t part) const { return m_offsets.at(part); }

private:
    std::vector<LONG> m_offsets;
    ULONG m_share = 0;
};

class CCompoundUIObject : public CComObjectRootEx<CComSingleThreadModel>,
                          public CCompoundUI<CCompoundUIObject, ui::IUIObject>,
                          public ui::IUIObject {
public:
    BEGIN_COM_MAP(CCompoundUIObject)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    END_COM_MAP()

    HRESULT Refresh() override;
};

class CCompoundItemStatus;

// The sink on one part's status events: re-fires them from the compound. Its references count on the
// compound's controlling unknown. It lives beside its part in the compound's part list.
class CCompoundItemStatusSink : public ui::IItemStatusEvents {
public:
    CCompoundItemStatusSink(CCompoundItemStatus* compound, std::size_t index)
        : m_compound(compound), m_index(static_cast<std::uint32_t>(index)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT StatusChanged(IUnknown* source, LONG status) override;
    HRESULT ColumnChanged(IUnknown* source, ULONG column) override;

    void attach();
    void detach();
    DWORD cookie() const noexcept { return m_cookie; }

private:
    // The compound while attached, else null.
    CCompoundItemStatus* owner() const noexcept { return m_attached ? m_compound : nullptr; }

    CCompoundItemStatus* m_compound;  // the compound this sink is a member of
    std::uint32_t m_index : 31;       // its part
    std::uint32_t m_attached : 1 = 0; // set while attached
    DWORD m_cookie = 0;
};

// A part of the status compound and its sink, side by side.
struct status_part : compound_part<ui::IItemStatus> {
    status_part(CCompoundItemStatus* compound, std::size_t index) : sink(compound, index) {}
    CCompoundItemStatusSink sink;
};

class CCompoundItemStatus : public CComObjectRootEx<CComSingleThreadModel>,
                            public CCompoundUI<CCompoundItemStatus, ui::IItemStatus, status_part>,
                            public ProxyIConnectionPointBase<CCompoundItemStatus>,
                            public IConnectionPointContainerImpl<CCompoundItemStatus>,
                            public CProxyItemStatusEvents<CCompoundItemStatus, CComDynamicUnkArray>,
                            public ui::IItemStatus {
public:
    BEGIN_COM_MAP(CCompoundItemStatus)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CCompoundItemStatus)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    using CItemStatus = CCompoundItemStatusSink;

    status_part& make_part(std::size_t index) { return m_parts.emplace_back(this, index); }
    void FinalRelease();

    // The merged status: alarm counts add up, an alarm outranks a disconnected part, a disconnected part
    // outranks OK; S_FALSE when no part has a status.
    HRESULT GetStatus(LONG* status) override;
    HRESULT GetColumnCount(ULONG* count) override;
    // The parts' columns one after the other; E_UNEXPECTED past the last.
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override;
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override;
    HRESULT GetColumnValue(ULONG column, LONG* value) override;

    void on_first_connection();
    void on_last_connection();

private:
    friend class CCompoundItemStatusSink;

    // The part of a compound column and the column within it; E_UNEXPECTED past the last.
    HRESULT locate(ULONG& column, ui::IItemStatus*& part);
};

class CCompoundObjectProperties : public CComObjectRootEx<CComSingleThreadModel>,
                                  public ui::IObjectProperties {
public:
    BEGIN_COM_MAP(CCompoundObjectProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void add(krx::com::com_ptr<ui::IObjectProperties> part) { m_parts.push_back(std::move(part)); }

    // Applies only the parts whose IsDirty answers S_OK: a part left alone never writes the values it read
    // at Revert over a change made meanwhile by someone else.
    HRESULT Apply() override;
    HRESULT Revert() override;
    HRESULT IsDirty() override;
    HRESULT GetPages(UINT* count, HPROPSHEETPAGE* pages) override;

private:
    std::vector<krx::com::com_ptr<ui::IObjectProperties>> m_parts;
};

class CCompoundCreateObjectProperties
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CCompoundUI<CCompoundCreateObjectProperties, ui::ICreateObjectProperties>,
      public ui::ICreateObjectProperties {
public:
    BEGIN_COM_MAP(CCompoundCreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    HRESULT CreateObjectProperties(IUnknown* site, IUnknown* extra,
                                   ui::IObjectProperties** properties) override;
};

// parts.h: create_compound, E_NOINTERFACE for an interface that has no compound.

} // namespace panekit
