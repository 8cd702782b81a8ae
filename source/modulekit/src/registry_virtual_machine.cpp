#include <modulekit/registry_virtual_machine.h>

#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>

#include <new>
#include <stdexcept>

namespace ATL {

namespace {

// Programs are compiled into the module and trusted, but a damaged one must fail clearly, never read past
// its tables or recurse without end.
constexpr HRESULT malformed_program = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
constexpr int deepest_block = 64;
constexpr std::size_t longest_replacement_name = 31;
constexpr std::size_t longest_key_name = 256;
constexpr REGSAM key_access = KEY_READ | KEY_WRITE;

bool is_missing(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

class section_lock {
public:
    explicit section_lock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~section_lock() { LeaveCriticalSection(&m_section); }
    section_lock(const section_lock&) = delete;
    section_lock& operator=(const section_lock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

class open_key {
public:
    open_key() = default;
    ~open_key() { close(); }
    open_key(const open_key&) = delete;
    open_key& operator=(const open_key&) = delete;

    HKEY get() const { return m_key; }
    void reset(HKEY key) {
        close();
        m_key = key;
    }
    void close() {
        if (m_key) {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY m_key = nullptr;
};

// Deletes the key and everything below it, depth first. A key that is not there counts as deleted. The
// names are read before any is deleted, so that the walk ends whatever the deletions do.
LSTATUS delete_tree(HKEY parent, LPCWSTR name) {
    open_key key;
    {
        HKEY opened = nullptr;
        LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_READ, &opened);
        if (status != ERROR_SUCCESS)
            return is_missing(status) ? ERROR_SUCCESS : status;
        key.reset(opened);
    }
    std::vector<std::u16string> sub_keys;
    LSTATUS status = ERROR_SUCCESS;
    for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
        WCHAR sub_key[longest_key_name + 1];
        DWORD chars = longest_key_name + 1;
        status = RegEnumKeyExW(key.get(), index, sub_key, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS)
            sub_keys.emplace_back(sub_key, chars);
    }
    if (status != ERROR_NO_MORE_ITEMS)
        return status;
    for (const std::u16string& sub_key : sub_keys) {
        if ((status = delete_tree(key.get(), sub_key.c_str())) != ERROR_SUCCESS)
            return status;
    }
    key.close();
    status = RegDeleteKeyW(parent, name);
    return is_missing(status) ? ERROR_SUCCESS : status;
}

HKEY predefined_key(DWORD root) {
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u + root));
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The byte count of a value of `chars` characters, refused when a registry value cannot be that large.
bool text_bytes(std::size_t chars, DWORD& bytes) {
    if (chars > 0x7FFFFFFF / sizeof(char16_t))
        return false;
    bytes = static_cast<DWORD>(chars * sizeof(char16_t));
    return true;
}

} // namespace

// One run of one program. Each block level has its own current key, keep mark and, in unregister mode, the
// name of the key it removes after its next block.
class CRegistryVirtualMachine::program_run {
public:
    program_run(const CRegistryVirtualMachine& engine, const registry_program& program, bool do_register)
        : m_engine(engine), m_program(program), m_register(do_register) {}

    HRESULT run() {
        if (m_program.code.empty())
            return malformed_program;
        const DWORD first = m_program.code[0];
        if (opcode_of(first) != static_cast<DWORD>(registry_opcode::root))
            return E_FAIL;
        if (operand_a(first) > 3)
            return malformed_program;
        m_next = 1;
        return run_block(predefined_key(operand_a(first)), 1);
    }

private:
    struct level {
        explicit level(HKEY parent_key) : parent(parent_key) {}

        HKEY parent;
        open_key current;
        bool keep = false;
        std::optional<DWORD> remembered;
    };

    static DWORD opcode_of(DWORD word) { return word >> 28; }
    static DWORD operand_a(DWORD word) { return (word >> 14) & registry_operand_max; }
    static DWORD operand_b(DWORD word) { return word & registry_operand_max; }

    HRESULT run_block(HKEY parent, int depth) {
        if (depth > deepest_block)
            return malformed_program;
        level here(parent);
        for (;;) {
            if (m_next >= m_program.code.size())
                return malformed_program;
            const DWORD word = m_program.code[m_next++];
            const DWORD a = operand_a(word);
            HRESULT hr = S_OK;
            switch (static_cast<registry_opcode>(opcode_of(word))) {
            case registry_opcode::end:
            case registry_opcode::end_block:
                return S_OK;
            case registry_opcode::keep:
                here.keep = true;
                if (m_register)
                    hr = open_or_create(here, a);
                break;
            case registry_opcode::replace:
                if (m_register) {
                    hr = remove_key(here.parent, a);
                    if (SUCCEEDED(hr))
                        hr = open_or_create(here, a);
                } else {
                    hr = open_existing(here, a);
                }
                break;
            case registry_opcode::key:
                hr = m_register ? open_or_create(here, a) : open_existing(here, a);
                break;
            case registry_opcode::begin_block:
                hr = run_block(here.current.get(), depth + 1);
                if (SUCCEEDED(hr) && !m_register && !here.keep && here.remembered) {
                    here.current.close();
                    hr = remove_key(here.parent, *here.remembered);
                }
                here.keep = false;
                break;
            case registry_opcode::root:
                if (a > 3)
                    return malformed_program;
                return run_block(predefined_key(a), depth + 1);
            case registry_opcode::text_value:
            case registry_opcode::multi_text_value:
            case registry_opcode::number_value:
            case registry_opcode::binary_value:
                if (m_register)
                    hr = set_value(here, word);
                break;
            default:
                return malformed_program;
            }
            if (FAILED(hr))
                return hr;
        }
    }

    HRESULT string_at(DWORD index, std::optional<std::u16string>& text) const {
        if (index >= m_program.strings.size())
            return malformed_program;
        return m_engine.expand(m_program.strings[index], text);
    }

    // A key needs a name: an empty one would stand for the parent itself, which unregistering would delete.
    HRESULT key_name(DWORD index, std::u16string& name) const {
        std::optional<std::u16string> text;
        if (HRESULT hr = string_at(index, text); FAILED(hr))
            return hr;
        if (!text || text->empty())
            return malformed_program;
        name = std::move(*text);
        return S_OK;
    }

    HRESULT open_or_create(level& here, DWORD name_index) {
        std::u16string name;
        if (HRESULT hr = key_name(name_index, name); FAILED(hr))
            return hr;
        here.current.close();
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(here.parent, name.c_str(), 0, key_access, &key);
        if (status != ERROR_SUCCESS) {
            key = nullptr;
            status = RegCreateKeyExW(here.parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     key_access, nullptr, &key, nullptr);
        }
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
        here.current.reset(key);
        return S_OK;
    }

    // Unregister mode: the key is only opened; a missing key (or parent) leaves the level without one.
    HRESULT open_existing(level& here, DWORD name_index) {
        std::u16string name;
        if (HRESULT hr = key_name(name_index, name); FAILED(hr))
            return hr;
        here.current.close();
        here.remembered = name_index;
        if (!here.parent)
            return S_OK;
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(here.parent, name.c_str(), 0, key_access, &key);
        if (status == ERROR_SUCCESS)
            here.current.reset(key);
        else if (!is_missing(status))
            return HRESULT_FROM_WIN32(status);
        return S_OK;
    }

    HRESULT remove_key(HKEY parent, DWORD name_index) {
        std::u16string name;
        if (HRESULT hr = key_name(name_index, name); FAILED(hr))
            return hr;
        if (!parent)
            return S_OK;
        return HRESULT_FROM_WIN32(delete_tree(parent, name.c_str()));
    }

    HRESULT set_value(level& here, DWORD word) {
        const DWORD a = operand_a(word);
        const DWORD b = operand_b(word);
        // A named value belongs to the key of the enclosing block, the default value to the current key.
        HKEY target = here.parent;
        if (a == 0 && here.current.get())
            target = here.current.get();
        std::optional<std::u16string> name;
        if (a != 0) {
            if (HRESULT hr = string_at(a, name); FAILED(hr))
                return hr;
        }

        DWORD type = REG_NONE;
        std::u16string text;
        std::vector<BYTE> bytes;
        const BYTE* data = nullptr;
        DWORD size = 0;
        HRESULT hr = S_OK;
        switch (static_cast<registry_opcode>(opcode_of(word))) {
        case registry_opcode::text_value:
            type = REG_SZ;
            hr = text_data(b, false, text, data, size);
            break;
        case registry_opcode::multi_text_value:
            type = REG_MULTI_SZ;
            hr = text_data(b, true, text, data, size);
            break;
        case registry_opcode::number_value:
            type = REG_DWORD;
            hr = number_data(b, bytes);
            data = bytes.data();
            size = static_cast<DWORD>(bytes.size());
            break;
        default:
            type = REG_BINARY;
            hr = binary_data(b, bytes, data, size);
            break;
        }
        if (FAILED(hr))
            return hr;
        return HRESULT_FROM_WIN32(
            RegSetValueExW(target, name ? name->c_str() : nullptr, 0, type, data, size));
    }

    // A text value with its terminator. A multi-text value turns each "\0" into a zero character and
    // ends with one more; its size counts the strings up to and including the first empty one.
    HRESULT text_data(DWORD index, bool multi, std::u16string& text, const BYTE*& data, DWORD& size) const {
        std::optional<std::u16string> expanded;
        if (HRESULT hr = string_at(index, expanded); FAILED(hr))
            return hr;
        if (!expanded)
            return S_OK;
        std::size_t chars = 0;
        if (!multi) {
            text = std::move(*expanded);
            chars = text.size() + 1;
        } else {
            for (std::size_t i = 0; i < expanded->size(); ++i) {
                if ((*expanded)[i] == u'\\' && i + 1 < expanded->size() && (*expanded)[i + 1] == u'0') {
                    text.push_back(u'\0');
                    ++i;
                } else {
                    text.push_back((*expanded)[i]);
                }
            }
            text.push_back(u'\0');
            // With the string's own terminator, the text now ends in two zero characters, so the walk
            // below stops inside it.
            std::size_t start = 0;
            while (text[start] != u'\0')
                start = text.find(u'\0', start) + 1;
            chars = start + 1;
        }
        if (!text_bytes(chars, size))
            return malformed_program;
        data = reinterpret_cast<const BYTE*>(text.c_str());
        return S_OK;
    }

    HRESULT number_data(DWORD index, std::vector<BYTE>& bytes) const {
        if (index >= m_program.numbers.size())
            return malformed_program;
        const registry_number& row = m_program.numbers[index];
        DWORD number = row.value;
        if (row.kind == registry_from_string) {
            std::optional<std::u16string> text;
            if (HRESULT hr = string_at(row.value, text); FAILED(hr))
                return hr;
            ULONG parsed = 0;
            if (HRESULT hr = VarUI4FromStr(text ? text->c_str() : nullptr, 0, 0, &parsed); FAILED(hr))
                return hr;
            number = parsed;
        }
        bytes.resize(sizeof(DWORD));
        for (std::size_t i = 0; i < sizeof(DWORD); ++i)
            bytes[i] = static_cast<BYTE>(number >> (8 * i));
        return S_OK;
    }

    HRESULT binary_data(DWORD index, std::vector<BYTE>& bytes, const BYTE*& data, DWORD& size) const {
        if (index >= m_program.binaries.size())
            return malformed_program;
        const registry_binary& row = m_program.binaries[index];
        if (row.kind != registry_from_string) {
            if (!row.data && row.size != 0)
                return malformed_program;
            data = row.data;
            size = row.size;
            return S_OK;
        }
        std::optional<std::u16string> text;
        if (HRESULT hr = string_at(row.size, text); FAILED(hr))
            return hr;
        if (text) {
            if (text->size() % 2 != 0 || text->size() / 2 > 0xFFFFFFFF)
                return malformed_program;
            bytes.reserve(text->size() / 2);
            for (std::size_t i = 0; i < text->size(); i += 2) {
                const int high = hex_digit((*text)[i]);
                const int low = hex_digit((*text)[i + 1]);
                if (high < 0 || low < 0)
                    return malformed_program;
                bytes.push_back(static_cast<BYTE>(high << 4 | low));
            }
        }
        data = bytes.data();
        size = static_cast<DWORD>(bytes.size());
        return S_OK;
    }

    const CRegistryVirtualMachine& m_engine;
    const registry_program& m_program;
    const bool m_register;
    std::size_t m_next = 0;
};

CRegistryVirtualMachine::CRegistryVirtualMachine() {
    InitializeCriticalSection(&m_lock);
}

CRegistryVirtualMachine::~CRegistryVirtualMachine() {
    ClearReplacements();
    DeleteCriticalSection(&m_lock);
}

HRESULT CRegistryVirtualMachine::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRegistrarBase)) {
        *object = static_cast<IRegistrarBase*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CRegistryVirtualMachine::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
    if (!key || !item)
        return E_INVALIDARG;
    try {
        std::pair<std::u16string, std::u16string> pair(key, item);
        section_lock lock(m_lock);
        m_replacements.push_back(std::move(pair));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CRegistryVirtualMachine::ClearReplacements() {
    std::vector<std::pair<std::u16string, std::u16string>> gone;
    section_lock lock(m_lock);
    gone.swap(m_replacements);
    return S_OK;
}

HRESULT CRegistryVirtualMachine::expand(const registry_string& row,
                                        std::optional<std::u16string>& text) const {
    text.reset();
    if (!row.text)
        return S_OK;
    if (!row.expand) {
        text.emplace(row.text);
        return S_OK;
    }
    std::u16string result;
    for (const WCHAR* next = row.text; *next;) {
        if (*next != u'%') {
            result.push_back(*next++);
            continue;
        }
        const WCHAR* name = ++next;
        while (*next && *next != u'%' && static_cast<std::size_t>(next - name) <= longest_replacement_name)
            ++next;
        if (*next != u'%' || static_cast<std::size_t>(next - name) > longest_replacement_name)
            return E_FAIL;
        const std::u16string_view wanted(name, static_cast<std::size_t>(next - name));
        ++next;
        if (wanted.empty()) {
            result.push_back(u'%');
            continue;
        }
        section_lock lock(m_lock);
        const std::u16string* value = nullptr;
        for (const auto& [key, item] : m_replacements) {
            if (krx::platform::compare_no_case(key, wanted) == 0) {
                value = &item;
                break;
            }
        }
        if (!value)
            return E_FAIL;
        result += *value;
    }
    text = std::move(result);
    return S_OK;
}

HRESULT CRegistryVirtualMachine::run(const registry_program& program, BOOL do_register) {
    if (!program.code.data() || !program.strings.data())
        return E_INVALIDARG;
    try {
        return program_run(*this, program, do_register != FALSE).run();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace ATL
