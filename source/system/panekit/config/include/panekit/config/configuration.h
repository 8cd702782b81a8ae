// The configuration object the parameter view shows for one device: two copies of its parameter block (the
// current one, as the server last gave it, and the edited one), the groups of rows over them, Apply, Revert
// and Refresh, and the IConfigurationEvents connection point.
//
// A block is described once, beside its record layout: its groups and rows (label, field, value type
// through the row's creator, row flag), the fields a change may be sent for and the all-or-nothing sets
// with their messages.
//
//     auto config = ui::config::make_configuration<Block>(description, device);   // throws when it fails
//     view->SetConfiguration(config.get());
#pragma once

#include <panekit/config/parameters.h>

#include <xolm/core/record_layout.h>
#include <xolm/xolm.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ui::config {

using tarnwick::parameters::field_id;
using tarnwick::parameters::record_layout;

// Where the rows of a block find their fields.
struct row_context {
    const record_layout& layout;
    std::uint8_t* edited;
    std::uint8_t* current;
};

struct row_description;
// Makes the row of description on the group's list: the value type, storage, validator and status of the
// row are the creator's (text_row, option_row below).
using row_creator = void (*)(parameter_list& group, const row_context& context, const row_description& row);

struct row_description {
    const WCHAR* label;
    field_id field;
    bool writable;
    row_creator create;
    // Fields whose edited values the row's check reads (a linked pair or triple), in the creator's order.
    field_id links[3] = {};
    std::uint8_t link_count = 0;
};

struct group_description {
    const WCHAR* title;
    std::span<const row_description> rows;
};

// Fields that travel together: when one of them changed, all must be present in the edited copy, and all
// are sent; else Apply and Refresh refuse with the message.
struct field_set {
    const WCHAR* message;
    std::span<const field_id> fields;
};

struct block_description {
    const record_layout& layout;
    std::span<const group_description> groups;
    // The fields a change may be sent for; the rest never travel.
    std::span<const field_id> sendable;
    std::span<const field_set> sets;
};

// The bytes of a field in a block: the section's offset plus the field's. Throws generic_error when the
// layout has no such field or its width is not size.
std::uint8_t* field_address(const record_layout& layout, std::uint8_t* block, field_id field,
                            std::size_t size);
// The presence bits of the field's section in block.
std::uint8_t* presence_address(const record_layout& layout, std::uint8_t* block, field_id field);

template <class V, class Storage, class Validator = null_validator<V>, class Status = no_status<V>>
void text_row(parameter_list& group, const row_context& context, const row_description& row) {
    field<V, Storage, Validator, Status> definition;
    definition.edited = field_address(context.layout, context.edited, row.field, sizeof(Storage));
    definition.current = field_address(context.layout, context.current, row.field, sizeof(Storage));
    definition.presence = presence_address(context.layout, context.edited, row.field);
    definition.presence_bit = row.field.bit;
    if constexpr (requires { Validator::linked; })
        definition.validator = Validator::linked(context, row);
    add_text_row(group, row.label, definition, row.writable);
}

template <class V, class Storage, class Validator = null_validator<V>, class Status = no_status<V>>
void option_row(parameter_list& group, const row_context& context, const row_description& row) {
    field<V, Storage, Validator, Status> definition;
    definition.edited = field_address(context.layout, context.edited, row.field, sizeof(Storage));
    definition.current = field_address(context.layout, context.current, row.field, sizeof(Storage));
    definition.presence = presence_address(context.layout, context.edited, row.field);
    definition.presence_bit = row.field.bit;
    if constexpr (requires { Validator::linked; })
        definition.validator = Validator::linked(context, row);
    add_option_row(group, row.label, definition, row.writable);
}

// A named group of rows.
class parameter_group : public CComObjectRootEx<CComSingleThreadModel>, public IGroup {
public:
    BEGIN_COM_MAP(parameter_group)
    COM_INTERFACE_ENTRY(IGroup)
    COM_INTERFACE_ENTRY2(IParameterGroup, IGroup)
    END_COM_MAP()

    HRESULT EnumParameters(IEnumParameter** parameters) override;
    // S_OK when the name is shorter than length - 1, S_FALSE when cut or exactly filling; E_POINTER, E_FAIL
    // for a null buffer or a length of 0.
    HRESULT GetName(WCHAR* buffer, UINT length) override;

    const WCHAR* name = u"";
    parameter_list parameters;
};

// Enumerators over a list that their owner keeps; each holds a reference on its owner, so the list outlives
// it.
template <class Item, class Enum>
class list_enumerator : public CComObjectRootEx<CComSingleThreadModel>, public Enum {
public:
    BEGIN_COM_MAP(list_enumerator)
    COM_INTERFACE_ENTRY(Enum)
    END_COM_MAP()

    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override {
        if (fetched)
            *fetched = 0;
        if (count > 0 && !items)
            return E_POINTER;
        if (count > 1 && !fetched)
            return E_INVALIDARG;
        ULONG given = 0;
        for (; given < count && m_position != m_end; ++given, ++m_position) {
            items[given] = *m_position;
            items[given]->AddRef();
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    void bind(IUnknown* owner, const std::vector<Item*>& list) {
        m_owner = owner;
        m_position = list.begin();
        m_end = list.end();
    }

private:
    krx::com::com_ptr<IUnknown> m_owner;
    typename std::vector<Item*>::const_iterator m_position;
    typename std::vector<Item*>::const_iterator m_end;
};

template <class Item, class Enum>
HRESULT enumerate(IUnknown* owner, const std::vector<Item*>& list, Enum** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    CComObject<list_enumerator<Item, Enum>>* made = nullptr;
    if (FAILED(CComObject<list_enumerator<Item, Enum>>::CreateInstance(&made)) || !made)
        return E_OUTOFMEMORY;
    made->bind(owner, list);
    made->AddRef();
    *result = made;
    return S_OK;
}

// The changes block of Apply and Refresh, from the two copies into changes (zeroed here): every sendable
// field present in edited and absent from or different in current (character fields compared up to their
// first zero byte), copied with its presence bit; a set with a changed field goes whole, or throws
// generic_error with its message when a field of it is absent from edited. Tail bytes stay 0.
void extract_changes(const block_description& block, const std::uint8_t* current, const std::uint8_t* edited,
                     std::uint8_t* changes);

// The configuration over blocks of type Block (a record with a static layout and a bytes array).
template <class Block>
class configuration_object
    : public CComObjectRootEx<CComSingleThreadModel>,
      public IConfiguration,
      public IConnectionPointContainerImpl<configuration_object<Block>>,
      public IConnectionPointImpl<configuration_object<Block>, &IID_IConfigurationEvents> {
public:
    static constexpr std::size_t block_size = sizeof(Block::bytes);
    using events_point = IConnectionPointImpl<configuration_object<Block>, &IID_IConfigurationEvents>;

    BEGIN_COM_MAP(configuration_object)
    COM_INTERFACE_ENTRY(IConfiguration)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(configuration_object)
    CONNECTION_POINT_ENTRY(IID_IConfigurationEvents)
    END_CONNECTION_POINT_MAP()

    ~configuration_object() {
        for (parameter_group* group : m_groups)
            group->Release();
    }

    HRESULT GetFlags(LONG* flags) override {
        if (!flags)
            return E_POINTER;
        *flags = 7;
        return S_OK;
    }

    // Sends the changes block; on success merges it into the current copy. The edited copy stays; nothing
    // is notified. A refused set or a missing device answers the error's HRESULT before anything is sent.
    HRESULT Apply() override {
        return com::guarded([&]() -> HRESULT {
            Block changes;
            extract_changes(*m_block, m_current.bytes, m_edited.bytes, changes.bytes);
            if (!m_device)
                throw bad_pointer{};
            const HRESULT hr = m_device->WriteDeviceParameters(changes.bytes, block_size);
            if (SUCCEEDED(hr))
                tarnwick::parameters::merge_record(Block::layout, m_current.bytes, changes.bytes);
            return hr;
        });
    }

    HRESULT Revert() override {
        m_edited = m_current;
        return S_OK;
    }

    // Reads the block afresh; the unsent changes of sendable fields stay over the fresh values; the sinks
    // hear of it once (a sink that fails is dropped). A failed read changes nothing and notifies nobody.
    HRESULT Refresh() override {
        return com::guarded([&]() -> HRESULT {
            Block changes;
            extract_changes(*m_block, m_current.bytes, m_edited.bytes, changes.bytes);
            if (!m_device)
                throw bad_pointer{};
            Block fresh = m_current;
            const HRESULT hr = m_device->ReadDeviceParameters(fresh.bytes, block_size);
            if (FAILED(hr))
                return hr;
            m_current = fresh;
            m_edited = m_current;
            tarnwick::parameters::merge_record(Block::layout, m_edited.bytes, changes.bytes);
            this->template fire<IConfigurationEvents>(
                [](IConfigurationEvents* sink) { return sink->Changed(); });
            return S_OK;
        });
    }

    HRESULT EnumGroups(IEnumGroup** groups) override {
        return enumerate<IGroup>(this->GetUnknown(), m_group_items, groups);
    }

    // Binds to the device: both copies zeroed, the current copy read, copied over the edited one, the
    // groups built. Throws the read's failure or what building a group or row met; a failed binding leaves
    // no group behind.
    void attach(const block_description& block, IDeviceParameterAccess* device) {
        static_assert(sizeof(Block) == block_size);
        if (block.layout.size != block_size)
            throw generic_error(u"The block's description has another size.");
        if (!device)
            throw bad_pointer{};
        m_block = &block;
        m_device = krx::com::com_ptr<IDeviceParameterAccess>(device);
        m_current = Block{};
        m_edited = Block{};
        com::check(m_device->GetDeviceParameters(m_current.bytes, block_size));
        m_edited = m_current;
        build_groups();
    }

    const Block& current() const noexcept { return m_current; }
    const Block& edited() const noexcept { return m_edited; }
    Block& current() noexcept { return m_current; }
    Block& edited() noexcept { return m_edited; }

private:
    void build_groups() {
        std::vector<krx::com::com_ptr<parameter_group>> built;
        const row_context context{Block::layout, m_edited.bytes, m_current.bytes};
        for (const group_description& description : m_block->groups) {
            CComObject<parameter_group>* group = nullptr;
            if (FAILED(CComObject<parameter_group>::CreateInstance(&group)) || !group)
                throw std::bad_alloc();
            built.emplace_back(group);
            group->name = description.title;
            for (const row_description& row : description.rows)
                row.create(group->parameters, context, row);
        }
        m_groups.reserve(built.size());
        m_group_items.reserve(built.size());
        for (auto& group : built) {
            group->AddRef();
            m_groups.push_back(group.get());
            m_group_items.push_back(group.get());
        }
    }

    Block m_edited{};
    Block m_current{};
    const block_description* m_block = nullptr;
    krx::com::com_ptr<IDeviceParameterAccess> m_device;
    std::vector<parameter_group*> m_groups;
    std::vector<IGroup*> m_group_items;
};

// A configuration bound to device, with one reference for the caller; throws when binding fails (nothing
// is left of it then).
template <class Block>
krx::com::com_ptr<configuration_object<Block>> make_configuration(const block_description& block,
                                                                  IDeviceParameterAccess* device) {
    CComObject<configuration_object<Block>>* made = nullptr;
    if (FAILED(CComObject<configuration_object<Block>>::CreateInstance(&made)) || !made)
        throw std::bad_alloc();
    krx::com::com_ptr<configuration_object<Block>> held(made);
    held->attach(block, device);
    return held;
}

} // namespace ui::config
