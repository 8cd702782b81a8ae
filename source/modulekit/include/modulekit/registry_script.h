// A registration program written as calls instead of tables of instruction words:
//
//   krx::modulekit::registry_script s;
//   s.root(krx::modulekit::registry_script::classes_root);
//   s.kept_key(u"CLSID");                        // CLSID (never removed)
//   s.begin();                                   // {
//   s.replaced_key(u"{...}");                    //   {class} = %FriendlyName%
//   s.default_value(u"%FriendlyName%", true);
//   s.begin();                                   //   {
//   s.key(u"InprocServer32");                    //     InprocServer32 = %MODULE%
//   s.default_value(u"%MODULE%", true);
//   ...
//   return ATL::update_class_registry(module, u"CSampleService", s.program(), do_register);
//
// The texts are copied; equal texts share one row.
#pragma once

#include <modulekit/registry_program.h>
#include <modulekit/registry_virtual_machine.h>

#include <string>
#include <vector>

namespace krx::modulekit {

class registry_script {
public:
    static constexpr DWORD classes_root = 0;
    static constexpr DWORD current_user = 1;
    static constexpr DWORD local_machine = 2;

    // The row of a text; equal texts share one. A missing text (a description without a field the script
    // needs) makes the run fail with E_INVALIDARG.
    DWORD text(const char16_t* value, bool expand = false) {
        if (!value) {
            m_missing_text = true;
            return 0;
        }
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            if (m_texts[i] == value && m_expand[i] == expand)
                return static_cast<DWORD>(i);
        }
        m_texts.emplace_back(value);
        m_expand.push_back(expand);
        return static_cast<DWORD>(m_texts.size() - 1);
    }

    void root(DWORD root) { emit(op::root, root); }
    // A key opened or created below the block's key; removed after its block on removal.
    void key(const char16_t* name, bool expand = false) { emit(op::key, text(name, expand)); }
    // A key that removal never deletes.
    void kept_key(const char16_t* name) {
        emit(op::keep, text(name));
        emit(op::key, text(name));
    }
    // A key deleted with everything below it before it is written.
    void replaced_key(const char16_t* name) {
        emit(op::replace, text(name));
        emit(op::key, text(name));
    }
    void default_value(const char16_t* value, bool expand = false) {
        emit(op::text_value, 0, text(value, expand));
    }
    // A named value of the key whose block is open.
    void value(const char16_t* name, const char16_t* value, bool expand = false) {
        emit(op::text_value, text(name), text(value, expand));
    }
    void begin() { emit(op::begin_block); }
    void end_block() { emit(op::end_block); }
    // An empty block after a key, so that removal deletes the key.
    void removable() {
        begin();
        end_block();
    }

    // The finished program; it points into this script, which must outlive it and take no more calls. A
    // script with a missing text gives a program the engine refuses.
    ATL::registry_program program() {
        if (!m_finished) {
            emit(op::end);
            m_finished = true;
            m_rows.reserve(m_texts.size());
            for (std::size_t i = 0; i < m_texts.size(); ++i)
                m_rows.push_back({m_texts[i].c_str(), m_expand[i] ? 1u : 0u});
            if (m_missing_text)
                m_code.assign(1, 0xFFFFFFFF);
        }
        return ATL::registry_program{m_code, m_rows};
    }

    HRESULT run(ATL::CRegistryVirtualMachine& engine, BOOL do_register) {
        if (m_missing_text)
            return E_INVALIDARG;
        return engine.run(program(), do_register);
    }

private:
    using op = ATL::registry_opcode;

    void emit(op code, DWORD a = 0, DWORD b = 0) { m_code.push_back(ATL::registry_instruction(code, a, b)); }

    // Row 0 is the empty string.
    std::vector<std::u16string> m_texts{u""};
    std::vector<bool> m_expand{false};
    std::vector<DWORD> m_code;
    std::vector<ATL::registry_string> m_rows;
    bool m_missing_text = false;
    bool m_finished = false;
};

// The class key of an in-process class, under HKEY_CLASSES_ROOT: CLSID (kept) { {class} (replaced) =
// %FriendlyName% { InprocServer32 = %MODULE% { ThreadingModel = threading_model } } }.
inline void add_inproc_class(registry_script& s, const char16_t* clsid, const char16_t* threading_model) {
    s.root(registry_script::classes_root);
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(clsid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"InprocServer32");
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", threading_model);
    s.end_block();
    s.end_block();
    s.end_block();
}

} // namespace krx::modulekit
