// The class that the registration tests register: its identity and its compiled registration program,
// shared by the sample module and the tests. The program follows the shape every class program has: the
// versioned and the version-independent ProgID, then the class below CLSID (kept on removal).
#pragma once

#include <krx/com/uuid.h>
#include <modulekit/registrar_base.h>
#include <modulekit/registry_program.h>
#include <win/error.h>
#include <win/unknwn.h>

inline constexpr CLSID CLSID_KrxRegistrationSample = krx::guid("8C6180DC-B331-4EBD-BC46-69665F0C181B");
inline constexpr IID IID_IRegistrationSample = krx::guid("6D4EC2E1-CE02-4D30-83ED-54D3B1859AFC");
// The module's GUID (MODULEGUID).
inline constexpr GUID LIBID_KrxRegistrationSample = krx::guid("7477B48D-2CC6-4648-8D4B-6ADCEBDC10D8");

struct IRegistrationSample : IUnknown {
    virtual HRESULT Answer(LONG* value) = 0;

protected:
    ~IRegistrationSample() = default;
};

KRX_UUID(IRegistrationSample, IID_IRegistrationSample)

namespace registration_sample {

inline constexpr char16_t clsid_text[] = u"{8C6180DC-B331-4EBD-BC46-69665F0C181B}";
inline constexpr char16_t libid_text[] = u"{7477B48D-2CC6-4648-8D4B-6ADCEBDC10D8}";
// The module's own replacement "APPID".
inline constexpr char16_t app_id[] = u"{4ECE192A-B5C4-4E5C-B38D-044EDFB03B6C}";
inline constexpr char16_t class_name[] = u"CRegistrationSample";
inline constexpr char16_t friendly_name[] = u"CRegistrationSample Object";
inline constexpr char16_t progid[] = u"Krx.RegistrationSample.1";
inline constexpr char16_t version_independent_progid[] = u"Krx.RegistrationSample";

enum : DWORD {
    s_empty,
    s_progid,
    s_friendly_name,
    s_clsid_key,
    s_clsid,
    s_vi_progid,
    s_cur_ver,
    s_progid_key,
    s_vi_progid_key,
    s_programmable,
    s_module_type,
    s_module,
    s_threading_model,
    s_free,
    s_app_id_name,
    s_app_id,
    s_type_lib,
    s_module_guid,
};

inline constexpr ATL::registry_string strings[] = {
    {u"", 0},
    {progid, 0},
    {u"%FriendlyName%", 1},
    {u"CLSID", 0},
    {clsid_text, 0},
    {version_independent_progid, 0},
    {u"CurVer", 0},
    {u"ProgID", 0},
    {u"VersionIndependentProgID", 0},
    {u"Programmable", 0},
    {u"%MODULETYPE%", 1},
    {u"%MODULE%", 1},
    {u"ThreadingModel", 0},
    {u"free", 0},
    {u"AppID", 0},
    {u"%APPID%", 1},
    {u"TypeLib", 0},
    {u"%MODULEGUID%", 1},
};

using op = ATL::registry_opcode;
constexpr DWORD instruction(op code, DWORD a = 0, DWORD b = 0) {
    return ATL::registry_instruction(code, a, b);
}

inline constexpr DWORD code[] = {
    instruction(op::root, 0),
    // ProgID.1 = friendly name { CLSID = the class }
    instruction(op::key, s_progid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::end_block),
    // ProgID = friendly name { CLSID = the class, CurVer = ProgID.1 }
    instruction(op::key, s_vi_progid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::key, s_cur_ver),
    instruction(op::text_value, 0, s_progid),
    instruction(op::end_block),
    // CLSID (kept) { {class} (replaced) = friendly name { ... } }
    instruction(op::keep, s_clsid_key),
    instruction(op::key, s_clsid_key),
    instruction(op::begin_block),
    instruction(op::replace, s_clsid),
    instruction(op::key, s_clsid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_progid_key),
    instruction(op::text_value, 0, s_progid),
    instruction(op::key, s_vi_progid_key),
    instruction(op::text_value, 0, s_vi_progid),
    instruction(op::replace, s_programmable),
    instruction(op::key, s_programmable),
    instruction(op::key, s_module_type),
    instruction(op::text_value, 0, s_module),
    instruction(op::begin_block),
    instruction(op::text_value, s_threading_model, s_free),
    instruction(op::end_block),
    instruction(op::text_value, s_app_id_name, s_app_id),
    instruction(op::key, s_type_lib),
    instruction(op::text_value, 0, s_module_guid),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end),
};

inline constexpr ATL::registry_program program{code, strings};

inline HRESULT add_app_id(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", app_id);
}

} // namespace registration_sample
