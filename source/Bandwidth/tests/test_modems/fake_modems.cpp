#include "fake_modems.h"

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/stand_in_module.h>
#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <win/atlenum.h>

#include <map>
#include <utility>

namespace bandwidth::testing {

// {6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E02}
const CLSID CLSID_FakeModemMoniker = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x02}};

namespace {

std::mutex table_lock;
std::map<std::pair<fake_kind, unsigned>, com_ptr<IUnknown>>& table() {
    static std::map<std::pair<fake_kind, unsigned>, com_ptr<IUnknown>> objects;
    return objects;
}

template <class T>
com_ptr<T> make_entered(fake_kind kind, unsigned number) {
    CComObject<T>* made = nullptr;
    if (FAILED(CComObject<T>::CreateInstance(&made)))
        return {};
    com_ptr<T> held(made);
    held->m_number = number;
    std::lock_guard guard(table_lock);
    table()[{kind, number}] = com_ptr<IUnknown>(held->GetUnknown());
    return held;
}

const char* prefix_of(fake_kind kind) {
    switch (kind) {
    case fake_kind::modulator:
        return "mod,";
    case fake_kind::demodulator:
        return "demod,";
    case fake_kind::allocator:
        break;
    }
    return "alloc,";
}

class CFakeModemMoniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<CFakeModemMoniker, IMoniker>> {
public:
    class CFactory : public naming::CMonikerFactory<CFakeModemMoniker> {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CFakeModemMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_FakeModemMoniker; }
    static constexpr ULONG size_max = 8;
    void load(com::stream_reader& in) {
        const unsigned kind = in.read_u32();
        if (kind > static_cast<unsigned>(fake_kind::allocator))
            throw com::error(E_FAIL, nullptr);
        m_kind = static_cast<fake_kind>(kind);
        m_number = in.read_u32();
    }
    void save(com::stream_writer& out) const {
        out.write_u32(static_cast<unsigned>(m_kind));
        out.write_u32(m_number);
    }
    void parse(io::text::input& in) {
        io::text::require(in, "bwtest:");
        if (in.match("mod,"))
            m_kind = fake_kind::modulator;
        else if (in.match("demod,"))
            m_kind = fake_kind::demodulator;
        else {
            io::text::require(in, "alloc,");
            m_kind = fake_kind::allocator;
        }
        m_number = io::text::read<integer<unsigned>>(in).value;
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        com_ptr<IUnknown> object = find_fake(m_kind, m_number);
        if (!object)
            return MK_E_NOOBJECT;
        return object->QueryInterface(iid, result);
    }
    HRESULT IsEqual(IMoniker* other) override {
        if (other == this)
            return S_OK;
        CComObject<CFakeModemMoniker>* same = nullptr;
        com_ptr<IPersist> persist;
        CLSID clsid{};
        if (!other || FAILED(other->QueryInterface(IID_IPersist, persist.put_void())) ||
            FAILED(persist->GetClassID(&clsid)) || clsid != CLSID_FakeModemMoniker)
            return S_FALSE;
        same = static_cast<CComObject<CFakeModemMoniker>*>(other);
        return same->m_kind == m_kind && same->m_number == m_number ? S_OK : S_FALSE;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        return naming::make_display_name(name, 40, [&](io::text::output_stream<WCHAR>& out) {
            out << "bwtest:" << prefix_of(m_kind) << integer<unsigned>(m_number) << WCHAR(0);
            return S_OK;
        });
    }

    fake_kind m_kind = fake_kind::modulator;
    unsigned m_number = 0;
};

} // namespace

com_ptr<IMoniker> fake_moniker(fake_kind kind, unsigned number) {
    CComObject<CFakeModemMoniker>* made = nullptr;
    if (FAILED(CComObject<CFakeModemMoniker>::CreateInstance(&made)))
        return {};
    made->m_kind = kind;
    made->m_number = number;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(made));
}

krx::com::class_entry fake_moniker_class_entry(HRESULT (*update_registry)(BOOL)) {
    return {&CLSID_FakeModemMoniker, &krx::com::class_object_of<CFakeModemMoniker>, update_registry};
}

HRESULT update_fake_moniker_registry(BOOL do_register, const CLSID& module_class, HMODULE module) {
    return krx::modulekit::update_stand_in_class(
        module, module_class, u"Test modem moniker",
        {.clsid = u"{6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E02}", .progid = u"bwtest"}, do_register);
}

template <class Modem, const IID* Events>
HRESULT fake_modem_base<Modem, Events>::GetMoniker(IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    com_ptr<IMoniker> made = fake_moniker(kind(), m_number);
    if (!made)
        return E_OUTOFMEMORY;
    *moniker = made.detach();
    return S_OK;
}

template class fake_modem_base<fake_modulator, &IID_IKwsModulatorEvents>;
template class fake_modem_base<fake_demodulator, &IID_IKwsDemodulatorEvents>;

HRESULT fake_modulator::GetKwsModState(KWS_MOD_STATE* state) {
    if (!state)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_failing)
        return RPC_E_DISCONNECTED;
    *state = m_state;
    return S_OK;
}

HRESULT fake_modulator::CalcPowerAdjustment(KWS_POWER_STATE* old_state, KWS_POWER_STATE* new_state,
                                            SHORT* adjustment) {
    if (!old_state || !new_state || !adjustment)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *adjustment = m_adjustment;
    return S_OK;
}

void fake_modulator::set_state(const KWS_MOD_STATE& state) {
    KWS_MOD_STATE copy = state;
    copy.Extra = {};
    {
        std::lock_guard guard(m_lock);
        m_state = copy;
    }
    fire<IKwsModulatorEvents>([&](IKwsModulatorEvents* sink) {
        KWS_MOD_STATE sent = copy;
        return sink->OnKwsModStateChanged(&sent);
    });
}

KWS_MOD_STATE fake_modulator::state() {
    std::lock_guard guard(m_lock);
    return m_state;
}

void fake_modulator::set_adjustment(SHORT adjustment) {
    std::lock_guard guard(m_lock);
    m_adjustment = adjustment;
}

void fake_modulator::destroy() {
    fire<IKwsModulatorEvents>([](IKwsModulatorEvents* sink) { return sink->OnKwsModDestroyed(); });
}

HRESULT fake_demodulator::GetKwsDemodState(KWS_DEMOD_STATE* state) {
    if (!state)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_failing)
        return RPC_E_DISCONNECTED;
    *state = m_state;
    return S_OK;
}

void fake_demodulator::set_state(const KWS_DEMOD_STATE& state) {
    KWS_DEMOD_STATE copy = state;
    copy.Extra = {};
    {
        std::lock_guard guard(m_lock);
        m_state = copy;
    }
    fire<IKwsDemodulatorEvents>([&](IKwsDemodulatorEvents* sink) {
        KWS_DEMOD_STATE sent = copy;
        return sink->OnKwsDemodStateChanged(&sent);
    });
}

KWS_DEMOD_STATE fake_demodulator::state() {
    std::lock_guard guard(m_lock);
    return m_state;
}

void fake_demodulator::destroy() {
    fire<IKwsDemodulatorEvents>([](IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodDestroyed(); });
}

HRESULT fake_allocator::Free(IKrxAllocated* allocated) {
    if (!allocated)
        return E_POINTER;
    {
        std::lock_guard guard(m_lock);
        if (m_refusing)
            return E_ACCESSDENIED;
    }
    com_ptr<IKwsSlot> slot;
    if (SUCCEEDED(allocated->QueryInterface(IID_IKwsSlot, slot.put_void()))) {
        if (HRESULT hr = slot->Free(this); FAILED(hr))
            return hr;
    }
    com_ptr<IUnknown> identity;
    allocated->QueryInterface(IID_IUnknown, identity.put_void());
    std::lock_guard guard(m_lock);
    std::erase_if(m_held, [&](const com_ptr<IUnknown>& held) { return held.get() == identity.get(); });
    return S_OK;
}

HRESULT fake_allocator::EnumAllocations(IEnumUnknown** items) {
    if (!items)
        return E_POINTER;
    std::vector<IUnknown*> raw;
    std::lock_guard guard(m_lock);
    for (const auto& held : m_held)
        raw.push_back(held.get());
    return krx::com::create_enumerator<IEnumUnknown>(raw, items);
}

HRESULT fake_allocator::GetMoniker(IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    com_ptr<IMoniker> made = fake_moniker(fake_kind::allocator, m_number);
    if (!made)
        return E_OUTOFMEMORY;
    *moniker = made.detach();
    return S_OK;
}

void fake_allocator::hold(IUnknown* object) {
    com_ptr<IUnknown> identity;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        return;
    std::lock_guard guard(m_lock);
    m_held.push_back(identity);
}

void fake_allocator::set_refusing(bool refusing) {
    std::lock_guard guard(m_lock);
    m_refusing = refusing;
}

std::size_t fake_allocator::held() {
    std::lock_guard guard(m_lock);
    return m_held.size();
}

com_ptr<fake_modulator> make_fake_modulator(unsigned number) {
    return make_entered<fake_modulator>(fake_kind::modulator, number);
}

com_ptr<fake_demodulator> make_fake_demodulator(unsigned number) {
    return make_entered<fake_demodulator>(fake_kind::demodulator, number);
}

com_ptr<fake_allocator> make_fake_allocator(unsigned number) {
    return make_entered<fake_allocator>(fake_kind::allocator, number);
}

com_ptr<IUnknown> find_fake(fake_kind kind, unsigned number) {
    std::lock_guard guard(table_lock);
    auto found = table().find({kind, number});
    return found == table().end() ? com_ptr<IUnknown>() : found->second;
}

void forget_fake(fake_kind kind, unsigned number) {
    com_ptr<IUnknown> gone;
    std::lock_guard guard(table_lock);
    auto found = table().find({kind, number});
    if (found != table().end()) {
        gone = std::move(found->second);
        table().erase(found);
    }
}

void forget_all_fakes() {
    std::map<std::pair<fake_kind, unsigned>, com_ptr<IUnknown>> gone;
    std::lock_guard guard(table_lock);
    gone.swap(table());
}

} // namespace bandwidth::testing
