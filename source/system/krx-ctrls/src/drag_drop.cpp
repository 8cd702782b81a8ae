/*
 * Carries an object through a drag and drop. A drag offers two formats: a token that finds the
 * very same data object again inside this process, and a moniker display name to bind when the
 * token does not help. The constructor of drag registers the data object under its token in a
 * process-wide table, and the destructor takes it out. On the receiving end dropped_object turns
 * the formats back into a data object, and drop_on offers its content to a container. The table's
 * map is touched only under its lock.
 */
#include <krx-ctrls/drag_drop.h>

#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/library.h>
#include <win/moniker.h>
#include <win/objbase.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unistd.h>

namespace krx_ctrls {

namespace {

// Wraps the dragged object; the counted member keeps it alive as long as somebody holds the
// wrapper, even after the drag has left the table.
class data_object : public CComObjectRootEx<CComSingleThreadModel>, public IDropObject {
public:
    BEGIN_COM_MAP(data_object)
    COM_INTERFACE_ENTRY(IDropObject)
    END_COM_MAP()

    HRESULT QueryObject(IUnknown** object) override {
        if (!object)
            return E_POINTER;
        *object = m_object.get();
        // The caller gets a reference of its own to release. A wrapper without an object answers
        // null and still S_OK.
        if (*object)
            (*object)->AddRef();
        return S_OK;
    }

    krx::com::com_ptr<IUnknown> m_object;
};

// The data objects of the drags under way in this process, by token.
struct drag_table {
    std::mutex lock;
    std::map<std::string, krx::com::com_ptr<IDropObject>> drags;
    // Atomic because the drag constructor draws its number before it takes the lock. The first
    // number drawn is 1, so process 4211 starts with the token "4211:1".
    std::atomic<unsigned long long> next{0};
};

drag_table& table() {
    static drag_table instance;
    return instance;
}

// "pid:number": a token of another process never matches one of ours.
std::string token_prefix() {
    return std::to_string(::getpid()) + ":";
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Low byte first and no terminator: u"A" (0x0041) becomes the bytes 41 00. text_of below relies on
// this order.
std::vector<std::uint8_t> bytes_of(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// Takes whole pairs only: of five bytes the first four give two characters and the last is
// dropped.
std::u16string text_of(const std::vector<std::uint8_t>& bytes) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

// A step that fails gives an empty name instead of an error; the drag then offers its token alone.
std::u16string display_name_of(IUnknown* object) {
    krx::com::com_ptr<IMonikerSource> source;
    if (FAILED(object->QueryInterface(IID_IMonikerSource, source.put_void())) || !source)
        return {};
    krx::com::com_ptr<IMoniker> moniker;
    if (FAILED(source->GetMoniker(moniker.put())) || !moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, context.put())))
        return {};
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name)
        return {};
    std::u16string text = name;
    // GetDisplayName hands over task memory, which is the caller's to free once the text is
    // copied.
    CoTaskMemFree(name);
    return text;
}

// The drag of a token of this process that another copy of this code registered: the loaded module's,
// through its export (none when the module is not loaded, which then started no drag).
krx::com::com_ptr<IDropObject> module_drag(const std::string& token) {
    HMODULE module = GetModuleHandleW(views_module);
    if (!module)
        return {};
    auto query = reinterpret_cast<query_drag_function>(GetProcAddress(module, query_drag_entry));
    krx::com::com_ptr<IDropObject> data;
    if (!query || query(token.c_str(), data.put()) != S_OK)
        return {};
    return data;
}

} // namespace

HRESULT create_drop_object(IUnknown* object, IDropObject** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!object)
        return E_POINTER;
    CComObject<data_object>* made = nullptr;
    if (HRESULT hr = CComObject<data_object>::CreateInstance(&made); FAILED(hr))
        return hr;
    made->m_object = krx::com::com_ptr<IUnknown>(object);
    *result = made;
    // CreateInstance leaves the reference count at zero; this is the reference the caller owns.
    made->AddRef();
    return S_OK;
}

// If the data object cannot be made, as for a null object, the token stays empty, no format is
// offered and the destructor has nothing to erase.
drag::drag(IUnknown* object) {
    krx::com::com_ptr<IDropObject> data;
    if (FAILED(create_drop_object(object, data.put())))
        return;
    drag_table& drags = table();
    m_token = token_prefix() + std::to_string(++drags.next);
    {
        std::lock_guard guard(drags.lock);
        drags.drags[m_token] = data;
    }
    m_formats[drag_object_type] = bytes_of(m_token);
    if (std::u16string name = display_name_of(object); !name.empty())
        m_formats[drag_moniker_type] = bytes_of(name);
}

drag::~drag() {
    if (m_token.empty())
        return;
    drag_table& drags = table();
    std::lock_guard guard(drags.lock);
    drags.drags.erase(m_token);
}

// One bind context, made with root, serves both the parsing and the binding. The result is null on
// every failure before the binding.
HRESULT bind_display_name(IUnknown* root, const std::u16string& name, IUnknown** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!root)
        return E_POINTER;
    krx::com::com_ptr<IBindCtx> context;
    if (HRESULT hr = CreateKrxBindCtx(root, context.put()); FAILED(hr))
        return hr;
    ULONG eaten = 0;
    krx::com::com_ptr<IMoniker> moniker;
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        return hr;
    return moniker->BindToObject(context.get(), nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
}

// The counted pointer is copied under the lock, so the data object outlives a drag that ends right
// afterwards.
krx::com::com_ptr<IDropObject> drag_under_way(const std::string& token) {
    drag_table& drags = table();
    std::lock_guard guard(drags.lock);
    if (auto found = drags.drags.find(token); found != drags.drags.end())
        return found->second;
    return {};
}

krx::com::com_ptr<IDropObject> dropped_object(const drag_formats& formats, IUnknown* root,
                                              const name_binder& bind) {
    if (auto token = formats.find(drag_object_type); token != formats.end()) {
        const std::string text(token->second.begin(), token->second.end());
        // A token with a null inside is refused because module_drag passes it on as a C string,
        // where whatever follows the null would be cut off and a different token looked up.
        if (text.starts_with(token_prefix()) && text.find('\0') == std::string::npos) {
            if (auto data = drag_under_way(text))
                return data;
            if (auto data = module_drag(text))
                return data;
        }
    }
    // Also the way for a token of another process or of a drag that has ended: the object bound by
    // name gets a new wrapper.
    if (auto name = formats.find(drag_moniker_type); name != formats.end()) {
        krx::com::com_ptr<IUnknown> object;
        if (SUCCEEDED(bind(root, text_of(name->second), object.put())) && object) {
            krx::com::com_ptr<IDropObject> data;
            if (SUCCEEDED(create_drop_object(object.get(), data.put())))
                return data;
        }
    }
    return {};
}

// With insert false the container is only asked and nothing changes; with insert true the link
// effect means that Insert succeeded.
DWORD drop_on(IUnknown* container, IDropObject* dragged, bool insert) {
    if (!container || !dragged)
        return drop_effect_none;
    krx::com::com_ptr<IContainer> target;
    if (FAILED(container->QueryInterface(IID_IContainer, target.put_void())) || !target)
        return drop_effect_none;
    krx::com::com_ptr<IUnknown> object;
    if (FAILED(dragged->QueryObject(object.put())) || !object)
        return drop_effect_none;
    // S_FALSE is a success code too, so the answer is compared with S_OK instead of being tested
    // with FAILED.
    if (target->CanInsert(object.get()) != S_OK)
        return drop_effect_none;
    if (insert && FAILED(target->Insert(object.get())))
        return drop_effect_none;
    return drop_effect_link;
}

} // namespace krx_ctrls
