/*
 * Moves an antenna's data between the callers' ANTENNADATA, the object tree, the registry and the
 * event sinks. The methods that change the tree on a client's behalf take the module lock inside
 * com::guarded and check that the antenna is still attached; helpers such as set_data, save and
 * remove_up_converter take no lock and rely on their caller's. Changed data becomes a new picture
 * first, then the converters renew theirs, and after that the change is recorded, saved and
 * announced. Each converter list owns one reference per entry, so code that adds to or empties a
 * list has to keep that count balanced.
 */
#include "antenna.h"

#include "down_converter.h"
#include "manager.h"
#include "satellite.h"
#include "up_converter.h"
#include "value_text.h"

#include <bandwidth/database_record.h>
#include <bandwidth/registry_values.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>

namespace bandwidth {

namespace {

// A null text turns into an empty one, not into a default such as "unnamed" from antenna_data's
// initialisers.
std::u16string text_of(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::vector<RANGE> ranges_of(const RANGEARRAY& ranges) {
    // Without an array the count is ignored and the list is empty. WriteData refuses a non-zero
    // count with a null array before it gets this far.
    if (!ranges.Items)
        return {};
    return std::vector<RANGE>(ranges.Items, ranges.Items + ranges.Count);
}

RANGEARRAY task_ranges(const std::vector<RANGE>& ranges) {
    // A zero-length block, not null, for an empty list.
    auto* items = static_cast<RANGE*>(CoTaskMemAlloc(ranges.size() * sizeof(RANGE)));
    // A request for zero bytes also yields a block, so null here means that memory ran out, even
    // for an empty list.
    if (!items)
        throw std::bad_alloc();
    std::copy(ranges.begin(), ranges.end(), items);
    return RANGEARRAY{static_cast<UINT>(ranges.size()), items};
}

// The picture gets ranges of its own, so a reader of the picture never touches the vectors in
// m_data, which set_data overwrites.
std::vector<rf::frequency_range> picture_ranges(const std::vector<RANGE>& ranges) {
    std::vector<rf::frequency_range> out;
    out.reserve(ranges.size());
    for (const RANGE& r : ranges)
        out.push_back({r.Base, r.Top});
    return out;
}

} // namespace

// A deep copy: nothing in the result points into the caller's structure, which may be freed
// afterwards.
antenna_data antenna_data::from(const ANTENNADATA& data) {
    return antenna_data{text_of(data.Name), text_of(data.Operator),     text_of(data.Contact),
                        data.RxGain,        ranges_of(data.Visibility), ranges_of(data.BwRestriction)};
}

// Allocates nothing. The casts only satisfy the structure's writable pointer types: a receiver
// must neither write through them nor free them, and they go stale once this object is changed or
// destroyed.
ANTENNADATA antenna_data::view() const {
    return ANTENNADATA{const_cast<LPWSTR>(name.c_str()),
                       const_cast<LPWSTR>(operator_name.c_str()),
                       const_cast<LPWSTR>(contact.c_str()),
                       rx_gain,
                       {static_cast<UINT>(visibility.size()), const_cast<RANGE*>(visibility.data())},
                       {static_cast<UINT>(restrictions.size()), const_cast<RANGE*>(restrictions.data())}};
}

void antenna_data::copy_to(ANTENNADATA& data) const {
    // Filled in a zeroed local, so that on an exception each pointer is either null, which
    // CoTaskMemFree ignores, or a block to free. The caller's structure stays untouched until
    // everything has succeeded.
    ANTENNADATA copy{};
    try {
        copy.Name = task_text(name);
        copy.Operator = task_text(operator_name);
        copy.Contact = task_text(contact);
        copy.RxGain = rx_gain;
        copy.Visibility = task_ranges(visibility);
        copy.BwRestriction = task_ranges(restrictions);
    } catch (...) {
        CoTaskMemFree(copy.Name);
        CoTaskMemFree(copy.Operator);
        CoTaskMemFree(copy.Contact);
        // BwRestriction needs no line here: its array is the last allocation, so if anything
        // threw, it was never set.
        CoTaskMemFree(copy.Visibility.Items);
        throw;
    }
    data = copy;
}

// Clients may still hold converters when the antenna goes, so their parent pointers are cleared
// under the module lock. The lists' references are dropped only after the lock is left, because a
// release may destroy a converter.
void CAntenna::FinalRelease() {
    std::vector<CUpConverter*> up;
    std::vector<CDownConverter*> down;
    {
        module_lock lock;
        up.swap(m_up_converters);
        down.swap(m_down_converters);
        for (CUpConverter* c : up)
            c->set_parent(nullptr);
        for (CDownConverter* c : down)
            c->set_parent(nullptr);
    }
    for (CUpConverter* c : up)
        static_cast<IUpConverter*>(c)->Release();
    for (CDownConverter* c : down)
        static_cast<IDownConverter*>(c)->Release();
}

void CAntenna::check_valid() const {
    if (!attached())
        throw invalid_object("Antenna", m_data.name);
}

void CAntenna::set_data(const antenna_data& data) {
    m_data = data;
    auto picture = std::make_shared<rf::antenna_picture>();
    picture->rx_gain = m_data.rx_gain;
    picture->visibility = picture_ranges(m_data.visibility);
    picture->restrictions = picture_ranges(m_data.restrictions);
    // Stored before the refresh, so whatever calls picture() while the converters renew theirs
    // gets the new one. A reader that loaded the earlier picture keeps it alive through its shared
    // pointer.
    m_picture.store(std::move(picture));
    refresh_pictures();
}

void CAntenna::refresh_pictures() {
    for (CUpConverter* c : m_up_converters)
        c->refresh_picture();
    for (CDownConverter* c : m_down_converters)
        c->refresh_picture();
}

void CAntenna::move_to(CSatellite* satellite) {
    set_parent(satellite);
    refresh_pictures();
}

// The references come along with the pointers, so there is no AddRef here. The refresh runs over
// the whole lists, not just the converters added.
void CAntenna::adopt(std::vector<CUpConverter*> up, std::vector<CDownConverter*> down) {
    m_up_converters.insert(m_up_converters.end(), up.begin(), up.end());
    m_down_converters.insert(m_down_converters.end(), down.begin(), down.end());
    refresh_pictures();
}

HRESULT CAntenna::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateAntennaMoniker, binding(), moniker);
}

HRESULT CAntenna::GetParent(ISatellite** ppSatellite) {
    return get_parent(ppSatellite);
}

HRESULT CAntenna::ReadData(ANTENNADATA* Data) {
    return read_data(Data);
}

void CAntenna::refresh_sites() {
    for (CUpConverter* c : m_up_converters)
        c->refresh_sites();
    for (CDownConverter* c : m_down_converters)
        c->refresh_sites();
}

void CAntenna::invalidate_sites() {
    for (CUpConverter* c : m_up_converters)
        c->invalidate_sites();
    for (CDownConverter* c : m_down_converters)
        c->invalidate_sites();
}

HRESULT CAntenna::WriteData(ANTENNADATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        // A count of 2 with a null array is refused, while a count of 0 with a null array passes.
        // Without this test ranges_of would quietly turn the first case into an empty list.
        if (!Data || (Data->Visibility.Count && !Data->Visibility.Items) ||
            (Data->BwRestriction.Count && !Data->BwRestriction.Items))
            throw bad_pointer();
        // Has to be a copy, since set_data overwrites m_data and before.view() points into this
        // object when the record is made.
        const antenna_data before = m_data;
        set_data(antenna_data::from(*Data));
        refresh_sites();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<IAntenna*>(this),
                        m_data.name.c_str());
        // Shallow: only the antenna's own values changed, so the converters' keys are left alone.
        save(false);
        post_data_changed<IAntennaEvents, &IID_IAntennaEvents, IAntenna>(this, m_data);
    });
}

// The counts are filled in at any depth, the arrays only while depth is above zero. With two
// up-converters, depth 0 gives Count 2 and null Items; depth 1 gives both items, each read with
// depth 0.
void CAntenna::read_state(UINT depth, ANTENNASTATE& state) {
    ANTENNASTATE filled{};
    filled.UpConverters.Count = static_cast<UINT>(m_up_converters.size());
    filled.DownConverters.Count = static_cast<UINT>(m_down_converters.size());
    // Stands outside the try block because copy_to frees its own blocks when it fails, leaving
    // nothing in filled to clean up.
    m_data.copy_to(filled.Data);
    try {
        if (depth && !m_up_converters.empty()) {
            filled.UpConverters.Items = task_array<UPCONVERTERSTATE>(m_up_converters.size());
            for (std::size_t i = 0; i < m_up_converters.size(); ++i)
                m_up_converters[i]->read_state(depth - 1, filled.UpConverters.Items[i]);
        }
        if (depth && !m_down_converters.empty()) {
            filled.DownConverters.Items = task_array<DOWNCONVERTERSTATE>(m_down_converters.size());
            for (std::size_t i = 0; i < m_down_converters.size(); ++i)
                m_down_converters[i]->read_state(depth - 1, filled.DownConverters.Items[i]);
        }
    } catch (...) {
        CoTaskMemFree(filled.Data.Name);
        CoTaskMemFree(filled.Data.Operator);
        CoTaskMemFree(filled.Data.Contact);
        CoTaskMemFree(filled.Data.Visibility.Items);
        CoTaskMemFree(filled.Data.BwRestriction.Items);
        throw;
    }
    filled.Object = static_cast<IAntenna*>(this);
    // The caller's reference, added after the last step that can throw. The caller's structure is
    // written only once it is complete.
    filled.Object->AddRef();
    state = filled;
}

HRESULT CAntenna::ReadState(UINT depth, ANTENNASTATE* State) {
    return read_state_to(depth, State);
}

HRESULT CAntenna::EnumUpConverters(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<IUpConverter>(m_up_converters, enumeration);
    });
}

HRESULT CAntenna::EnumDownConverters(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<IDownConverter>(m_down_converters, enumeration);
    });
}

namespace {

// Creates a converter of the antenna: bound, appended, saved without children, announced and recorded.
template <class C, class I, class Data, class Record>
void create_converter(CAntenna* antenna, std::vector<C*>& list, const Record& given, I** result,
                      HRESULT (IAntennaEvents::*created)(IAntenna*, I*)) {
    CComObject<C>* made = nullptr;
    // CreateInstance hands back an object with no references; held takes the first, so each later
    // exit by exception releases it.
    if (HRESULT hr = CComObject<C>::CreateInstance(&made); FAILED(hr))
        com::raise(hr, nullptr);
    krx::com::com_ptr<I> held(made);
    made->set_parent(antenna);
    try {
        // Binding can fail, for instance when no free number turns up. The converter is not in the
        // list yet, so clearing its parent is enough and held lets it go.
        made->bind_new();
    } catch (...) {
        made->set_parent(nullptr);
        throw;
    }
    made->set_data(Data::from(given));
    list.push_back(made);
    held.get()->AddRef(); // the list's
    made->save_values();
    krx::com::com_ptr<IAntenna> self(antenna);
    // The handler captures counted pointers, so antenna and converter stay alive until it has run,
    // whenever that is.
    post_up<IAntennaEvents, &IID_IAntennaEvents>(antenna, [self, held, created](IAntennaEvents* sink) {
        return (sink->*created)(self.get(), held.get());
    });
    bandwidth::post(created_record(made->binding(), given), self.get(), nullptr);
    *result = held.detach();
}

} // namespace

HRESULT CAntenna::CreateUpConverter(UPCONVERTERDATA* upConverter, IUpConverter** ppUpConverter) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!upConverter || !ppUpConverter)
            throw bad_pointer();
        *ppUpConverter = nullptr;
        // The result pointer was cleared above and create_converter sets it as its last step, so a
        // failure leaves the caller with null.
        create_converter<CUpConverter, IUpConverter, up_converter_data>(
            this, m_up_converters, *upConverter, ppUpConverter, &IAntennaEvents::OnUpConverterCreated);
    });
}

HRESULT CAntenna::CreateDownConverter(DOWNCONVERTERDATA* downConverter, IDownConverter** ppDownConverter) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!downConverter || !ppDownConverter)
            throw bad_pointer();
        *ppDownConverter = nullptr;
        create_converter<CDownConverter, IDownConverter, down_converter_data>(
            this, m_down_converters, *downConverter, ppDownConverter,
            &IAntennaEvents::OnDownConverterCreated);
    });
}

// Moves the antenna with its converters to another satellite. Sites are invalidated and the stored
// key deleted before the old satellite lets go; the new one then takes the antenna and everything
// is saved again. Each satellite's sinks hear of it as a destruction on one side and a creation on
// the other.
HRESULT CAntenna::TransitionSatellite(ISatellite* oldSatellite, ISatellite* newSatellite) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!newSatellite)
            throw generic_error(u"Must specifiy the satellite to transition to!");
        CSatellite* target = CSatellite::from(newSatellite);
        // A null old satellite stands for the current parent; any other satellite than the parent
        // is refused.
        CSatellite* source = oldSatellite ? CSatellite::from(oldSatellite) : m_parent;
        if (source != m_parent)
            throw generic_error(u"Must specifiy the current satellite to transition from!");
        if (target == source)
            return;
        // A satellite taken out of the tree has no key to save under.
        target->check_valid();
        invalidate_sites();
        // Must come before release_antenna: key_path goes through m_parent, which still has to be
        // the old satellite.
        delete_key();
        source->release_antenna(this);
        krx::com::com_ptr<IAntenna> self(this);
        krx::com::com_ptr<ISatellite> old_satellite(source);
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
            source, [old_satellite, self](ISatelliteEvents* sink) {
                return sink->OnAntennaDestroyed(old_satellite.get(), self.get());
            });
        target->take_antenna(this);
        krx::com::com_ptr<ISatellite> new_satellite(target);
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
            target, [new_satellite, self](ISatelliteEvents* sink) {
                return sink->OnAntennaCreated(new_satellite.get(), self.get());
            });
        // Deep, because the delete above removed the stored subtree, and after take_antenna, so
        // that key_path leads below the new satellite.
        save(true);
    });
}

HRESULT CAntenna::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_antenna(this);
    });
}

HRESULT CAntenna::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_antenna;
    return S_OK;
}

// Requires a parent, as m_parent is used unchecked. Binding 17 gives the satellite's path followed
// by \Antennas\17.
std::u16string CAntenna::key_path() const {
    return m_parent->key_path() + u"\\Antennas\\" + decimal_text(m_binding);
}

void CAntenna::save(bool deep) const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    for (const registry_value& v : antenna_values(m_data.view()))
        key.set_string(v.name.c_str(), v.text);
    // A shallow save ends here, leaving the stored converters and properties as they were.
    if (!deep)
        return;
    for (const CUpConverter* c : m_up_converters)
        c->save(true);
    for (const CDownConverter* c : m_down_converters)
        c->save(true);
    bag().save(key);
}

void CAntenna::delete_key() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(key_path().c_str(), false);
}

namespace {

// Takes one converter out for good: announced, emptied of sites, deleted from the registry,
// unbound, unlinked, released and recorded. A converter that is not in this antenna's list is
// refused before anything is changed.
template <class C, class I, class Data>
void remove_converter(CAntenna* antenna, std::vector<C*>& list, C* converter, const char* name,
                      HRESULT (IAntennaEvents::*destroyed)(IAntenna*, I*)) {
    // Copied up front because the record is posted last, and its view points into this copy.
    const Data before = converter->data();
    auto it = std::find(list.begin(), list.end(), converter);
    if (it == list.end())
        throw object_not_found("CAntenna", name);
    krx::com::com_ptr<IAntenna> self(antenna);
    // Keeps the converter alive past the release of the list's reference below, and for the
    // handler.
    krx::com::com_ptr<I> held(converter);
    post_up<IAntennaEvents, &IID_IAntennaEvents>(antenna, [self, held, destroyed](IAntennaEvents* sink) {
        return (sink->*destroyed)(self.get(), held.get());
    });
    converter->bag().unload();
    converter->release_sites();
    {
        krx::registry::_key key;
        krx::registry::open_module_key(key);
        // Done before unbind, while the converter still has the number that names its key.
        key.delete_key(converter->key_path().c_str(), false);
    }
    converter->unbind();
    converter->set_parent(nullptr);
    list.erase(std::find(list.begin(), list.end(), converter));
    static_cast<I*>(converter)->Release(); // the list's
    bandwidth::post(destroyed_record(before.view()), self.get(), nullptr);
}

} // namespace

void CAntenna::remove_up_converter(CUpConverter* converter) {
    remove_converter<CUpConverter, IUpConverter, up_converter_data>(
        this, m_up_converters, converter, "CUpConverter", &IAntennaEvents::OnUpConverterDestroyed);
}

void CAntenna::remove_down_converter(CDownConverter* converter) {
    remove_converter<CDownConverter, IDownConverter, down_converter_data>(
        this, m_down_converters, converter, "CDownConverter", &IAntennaEvents::OnDownConverterDestroyed);
}

// Unlike remove_converter, this posts no events or records and deletes no keys, so what is stored
// stays for a later load.
void CAntenna::unload_children() {
    bag().unload();
    std::vector<CUpConverter*> up;
    std::vector<CDownConverter*> down;
    // Swapped out first, so the antenna's own lists are already empty while the converters are
    // being taken apart.
    up.swap(m_up_converters);
    down.swap(m_down_converters);
    for (CUpConverter* c : up) {
        c->bag().unload();
        c->release_sites();
        c->unbind();
        c->set_parent(nullptr);
        static_cast<IUpConverter*>(c)->Release();
    }
    for (CDownConverter* c : down) {
        c->bag().unload();
        c->release_sites();
        c->unbind();
        c->set_parent(nullptr);
        static_cast<IDownConverter*>(c)->Release();
    }
}

} // namespace bandwidth
