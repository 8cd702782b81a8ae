/*
 * Presents one network of the model as a COM container and turns the model's callbacks into
 * activity records and container events. bind enters the component among the sinks of its model
 * transponder and unbind takes it out; in between, a node that joins or leaves is logged and then
 * announced to the clients. Listing and counting put the model's nodes together with the units of
 * the installed network_units, both chosen by m_id. The model lock covers the walk over the nodes
 * and is released before the units are asked.
 */
#include "transponder.h"

#include "activity_record.h"

#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <naming/pel_interfaces.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <atomic>

namespace pel {

namespace {

// Not owned: the installer keeps the object alive while it is installed and stores null before
// destroying it. Readers load the pointer once and test that copy.
std::atomic<network_units*> installed_units{nullptr};

// The reference points into the model, so each caller holds the model lock for as long as it uses
// it.
tarnwick::transponder::object& model_transponder(std::uint8_t id) {
    return *tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>::get(id);
}

// "Network " and the id in decimal.
struct network_text {
    explicit network_text(std::uint8_t id) noexcept {
        // The longest text, "Network 255", takes 11 of the 32 characters.
        io::text::write_range out(text, std::size(text));
        out.write("Network ");
        out.write(std::uint32_t{id});
    }
    WCHAR text[32];
};

} // namespace

network_units* current_network_units() noexcept {
    return installed_units.load();
}

void set_network_units(network_units* installed) noexcept {
    installed_units.store(installed);
}

void CTransponder::FinalRelease() {
    m_moniker.reset();
}

ULONG CTransponder::InternalRelease() {
    tarnwick::model_guard lock;
    const ULONG count = CComObjectRootGlobalCS::InternalRelease();
    // After unbind the id is 255 and the slot has already been emptied, so it isn't detached
    // twice. The members can still be read at a count of zero, as the object is deleted only after
    // this returns.
    if (count == 0 && m_id != unbound_transponder)
        transponder_components::detach(m_id, GetUnknown());
    return count;
}

void CTransponder::bind(std::uint8_t id) {
    tarnwick::model_guard lock;
    // The sink is added before the id is stored: when the lookup throws, m_id keeps its old value.
    // Id 0 stands for no model transponder and is stored without a lookup.
    if (id != 0)
        model_transponder(id).sinks().add(this);
    m_id = id;
}

void CTransponder::unbind() noexcept {
    tarnwick::model_guard lock;
    // Swapping the id out first makes a second unbind return at once, and tells InternalRelease
    // that there is no slot left to empty.
    const std::uint8_t id = std::exchange(m_id, unbound_transponder);
    if (id == unbound_transponder)
        return;
    transponder_components::detach(id, GetUnknown());
    if (id == 0)
        return;
    // Uses find, which gives null for a missing transponder, instead of get, which throws: this
    // method is noexcept, and the transponder may already be gone from the model.
    auto* transponder =
        tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>::find(id);
    // Comes last because it gives up the registration that keeps the component alive; no member is
    // used after it.
    if (transponder)
        transponder->sinks().remove(this);
}

HRESULT CTransponder::ReadData(TRANSPONDERDATA* pData) {
    return pData ? S_OK : E_POINTER;
}

HRESULT CTransponder::WriteData(TRANSPONDERDATA* pData) {
    return pData ? S_OK : E_POINTER;
}

HRESULT CTransponder::ReadStatus(TRANSPONDERSTATUS* pData) {
    if (!pData)
        return E_POINTER;
    HRESULT hr = ReadData(&pData->Data);
    if (FAILED(hr))
        return hr;
    pData->Identifier = m_id;
    pData->XolmCount = 0;
    return S_OK;
}

HRESULT CTransponder::EnumXolmes(IEnumUnknown**) {
    return E_NOTIMPL;
}

HRESULT CTransponder::ForceRegistration() {
    return com::guarded([&] {
        {
            // The guard ends with this scope, so the record is written and posted without the
            // model lock. An unknown id throws here, before there is a record. With no manager
            // nothing is started, but the record is still posted.
            tarnwick::model_guard lock;
            tarnwick::manager* manager = tarnwick::current_manager();
            for (tarnwick::node::member* node : model_transponder(m_id).nodes()) {
                if (manager)
                    manager->start_registration(node->key());
            }
        }
        activity_record record({force_registration_event, true}, GetUnknown(), manager_source_text);
        record.write_u8(m_id);
        record.post();
    });
}

HRESULT CTransponder::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<krx::com::com_ptr<IUnknown>> items;
        {
            tarnwick::model_guard model;
            for (tarnwick::node::member* node : model_transponder(m_id).nodes()) {
                krx::com::com_ptr<IUnknown> component;
                // A node whose component can't be had is left out and doesn't fail the list,
                // whereas ContainedCount counts each node of the model. With 5 nodes, one of them
                // like this, the list has 4 nodes and the count is 5.
                try {
                    node_components::query(node->key(), IID_IUnknown, component.put_void());
                } catch (const error&) {
                    continue;
                }
                items.push_back(std::move(component));
            }
        }
        if (network_units* units = current_network_units())
            units->append(m_id, items);
        // The raw pointers borrow the references held in items, which therefore has to live until
        // the enumerator has been made.
        std::vector<IUnknown*> pointers;
        pointers.reserve(items.size());
        for (const auto& item : items)
            pointers.push_back(item.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
    });
}

HRESULT CTransponder::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    return com::guarded([&] {
        std::size_t count;
        {
            tarnwick::model_guard lock;
            count = model_transponder(m_id).nodes().size();
        }
        if (network_units* units = current_network_units())
            count += units->count(m_id);
        *pCount = static_cast<LONG>(count);
    });
}

// Membership follows the model, so no object can be inserted from outside: S_FALSE says so here,
// and Insert refuses with E_UNEXPECTED.
HRESULT CTransponder::CanInsert(IUnknown* punk) {
    return punk ? S_FALSE : E_POINTER;
}

HRESULT CTransponder::Insert(IUnknown* punk) {
    return punk ? E_UNEXPECTED : E_POINTER;
}

HRESULT CTransponder::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        // Made on the first call and then shared by later ones. It keeps the id of that moment, so
        // bind has to come before the first call.
        if (!m_moniker) {
            krx::com::com_ptr<ICreatePelMoniker> factory;
            com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_INPROC_SERVER, nullptr,
                                        IID_ICreatePelMoniker, factory.put_void()));
            com::check(factory->CreateTransponderMoniker(m_id, m_moniker.put()));
        }
        *ppmk = krx::com::com_ptr<IMoniker>(m_moniker).detach();
    });
}

HRESULT CTransponder::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_Network;
    return S_OK;
}

void CTransponder::log_membership(const GUID& kind, tarnwick::node_key key) {
    const network_text source(m_id);
    activity_record record({kind, false}, GetUnknown(), source.text);
    record.write_node_key(key);
    record.post();
}

void CTransponder::node_added(tarnwick::node_key key) {
    // Logged first, so the record exists even when the node's component can't be had and no
    // Inserted event follows.
    log_membership(node_joined_event, key);
    krx::com::com_ptr<IUnknown> node;
    try {
        node_components::query(key, IID_IUnknown, node.put_void());
    } catch (const error&) {
        return;
    }
    fire_Inserted(node.get());
}

void network_unit_removed(std::uint32_t network_id, IUnknown* unit) noexcept {
    // Besides leaving out 0 and the unbound id, the range test keeps the cast below exact: without
    // it, 257 would be cut to 1 and reach the wrong network.
    if (network_id == 0 || network_id >= unbound_transponder || !unit)
        return;
    CTransponder* network = nullptr;
    try {
        transponder_components::get(static_cast<std::uint8_t>(network_id), &network);
    } catch (const error&) {
        return; // no such network, or none shown
    }
    network->fire_Removed(unit);
    // Gives back the reference obtained from get above, which kept the network alive while its
    // sinks ran.
    network->GetUnknown()->Release();
}

// The counterpart of node_added. The component is looked up by key, so Removed fires only if it
// can still be reached at this moment; the record is written either way.
void CTransponder::node_removed(tarnwick::node_key key) {
    log_membership(node_left_event, key);
    krx::com::com_ptr<IUnknown> node;
    try {
        node_components::query(key, IID_IUnknown, node.put_void());
    } catch (const error&) {
        return;
    }
    fire_Removed(node.get());
}

} // namespace pel
