// The registry entries of the event log service: its two ProgIDs and its class key, written by the
// module's registration program. The class key is opened, not replaced, so that registering again keeps
// the log's stored security ("Settings").
#pragma once

#include <modulekit/registry_program.h>
#include <win/types.h>

namespace tallog::registration {

inline constexpr char16_t clsid_text[] = u"{06B6C627-7950-11D2-BE43-00105A202838}";
inline constexpr char16_t libid_text[] = u"{06B6C624-7950-11D2-BE43-00105A202838}";
inline constexpr char16_t name[] = u"Tarnwick Event Log Service";
inline constexpr char16_t progid[] = u"Tarnwick.Event.Log.1";
inline constexpr char16_t version_independent_progid[] = u"Tarnwick.Event.Log";

enum : DWORD {
    s_empty,
    s_progid,
    s_name,
    s_clsid_key,
    s_clsid,
    s_vi_progid,
    s_cur_ver,
    s_progid_key,
    s_vi_progid_key,
    s_programmable,
    s_inproc_server,
    s_module,
    s_threading_model,
    s_free,
    s_type_lib,
    s_libid,
};

inline constexpr ATL::registry_string strings[] = {
    {u"", 0},
    {progid, 0},
    {name, 0},
    {u"CLSID", 0},
    {clsid_text, 0},
    {version_independent_progid, 0},
    {u"CurVer", 0},
    {u"ProgID", 0},
    {u"VersionIndependentProgID", 0},
    {u"Programmable", 0},
    {u"InprocServer32", 0},
    {u"%MODULE%", 1},
    {u"ThreadingModel", 0},
    {u"Free", 0},
    {u"TypeLib", 0},
    {libid_text, 0},
};

using op = ATL::registry_opcode;
constexpr DWORD instruction(op code, DWORD a = 0, DWORD b = 0) { return ATL::registry_instruction(code, a, b); }

inline constexpr DWORD code[] = {
    instruction(op::root, 0),
    // Tarnwick.Event.Log.1 = name { CLSID = the class }
    instruction(op::key, s_progid),
    instruction(op::text_value, 0, s_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::end_block),
    // Tarnwick.Event.Log = name { CLSID = the class, CurVer = Tarnwick.Event.Log.1 }
    instruction(op::key, s_vi_progid),
    instruction(op::text_value, 0, s_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::key, s_cur_ver),
    instruction(op::text_value, 0, s_progid),
    instruction(op::end_block),
    // CLSID (kept) { {class} = name { ProgID, VersionIndependentProgID, Programmable,
    //                                 InprocServer32 = module { ThreadingModel = Free }, TypeLib } }
    instruction(op::keep, s_clsid_key),
    instruction(op::key, s_clsid_key),
    instruction(op::begin_block),
    instruction(op::key, s_clsid),
    instruction(op::text_value, 0, s_name),
    instruction(op::begin_block),
    instruction(op::key, s_progid_key),
    instruction(op::text_value, 0, s_progid),
    instruction(op::key, s_vi_progid_key),
    instruction(op::text_value, 0, s_vi_progid),
    instruction(op::replace, s_programmable),
    instruction(op::key, s_programmable),
    instruction(op::key, s_inproc_server),
    instruction(op::text_value, 0, s_module),
    instruction(op::begin_block),
    instruction(op::text_value, s_threading_model, s_free),
    instruction(op::end_block),
    instruction(op::key, s_type_lib),
    instruction(op::text_value, 0, s_libid),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end),
};

inline constexpr ATL::registry_program program{code, strings};

} // namespace tallog::registration
