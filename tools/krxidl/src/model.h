// The model of one interface file as the parser builds it and the emitters read it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krxidl {

// An error in the interface file, with its file and line in the message.
struct failure {
    std::string message;
};

// Kinds of the values an argument or field may hold.
enum class kind { scalar, guid, record, bstr, wstr, sid, itf, choice, moniker, blob, handle };

// The window system's handles and records: values of one process, never carried.
constexpr const char* handles[] = {"HWND", "HMENU", "HICON", "HBITMAP", "HPROPSHEETPAGE", "RECT", "POINT"};

// A type of a header, named only: [declared("HEADER")] type NAME;. Like a handle, it is never carried.
struct opaque_def {
    std::string name, declared_in;
};

struct scalar_info {
    const char* name;
    int bytes;
};

constexpr scalar_info scalars[] = {
    {"BYTE", 1},
    {"UCHAR", 1},
    {"CHAR", 1},
    {"BOOLEAN", 1},
    {"SHORT", 2},
    {"USHORT", 2},
    {"WORD", 2},
    {"INT", 4},
    {"UINT", 4},
    {"LONG", 4},
    {"ULONG", 4},
    {"DWORD", 4},
    {"BOOL", 4},
    {"HRESULT", 4},
    {"SCODE", 4},
    {"LCID", 4},
    {"FLOAT", 4},
    {"LONGLONG", 8},
    {"ULONGLONG", 8},
    {"DWORD64", 8},
    {"DOUBLE", 8},
    {"ACCESS_MASK", 4},
    {"SECURITY_INFORMATION", 4},
};

struct field {
    int line = 0;
    std::string type; // as written
    int stars = 0;
    std::string name;
    int fixed = 0;       // N of NAME[N]
    std::string size_is; // counting field or argument
    bool size_deref = false;
    std::string iid_is;
    std::string switch_is;   // the selecting field of a union member
    std::string length_is;   // the [out] count of the bytes an [out] byte buffer gives back
    bool on_failure = false; // an output carried back also with a failing HRESULT
    bool in = false, out = false, unique = false, is_const = false;
    bool local = false; // a record field that is not carried: null on arrival
    kind k = kind::scalar;
};

struct record_def {
    std::string name;
    std::string declared_in;
    std::string cpp_type;      // the C++ struct of declared_in that the record names (empty: NAME itself)
    bool check_layout = false; // declared by a header: its fields are checked against the record's
    std::vector<field> fields;
    bool has_pointers = false;
    std::size_t min_wire = 0;
    bool imported = false; // of an imported file: its group marshals it
    std::vector<std::string> doc;
};

// A union of a header, carried as the arm its record's selecting field names.
struct union_def {
    std::string name, declared_in;
    std::vector<std::pair<std::uint32_t, field>> arms; // selector, member (unnamed: an empty arm)
    bool has_pointers = false;
    bool imported = false; // of an imported file: its group marshals it
};

// A named value of an enumeration, or a constant; the label is the text an editor shows for it.
struct named_value {
    int line = 0;
    std::string name;
    std::string type; // a constant's scalar type
    std::string text; // the value as written
    std::string uuid; // a GUID constant's id, in upper case
    std::int64_t value = 0;
    std::string label;
    std::vector<std::string> doc;
};

// An enumeration, carried as a 32-bit value: declared by a header, or defined here with its values.
struct enum_def {
    std::string name, declared_in;
    bool imported = false; // of an imported file: its group marshals it
    std::string base;      // the underlying scalar of a defined enumeration
    std::vector<named_value> values;
    std::vector<std::string> doc;
    bool defined() const { return !values.empty(); }
};

// An imported file: the header of its declarations and the stem of its group's generated files.
struct import_def {
    std::string header, stem;
};

struct method_def {
    int line = 0;
    bool local = false;
    std::string name;
    std::vector<field> params;
    std::vector<std::string> doc; // the comment lines right above the method, without "//"
};

struct interface_def {
    int line = 0;
    std::string name, base, declared_in;
    std::string ns; // the C++ namespace of an interface of namespace NS { ... }: declared only, never carried
    std::string uuid;
    bool external = false; // declared by another group: an argument type only
    bool forward = false;  // declared as an incomplete type, of an area with no interface file yet
    bool imported = false; // of an imported file: complete, so it may be a base, but carried by its group
    bool bodiless = false; // its IID and method count alone: a registered row that carries no calls
    int stated_count = -1;
    std::vector<method_def> methods;
    std::vector<std::string> doc;
};

// A creatable class: its CLSID and what its registration writes (see modulekit/class_keys.h).
struct class_def {
    int line = 0;
    std::string name, uuid;
    std::string progid, version_independent_progid, threading_model, description;
    bool app_id = false;
    std::string type_library; // a library id in braces, "%MODULEGUID%" (module), or empty
    bool kept = false;        // the class key opened, not replaced
    std::vector<std::string> doc;
};

struct model {
    std::string group;
    std::vector<import_def> imports;
    std::vector<record_def> records;
    std::vector<interface_def> interfaces;
    std::vector<enum_def> enums;
    std::vector<union_def> unions;
    std::vector<class_def> classes;
    std::vector<named_value> constants;
    std::vector<opaque_def> opaques;
    std::string constants_declared_in; // the header that declares the constants (take_declarations_from)

    const union_def* find_union(const std::string& n) const {
        for (auto& u : unions)
            if (u.name == n)
                return &u;
        return nullptr;
    }

    bool is_opaque(const std::string& n) const {
        return std::any_of(opaques.begin(), opaques.end(), [&](auto& o) { return o.name == n; });
    }
    bool is_enum(const std::string& n) const {
        return std::any_of(enums.begin(), enums.end(), [&](auto& e) { return e.name == n; });
    }
    const record_def* find_record(const std::string& n) const {
        for (auto& r : records)
            if (r.name == n)
                return &r;
        return nullptr;
    }
    const interface_def* find_interface(const std::string& n) const {
        for (auto& i : interfaces)
            if (i.name == n)
                return &i;
        return nullptr;
    }
    // The methods of an interface with those of its bases, in slot order from slot 3.
    std::vector<const method_def*> chain(const interface_def& i) const {
        std::vector<const method_def*> out;
        if (i.base != "IUnknown")
            out = chain(*find_interface(i.base));
        for (auto& m : i.methods)
            out.push_back(&m);
        return out;
    }
};

const scalar_info* find_scalar(const std::string& name);
// The fewest bytes one value of the field takes on the wire; bounds counts before allocation.
std::size_t min_wire(const model& m, const field& f);

} // namespace krxidl
