// krxidl: reads one interface file and writes the C++ of its group: the interface and record declarations,
// a proxy class and a stub per interface, the registration function that makes them marshallable, and the
// rows of the group's proxy table. Any error names the file and line and fails the build.
//
//   krxidl INPUT HEADER SOURCE
//
// The form (// starts a comment):
//
//   group NAME;                                  the group's name (default: the file's stem)
//   [declared("HEADER")] record NAME { FIELD; ... }   a record, declared as a struct (or in HEADER)
//       TYPE NAME   TYPE NAME[N]   [size_is(COUNTFIELD)] TYPE* NAME
//       [switch_is(FIELD)] UNION NAME                 the arm that an earlier scalar field names
//       [local] ITF* NAME                             not carried: arrives null, released with the record
//       ITF* NAME                                     an interface pointer, as a reference to its owner
//   [declared("HEADER")] enum NAME;              an enumeration of HEADER, carried as a 32-bit value
//   [declared("HEADER")] union NAME { case N: TYPE NAME; case M: ; ... }
//       a union of HEADER whose arms hold scalars, GUIDs or records; a selector no case lists fails
//   [declared("HEADER")] interface NAME;         an interface of another group (or one defined further
//                                                on), usable as an argument
//   [declared("HEADER")] interface NAME : BASE uuid(IID) methods COUNT { METHOD; ... }
//       declared: the C++ declaration comes from HEADER (with IID_NAME); methods COUNT: the method count,
//       IUnknown's three included, which must agree with the methods listed.
//   METHOD: [local] NAME([ATTRS] TYPE NAME, ...)  returning HRESULT
//       local: the method is not carried; its proxy and stub answer E_NOTIMPL and its arguments are
//       not checked (for arguments no kind here can carry).
//       ATTRS: in, out, unique (an in pointer that may be null, or an out pointer to a scalar or a
//       record without pointers that may be null), size_is(ARG) (any [in] argument) / size_is(*ARG),
//       iid_is(ARG), string and retval (accepted, no effect), on_failure (an [out] scalar, GUID or record
//       without pointers that travels back whatever the HRESULT, as a needed size given with a failure).
//       [out, size_is(N)] ITF** fills an array of N interface pointers, null entries included.
//       [in, size_is(N)] const void* / [out, size_is(N), length_is(*L)] void*: N bytes in; up to N bytes
//       out, as many as the [out] L says when length_is names it. At most max_byte_buffer (wire.h) travel
//       in one call: an [out] buffer with length_is asks for no more (a short count), others are refused
//       with E_INVALIDARG.
//
// IMoniker is carried by value wherever it appears (arguments, record fields, counted arrays): its class
// id and saved bytes, loaded into a new moniker of that class on the other side (wire.h). Interface
// pointers of every other type travel as references.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct failure {
    std::string message;
};

// Kinds of the values an argument or field may hold.
enum class kind { scalar, guid, record, bstr, wstr, sid, itf, choice, moniker, blob };

struct scalar_info {
    const char* name;
    int bytes;
};

constexpr scalar_info scalars[] = {
    {"BYTE", 1},  {"UCHAR", 1},    {"CHAR", 1},      {"BOOLEAN", 1},  {"SHORT", 2},   {"USHORT", 2},
    {"WORD", 2},  {"INT", 4},      {"UINT", 4},      {"LONG", 4},     {"ULONG", 4},   {"DWORD", 4},
    {"BOOL", 4},  {"HRESULT", 4},  {"SCODE", 4},     {"LCID", 4},     {"FLOAT", 4},   {"LONGLONG", 8},
    {"ULONGLONG", 8}, {"DWORD64", 8}, {"DOUBLE", 8}, {"ACCESS_MASK", 4}, {"SECURITY_INFORMATION", 4},
};

struct field {
    int line = 0;
    std::string type; // as written
    int stars = 0;
    std::string name;
    int fixed = 0;          // N of NAME[N]
    std::string size_is;    // counting field or argument
    bool size_deref = false;
    std::string iid_is;
    std::string switch_is;  // the selecting field of a union member
    std::string length_is;  // the [out] count of the bytes an [out] byte buffer gives back
    bool on_failure = false; // an output carried back also with a failing HRESULT
    bool in = false, out = false, unique = false, is_const = false;
    bool local = false; // a record field that is not carried: null on arrival
    kind k = kind::scalar;
};

struct record_def {
    std::string name;
    std::string declared_in;
    std::vector<field> fields;
    bool has_pointers = false;
    std::size_t min_wire = 0;
};

// A union of a header, carried as the arm its record's selecting field names.
struct union_def {
    std::string name, declared_in;
    std::vector<std::pair<std::uint32_t, field>> arms; // selector, member (unnamed: an empty arm)
    bool has_pointers = false;
};

struct method_def {
    int line = 0;
    bool local = false;
    std::string name;
    std::vector<field> params;
};

struct interface_def {
    int line = 0;
    std::string name, base, declared_in;
    std::string uuid;
    bool external = false; // declared by another group: an argument type only
    int stated_count = -1;
    std::vector<method_def> methods;
};

class parser {
public:
    parser(std::string file, std::string text) : m_file(std::move(file)), m_text(std::move(text)) {}

    [[noreturn]] void error(const std::string& what, int line = 0) {
        throw failure{m_file + ":" + std::to_string(line ? line : m_line) + ": error: " + what};
    }

    void skip() {
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
                if (m_text[m_pos] == '\n')
                    ++m_line;
                ++m_pos;
            }
            if (m_text.compare(m_pos, 2, "//") == 0) {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
                continue;
            }
            return;
        }
    }
    bool at_end() {
        skip();
        return m_pos >= m_text.size();
    }
    char peek() {
        skip();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }
    bool accept(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void expect(char c) {
        if (!accept(c))
            error(std::string("expected '") + c + "'");
    }
    std::string word() {
        skip();
        std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        if (start == m_pos)
            error("expected a name");
        return m_text.substr(start, m_pos - start);
    }
    bool accept_word(const std::string& w) {
        skip();
        std::size_t save = m_pos;
        if (std::isalpha(static_cast<unsigned char>(peek())) && word() == w)
            return true;
        m_pos = save;
        return false;
    }
    int number() {
        std::string w = word();
        if (!std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            w.size() > 6)
            error("expected a number");
        return std::stoi(w);
    }
    std::string until(char c) {
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != c && m_text[m_pos] != '\n')
            ++m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            error(std::string("expected '") + c + "'");
        return m_text.substr(start, m_pos++ - start);
    }
    // Gives back the character accept just took.
    void unget(char) { --m_pos; }
    std::string quoted() {
        expect('"');
        return until('"');
    }
    int line() {
        skip();
        return m_line;
    }

private:
    std::string m_file, m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

struct model {
    std::string group;
    std::vector<record_def> records;
    std::vector<interface_def> interfaces;
    std::vector<std::pair<std::string, std::string>> enums; // name, header
    std::vector<union_def> unions;

    const union_def* find_union(const std::string& n) const {
        for (auto& u : unions)
            if (u.name == n)
                return &u;
        return nullptr;
    }

    bool is_enum(const std::string& n) const {
        return std::any_of(enums.begin(), enums.end(), [&](auto& e) { return e.first == n; });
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

const scalar_info* find_scalar(const std::string& n) {
    for (auto& s : scalars)
        if (n == s.name)
            return &s;
    return nullptr;
}

// Settles the kind of a field or argument from its type and stars; the stars that remain are the
// argument's own indirection.
void classify(parser& p, const model& m, field& f) {
    std::string t = f.type;
    if (t == "REFIID" || t == "REFCLSID" || t == "REFGUID") {
        f.k = kind::guid;
        return;
    }
    // Monikers are values: the pointer is the value, what stars remain are the argument's own.
    if (t == "IMoniker" && f.stars >= 1) {
        f.k = kind::moniker;
        --f.stars;
        f.type = "IMoniker*";
        return;
    }
    if (t == "void" && f.iid_is.empty() && !f.size_is.empty()) {
        f.k = kind::blob;
        return;
    }
    if (find_scalar(t) || m.is_enum(t))
        f.k = kind::scalar;
    else if (t == "GUID" || t == "IID" || t == "CLSID")
        f.k = kind::guid;
    else if (t == "BSTR")
        f.k = kind::bstr;
    else if (t == "LPWSTR" || t == "LPOLESTR" || t == "LPCWSTR" || t == "LPCOLESTR")
        f.k = kind::wstr;
    else if (t == "PSID")
        f.k = kind::sid;
    else if (t == "SID" && f.stars >= 1)
        f.k = kind::sid, --f.stars, f.type = "SID*";
    else if (m.find_record(t))
        f.k = kind::record;
    else if (m.find_union(t))
        f.k = kind::choice;
    else if (t == "IUnknown" || m.find_interface(t) || (t == "void" && !f.iid_is.empty()))
        f.k = kind::itf;
    else
        p.error("unknown type '" + t + "'", f.line);
}

bool is_value(kind k) { return k == kind::scalar || k == kind::guid || k == kind::record || k == kind::moniker; }

std::size_t min_wire(const model& m, const field& f) {
    std::size_t one = 0;
    switch (f.k) {
    case kind::scalar: one = m.is_enum(f.type) ? 4 : static_cast<std::size_t>(find_scalar(f.type)->bytes); break;
    case kind::guid: one = 16; break;
    case kind::record: one = m.find_record(f.type)->min_wire; break;
    case kind::bstr:
    case kind::wstr: one = 4; break;
    case kind::sid: one = 1; break;
    case kind::itf: one = 1; break;
    case kind::choice: one = 0; break;
    case kind::moniker: one = 1; break;
    case kind::blob: one = 1; break;
    }
    return one;
}

std::vector<std::string> parse_attributes(parser& p, field& f) {
    std::vector<std::string> seen;
    if (!p.accept('['))
        return seen;
    do {
        std::string a = p.word();
        seen.push_back(a);
        if (a == "in")
            f.in = true;
        else if (a == "out")
            f.out = true;
        else if (a == "unique")
            f.unique = true;
        else if (a == "string" || a == "retval")
            ;
        else if (a == "on_failure")
            f.on_failure = true;
        else if (a == "length_is") {
            p.expect('(');
            p.expect('*');
            f.length_is = p.word();
            p.expect(')');
        } else if (a == "size_is") {
            p.expect('(');
            f.size_deref = p.accept('*');
            f.size_is = p.word();
            p.expect(')');
        } else if (a == "iid_is") {
            p.expect('(');
            f.iid_is = p.word();
            p.expect(')');
        } else
            p.error("unknown attribute '" + a + "'");
    } while (p.accept(','));
    p.expect(']');
    return seen;
}

void parse_declarator(parser& p, field& f) {
    f.line = p.line();
    if (p.accept_word("const"))
        f.is_const = true;
    f.type = p.word();
    while (p.accept('*'))
        ++f.stars;
    f.name = p.word();
    if (p.accept('[')) {
        f.fixed = p.number();
        if (f.fixed <= 0)
            p.error("an array needs a size", f.line);
        p.expect(']');
    }
}

record_def parse_record(parser& p, model& m) {
    record_def r;
    r.name = p.word();
    if (m.find_record(r.name) || m.find_interface(r.name))
        p.error("'" + r.name + "' defined twice");
    p.expect('{');
    while (!p.accept('}')) {
        field f;
        if (p.accept('[')) {
            if (p.accept_word("local")) {
                // Carried as nothing: the receiver sees null, the sender's record keeps its reference.
                p.expect(']');
                f.local = true;
                parse_declarator(p, f);
                p.expect(';');
                classify(p, m, f);
                if (f.k != kind::itf || f.stars != 1 || f.fixed)
                    p.error("only an interface pointer field can be local", f.line);
                r.has_pointers = true;
                r.fields.push_back(f);
                continue;
            }
            p.unget('[');
        }
        if (p.accept('[')) {
            if (p.accept_word("switch_is")) {
                p.expect('(');
                f.switch_is = p.word();
                p.expect(')');
                p.expect(']');
            } else {
                p.unget('[');
            }
        }
        if (f.switch_is.empty())
            parse_attributes(p, f);
        if (f.in || f.out || f.unique || !f.iid_is.empty() || f.size_deref || f.on_failure || !f.length_is.empty())
            p.error("a record field takes only size_is(FIELD), switch_is(FIELD), or local alone");
        parse_declarator(p, f);
        p.expect(';');
        classify(p, m, f);
        if ((f.k == kind::choice) != !f.switch_is.empty())
            p.error("a union field, and only one, needs switch_is(FIELD)", f.line);
        if (f.k == kind::choice) {
            auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](auto& o) { return o.name == f.switch_is; });
            if (it == r.fields.end() || it->k != kind::scalar || it->stars || it->fixed)
                p.error("switch_is names no earlier scalar field", f.line);
            if (f.stars || f.fixed)
                p.error("a union field is a value", f.line);
            if (m.find_union(f.type)->has_pointers)
                r.has_pointers = true;
            r.fields.push_back(f);
            continue;
        }
        if (f.k == kind::blob)
            p.error("a record holds no byte buffer", f.line);
        if (f.k == kind::itf) {
            if (f.stars != 1 || f.fixed || !f.size_is.empty() || f.type == "void")
                p.error("an interface pointer field is ITF* NAME", f.line);
            r.has_pointers = true;
            r.min_wire += 1;
            r.fields.push_back(f);
            continue;
        }
        if (f.k == kind::moniker)
            r.has_pointers = true;
        bool counted = !f.size_is.empty();
        if (counted) {
            if (f.stars != 1 || !is_value(f.k) || f.fixed)
                p.error("size_is needs a pointer to scalars, GUIDs or records", f.line);
            auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](auto& o) { return o.name == f.size_is; });
            if (it == r.fields.end() || it->k != kind::scalar || it->stars || it->fixed)
                p.error("size_is names no earlier scalar field", f.line);
            r.has_pointers = true;
        } else if (f.stars != 0) {
            p.error("a pointer field needs size_is", f.line);
        } else if (f.fixed && !is_value(f.k)) {
            p.error("fixed arrays hold scalars, GUIDs or records", f.line);
        }
        if (f.k == kind::bstr || f.k == kind::wstr || f.k == kind::sid)
            r.has_pointers = true;
        if (f.k == kind::record && m.find_record(f.type)->has_pointers)
            r.has_pointers = true;
        r.min_wire += counted ? 4 : min_wire(m, f) * (f.fixed ? f.fixed : 1);
        r.fields.push_back(f);
    }
    if (r.fields.empty())
        p.error("empty record " + r.name);
    return r;
}

void check_param(parser& p, const model& m, const method_def& method, field& f, std::size_t index) {
    if (!f.in && !f.out)
        f.in = true;
    classify(p, m, f);
    auto earlier = [&](const std::string& n) -> const field* {
        for (std::size_t i = 0; i < method.params.size(); ++i)
            if (method.params[i].name == n)
                return i < index ? &method.params[i] : nullptr;
        return nullptr;
    };
    auto any = [&](const std::string& n) -> const field* {
        for (auto& o : method.params)
            if (o.name == n)
                return &o;
        return nullptr;
    };
    auto bad = [&](const std::string& why) { p.error("argument '" + f.name + "': " + why, f.line); };
    if (!f.iid_is.empty()) {
        const field* riid = earlier(f.iid_is);
        if (f.k != kind::itf || !riid || riid->k != kind::guid || !riid->in || riid->out)
            bad("iid_is needs an earlier [in] IID argument");
    }
    if (f.on_failure &&
        !(f.out && !f.in && f.size_is.empty() && !f.fixed &&
          (f.k == kind::scalar || f.k == kind::guid || (f.k == kind::record && !m.find_record(f.type)->has_pointers))))
        bad("on_failure applies to [out] scalars, GUIDs and records without pointers");
    if (!f.length_is.empty()) {
        const field* n = any(f.length_is);
        if (f.k != kind::blob || !f.out)
            bad("length_is applies to an [out] byte buffer");
        if (!n || n->k != kind::scalar || n->fixed || !n->out || n->in || n->stars != 1)
            bad("length_is(*L) needs an [out] scalar L");
    }
    if (!f.size_is.empty()) {
        const field* n = any(f.size_is);
        if (!n || n->k != kind::scalar || n->fixed)
            bad("size_is names no scalar argument");
        if (f.fixed)
            bad("an array is counted or of fixed size, not both");
        if (f.size_deref ? !(n->out && !n->in && n->stars == 1) : !(n->in && !n->out && n->stars == 0))
            bad(f.size_deref ? "size_is(*N) needs an [out] N" : "size_is(N) needs an [in] N");
        if (f.k == kind::blob) {
            if (f.size_deref || f.stars != 1 || (f.in && f.out) || f.unique || f.fixed)
                bad("a byte buffer is [in, size_is(N)] const void* or [out, size_is(N)] void*");
            return;
        }
        if (f.k == kind::itf) {
            if (f.size_deref || !f.out || f.in || f.stars != 2 || f.type == "void" || f.unique)
                bad("an array of interface pointers is [out, size_is(N)] ITF**");
            return;
        }
        if (!is_value(f.k))
            bad("counted arrays hold scalars, GUIDs or records");
        if (f.size_deref ? !(f.out && !f.in && f.stars == 2) : f.stars != 1 || (f.in && f.out))
            bad("a counted array is [in] T* or [out] T* (size_is(N)), or [out] T** (size_is(*N))");
        if (f.unique)
            bad("counted arrays cannot be unique");
        return;
    }
    if (f.fixed) {
        if (!is_value(f.k) || f.stars || (f.in && f.out))
            bad("fixed arrays are [in] or [out] arrays of scalars, GUIDs or records");
        return;
    }
    int want = 0;
    bool in_out = f.in && f.out;
    switch (f.k) {
    case kind::scalar:
    case kind::guid:
        want = f.out ? 1 : (f.type.rfind("REF", 0) == 0 ? 0 : -1);
        if (want == -1)
            want = f.unique ? 1 : (f.stars == 1 ? 1 : 0);
        break;
    case kind::record:
        // An [in] record goes by value or by pointer.
        want = f.out || f.stars == 1 ? 1 : 0;
        if (in_out && m.find_record(f.type)->has_pointers)
            bad("[in, out] records cannot hold pointers");
        break;
    case kind::moniker:
        if (in_out)
            bad("monikers are [in] or [out]");
        want = f.out ? 1 : 0;
        break;
    case kind::blob:
        bad("a byte buffer needs size_is");
        break;
    case kind::bstr:
    case kind::wstr:
    case kind::sid:
        if (in_out)
            bad("texts and SIDs are [in] or [out]");
        want = f.out ? 1 : 0;
        break;
    case kind::itf:
        if (in_out)
            bad("interface pointers are [in] or [out]");
        want = f.out ? 2 : 1;
        break;
    case kind::choice:
        bad("a union travels only as a record field with switch_is");
    }
    if (f.stars != want)
        bad("wrong indirection for its direction");
    if (f.unique && f.out &&
        (f.in || f.stars != 1 ||
         !(f.k == kind::scalar || (f.k == kind::record && !m.find_record(f.type)->has_pointers))))
        bad("unique applies to [out] pointers only for scalars and records without pointers");
    if (f.unique && !f.out && (f.stars != 1 || !is_value(f.k)))
        bad("unique applies to [in] pointers to scalars, GUIDs or records");
    if (f.out && (f.type == "LPCWSTR" || f.type == "LPCOLESTR"))
        bad("a const text cannot be an output");
}

interface_def parse_interface(parser& p, model& m, std::string declared_in) {
    interface_def i;
    i.line = p.line();
    i.declared_in = std::move(declared_in);
    i.name = p.word();
    // A forward declaration may precede the interface's own definition (interfaces that name each other).
    const interface_def* earlier = m.find_interface(i.name);
    bool defines_forward = earlier && earlier->external && earlier->declared_in == i.declared_in;
    if (m.find_record(i.name) || (earlier && !defines_forward) || m.is_enum(i.name))
        p.error("'" + i.name + "' defined twice");
    if (defines_forward && p.peek() != ';')
        std::erase_if(m.interfaces, [&](const interface_def& o) { return o.name == i.name; });
    if (p.accept(';')) {
        if (i.declared_in.empty())
            p.error("an interface of another group needs declared(\"HEADER\")");
        i.external = true;
        return i;
    }
    p.expect(':');
    i.base = p.word();
    const interface_def* base = m.find_interface(i.base);
    if (i.base != "IUnknown" && (!base || base->external))
        p.error("unknown base interface '" + i.base + "'");
    if (!p.accept_word("uuid"))
        p.error("expected uuid(...)");
    p.expect('(');
    i.uuid = p.until(')');
    if (p.accept_word("methods"))
        i.stated_count = p.number();
    p.expect('{');
    // The interface may name itself (enumerators' Clone).
    interface_def self;
    self.name = i.name;
    self.external = true;
    m.interfaces.push_back(self);
    std::set<std::string> names;
    while (!p.accept('}')) {
        method_def method;
        method.line = p.line();
        if (p.accept('[')) {
            if (!p.accept_word("local"))
                p.error("expected [local]");
            p.expect(']');
            method.local = true;
        }
        method.name = p.word();
        if (!names.insert(method.name).second)
            p.error("method '" + method.name + "' listed twice");
        p.expect('(');
        if (!p.accept(')')) {
            do {
                field f;
                parse_attributes(p, f);
                parse_declarator(p, f);
                method.params.push_back(f);
            } while (p.accept(','));
            p.expect(')');
        }
        p.expect(';');
        for (std::size_t k = 0; !method.local && k < method.params.size(); ++k)
            check_param(p, m, method, method.params[k], k);
        i.methods.push_back(method);
    }
    m.interfaces.pop_back();
    return i;
}

// uuid text to the C++ initialiser of an IID.
std::string iid_initialiser(parser& p, const interface_def& i) {
    std::string u = i.uuid;
    static const int groups[] = {8, 4, 4, 4, 12};
    std::size_t pos = 0;
    std::string hex;
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < groups[g]; ++k, ++pos) {
            if (pos >= u.size() || !std::isxdigit(static_cast<unsigned char>(u[pos])))
                p.error("malformed uuid of " + i.name, i.line);
            hex += u[pos];
        }
        if (g < 4 && (pos >= u.size() || u[pos++] != '-'))
            p.error("malformed uuid of " + i.name, i.line);
    }
    if (pos != u.size())
        p.error("malformed uuid of " + i.name, i.line);
    std::string s = "{0x" + hex.substr(0, 8) + ", 0x" + hex.substr(8, 4) + ", 0x" + hex.substr(12, 4) + ", {";
    for (int b = 0; b < 8; ++b)
        s += (b ? ", 0x" : "0x") + hex.substr(16 + 2 * b, 2);
    return s + "}}";
}

model parse(parser& p, const std::string& stem) {
    model m;
    m.group = stem;
    while (!p.at_end()) {
        if (p.accept_word("group")) {
            m.group = p.word();
            p.expect(';');
            continue;
        }
        std::string declared;
        if (p.accept('[')) {
            if (!p.accept_word("declared"))
                p.error("expected declared(\"HEADER\")");
            p.expect('(');
            declared = p.quoted();
            p.expect(')');
            p.expect(']');
        }
        if (p.accept_word("record")) {
            m.records.push_back(parse_record(p, m));
            m.records.back().declared_in = declared;
            continue;
        }
        if (p.accept_word("union")) {
            union_def u;
            u.name = p.word();
            u.declared_in = declared;
            if (declared.empty())
                p.error("a union needs declared(\"HEADER\")");
            if (m.find_union(u.name) || m.find_record(u.name) || m.find_interface(u.name) || m.is_enum(u.name))
                p.error("'" + u.name + "' defined twice");
            p.expect('{');
            while (!p.accept('}')) {
                if (!p.accept_word("case"))
                    p.error("expected case N:");
                int selector = p.number();
                p.expect(':');
                field f;
                if (!p.accept(';')) {
                    parse_declarator(p, f);
                    p.expect(';');
                    classify(p, m, f);
                    if (f.stars || f.fixed || !(f.k == kind::scalar || f.k == kind::guid || f.k == kind::record))
                        p.error("a union arm holds a scalar, a GUID or a record", f.line);
                    if (f.k == kind::record && m.find_record(f.type)->has_pointers)
                        u.has_pointers = true;
                }
                for (auto& arm : u.arms)
                    if (arm.first == static_cast<std::uint32_t>(selector))
                        p.error("case " + std::to_string(selector) + " listed twice");
                u.arms.emplace_back(static_cast<std::uint32_t>(selector), f);
            }
            if (u.arms.empty())
                p.error("empty union " + u.name);
            m.unions.push_back(u);
            continue;
        }
        if (p.accept_word("enum")) {
            std::string name = p.word();
            p.expect(';');
            if (declared.empty())
                p.error("an enumeration needs declared(\"HEADER\")");
            if (m.is_enum(name) || m.find_record(name) || m.find_interface(name) || find_scalar(name))
                p.error("'" + name + "' defined twice");
            m.enums.emplace_back(name, declared);
            continue;
        }
        if (!p.accept_word("interface"))
            p.error("expected group, record, enum or interface");
        m.interfaces.push_back(parse_interface(p, m, declared));
    }
    for (auto& i : m.interfaces) {
        if (i.external)
            continue;
        int count = 3 + static_cast<int>(m.chain(i).size());
        if (i.stated_count >= 0 && i.stated_count != count)
            p.error(i.name + " states " + std::to_string(i.stated_count) + " methods but lists " +
                        std::to_string(count) + " (IUnknown's three included)",
                    i.line);
        iid_initialiser(p, i);
    }
    return m;
}

// Code writing.

std::string cpp_param(const field& f) {
    std::string s = (f.is_const ? "const " : "") + f.type;
    if (f.type == "SID*")
        s = (f.is_const ? "const SID" : "SID") + std::string("*");
    for (int k = 0; k < f.stars; ++k)
        s += "*";
    s += " " + f.name;
    if (f.fixed)
        s += "[" + std::to_string(f.fixed) + "]";
    return s;
}

std::string signature(const method_def& m) {
    std::string s = "HRESULT " + m.name + "(";
    for (std::size_t k = 0; k < m.params.size(); ++k)
        s += (k ? ", " : "") + cpp_param(m.params[k]);
    return s + ")";
}

// The C++ type of one value of a field: the element of an array, the pointee of a pointer.
std::string value_type(const field& f) {
    if (f.k == kind::guid)
        return "GUID";
    if (f.k == kind::sid)
        return "void*";
    if (f.k == kind::wstr)
        return "LPWSTR";
    if (f.k == kind::blob)
        return "BYTE";
    return f.type;
}

std::string iid_of(const field& f) {
    return f.iid_is.empty() ? "IID_" + f.type : f.iid_is;
}

// The statements below are built as text for a given depth: the lines after the first carry their indent,
// the first line's indent and the last newline are added by whoever writes the statement out (emit, or
// the stub's lists of statements).
std::string pad(int depth) {
    return std::string(static_cast<std::size_t>(depth), ' ');
}

void emit(std::ostream& c, int depth, const std::string& statement) {
    c << pad(depth) << statement << "\n";
}

// Texts and SIDs travel by calls of their own on the writer and reader.
bool is_text(kind k) {
    return k == kind::bstr || k == kind::wstr || k == kind::sid;
}

std::string text_call(const std::string& stream, const char* verb, kind k) {
    return stream + "." + verb + (k == kind::bstr ? "_bstr(" : k == kind::wstr ? "_wstr(" : "_sid(");
}

std::string put_text(const std::string& w, const field& f, const std::string& x) {
    return text_call(w, "put", f.k) + x + ");";
}

// get_sid takes a void*&: X is cast to one unless it is held as a void* (the stub's).
std::string get_text(const std::string& r, const field& f, const std::string& x, bool held_as_void = false) {
    bool cast = f.k == kind::sid && !held_as_void;
    return text_call(r, "get", f.k) + (cast ? "reinterpret_cast<void*&>(" + x + ")" : x) + ");";
}

std::string free_text(const field& f, const std::string& x) {
    return (f.k == kind::bstr ? "SysFreeString(" : "CoTaskMemFree(") + x + ");";
}

// Releases the interface pointer X when there is one; AS_IUNKNOWN where X may be a void* (iid_is).
std::string release_interface(const std::string& x, int depth, bool as_iunknown) {
    return "if (" + x + ")\n" + pad(depth + 4) + (as_iunknown ? "static_cast<IUnknown*>(" + x + ")" : x) +
           "->Release();";
}

// The element i of the array at P, where P may be a dereference.
std::string element(const std::string& p) {
    return (p[0] == '*' ? "(" + p + ")" : p) + "[i]";
}

// Sends the count of the counted array X of N elements, a null X apart from an empty one; ON_NULL is what
// happens when X is null and N says it is not empty.
void write_put_count(std::ostream& c, int depth, const std::string& x, const std::string& n,
                     const std::string& on_null) {
    emit(c, depth, "if (!" + x + " && " + n + ")\n" + pad(depth + 4) + on_null);
    emit(c, depth, "w.put_array_count(" + x + ", std::size_t(" + n + "));");
}

// Reads a counted array into memory of its own at P (null stays null, empty is an allocated empty block),
// its count into COUNT (declared here when DECLARE).
void write_get_allocated(std::ostream& c, int depth, const model& m, const field& f, const std::string& count,
                         bool declare, const std::string& p) {
    const std::string present = count + "_present";
    emit(c, depth, "bool " + present + " = false;");
    emit(c, depth,
         (declare ? "std::uint32_t " : "") + count + " = r.get_array_count(" + std::to_string(min_wire(m, f)) +
             ", " + present + ");");
    emit(c, depth,
         p + " = " + present + " ? static_cast<" + f.type + "*>(alloc_array(" + count + ", sizeof(" + f.type +
             "))) : nullptr;");
    emit(c, depth,
         "if (" + present + " && !" + p + ")\n" + pad(depth + 4) + "r.set_call_error(E_OUTOFMEMORY);");
    emit(c, depth,
         "if (" + p + ")\n" + pad(depth + 4) + "for (std::uint32_t i = 0; i < " + count + "; ++i)\n" +
             pad(depth + 8) + "get(r, " + element(p) + ");");
}

// Releases the elements of a counted array in memory of its own, I of INDEX_TYPE running up to BOUND, then
// the memory.
std::string release_allocated(const std::string& p, const char* index_type, const std::string& bound,
                              int depth) {
    return "if (" + p + ")\n" + pad(depth + 4) + "for (" + index_type + " i = 0; i < " + bound + "; ++i)\n" +
           pad(depth + 8) + "release(" + element(p) + ");\n" + pad(depth) + "CoTaskMemFree(" + p + ");";
}

// A union's arm goes as its value alone; a selector no arm names fails the message.
void write_union(std::ostream& h, std::ostream& c, const union_def& u) {
    h << "namespace krx::remoting {\n"
      << "void put(writer& w, const " << u.name << "& v, std::uint32_t selector);\n"
      << "void get(reader& r, " << u.name << "& v, std::uint32_t selector);\n"
      << "void release(" << u.name << "& v, std::uint32_t selector);\n"
      << "} // namespace krx::remoting\n\n";
    auto arms = [&](const char* empty, const char* unknown, const std::string& each) {
        c << "    switch (selector) {\n";
        for (auto& [selector, f] : u.arms) {
            c << "    case " << selector << "u:\n";
            if (f.name.empty())
                c << "        " << empty << "\n";
            else
                c << "        " << each << "v." << f.name << ");\n";
            c << "        break;\n";
        }
        c << "    default:\n        " << unknown << "\n        break;\n    }\n";
    };
    c << "void put(writer& w, const " << u.name << "& v, std::uint32_t selector) {\n";
    arms("(void)v;", "w.fail(E_INVALIDARG);", "put(w, ");
    c << "}\n\nvoid get(reader& r, " << u.name << "& v, std::uint32_t selector) {\n    v = " << u.name
      << "{};\n";
    arms("break;", "r.fail();", "get(r, ");
    c << "}\n\nvoid release(" << u.name << "& v, std::uint32_t selector) {\n";
    arms("(void)v;", "(void)v;", "release(");
    c << "}\n\n";
}

void write_record(std::ostream& h, std::ostream& c, const model& m, const record_def& r) {
    if (r.declared_in.empty()) {
        h << "struct " << r.name << " {\n";
        for (auto& f : r.fields) {
            std::string t = f.k == kind::sid ? "PSID" : (f.k == kind::wstr ? "LPWSTR" : f.type);
            h << "    " << t << (f.size_is.empty() ? "" : "*") << (f.k == kind::itf ? "*" : "") << " "
              << f.name;
            if (f.fixed)
                h << "[" << f.fixed << "]";
            h << ";\n";
        }
        h << "};\n\n";
    }
    h << "namespace krx::remoting {\n"
      << "void put(writer& w, const " << r.name << "& v);\n"
      << "void get(reader& r, " << r.name << "& v);\n"
      << "void release(" << r.name << "& v);\n"
      << "} // namespace krx::remoting\n\n";

    c << "void put(writer& w, const " << r.name << "& v) {\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local) {
            continue;
        } else if (f.k == kind::itf) {
            c << "    w.put_interface(" << x << ", " << iid_of(f) << ");\n";
        } else if (f.k == kind::choice) {
            c << "    put(w, " << x << ", static_cast<std::uint32_t>(v." << f.switch_is << "));\n";
        } else if (!f.size_is.empty()) {
            write_put_count(c, 4, x, "v." + f.size_is, "w.fail(E_POINTER);");
            c << "    if (" << x << ")\n        for (std::size_t i = 0; i < std::size_t(v." << f.size_is
              << "); ++i)\n            put(w, " << x << "[i]);\n";
        } else if (f.fixed) {
            c << "    for (const auto& e : " << x << ")\n        put(w, e);\n";
        } else if (is_text(f.k)) {
            emit(c, 4, put_text("w", f, x));
        } else {
            c << "    put(w, " << x << ");\n";
        }
    }
    c << "}\n\n";

    c << "void get(reader& r, " << r.name << "& v) {\n    v = " << r.name << "{};\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local) {
            continue;
        } else if (f.k == kind::itf) {
            c << "    r.get_interface(" << iid_of(f) << ", reinterpret_cast<void**>(&" << x << "));\n";
        } else if (f.k == kind::choice) {
            c << "    get(r, " << x << ", static_cast<std::uint32_t>(v." << f.switch_is << "));\n";
        } else if (!f.size_is.empty()) {
            write_get_allocated(c, 4, m, f, f.name + "_count", true, x);
        } else if (f.fixed) {
            c << "    for (auto& e : " << x << ")\n        get(r, e);\n";
        } else if (is_text(f.k)) {
            emit(c, 4, get_text("r", f, x));
        } else {
            c << "    get(r, " << x << ");\n";
        }
    }
    // A counted member whose count disagrees with its counting field is a fault of the message; what
    // was allocated goes, so that release never reads past it.
    for (auto& f : r.fields) {
        if (f.size_is.empty())
            continue;
        std::string x = "v." + f.name;
        c << "    if (" << f.name << "_count != std::uint64_t(v." << f.size_is
          << ") && r.ok())\n        r.fail();\n"
          << "    if (!r.ok() || FAILED(r.call_status())) {\n";
        emit(c, 8, release_allocated(x, "std::uint32_t", f.name + "_count", 8));
        emit(c, 8, x + " = nullptr;");
        c << "    }\n";
    }
    c << "}\n\n";

    c << "void release(" << r.name << "& v) {\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local || f.k == kind::itf) {
            emit(c, 4, release_interface(x, 4, false));
            emit(c, 4, x + " = nullptr;");
        } else if (f.k == kind::choice) {
            c << "    release(" << x << ", static_cast<std::uint32_t>(v." << f.switch_is << "));\n";
        } else if (!f.size_is.empty()) {
            emit(c, 4, release_allocated(x, "std::size_t", "std::size_t(v." + f.size_is + ")", 4));
            emit(c, 4, x + " = nullptr;");
        } else if (f.fixed) {
            c << "    for (auto& e : " << x << ")\n        release(e);\n";
        } else if (is_text(f.k)) {
            emit(c, 4, free_text(f, x));
            emit(c, 4, x + " = nullptr;");
        } else {
            c << "    release(" << x << ");\n";
        }
    }
    c << "    (void)v;\n}\n\n";
}

// The code that reads an output argument from reader r into the caller's pointer.
void write_proxy_get(std::ostream& c, const model& m, const field& f) {
    const std::string& x = f.name;
    // An array the caller sized: the count that comes must be its size.
    auto get_sized = [&](std::size_t least, const std::string& statement) {
        c << "        if (r.get_count(" << least << ") != std::uint64_t(" << f.size_is
          << "))\n            r.fail();\n"
          << "        for (std::size_t i = 0; r.ok() && i < std::size_t(" << f.size_is << "); ++i)\n";
        emit(c, 12, statement);
    };
    if (f.k == kind::blob) {
        c << "        std::uint32_t " << x << "_length = r.get_count(1);\n"
          << "        if (" << x << "_length > std::uint64_t(" << f.size_is << "))\n            r.fail();\n"
          << "        if (const std::byte* p = r.take(" << x << "_length); p && " << x << "_length)\n"
          << "            std::memcpy(" << x << ", p, " << x << "_length);\n";
    } else if (f.k == kind::itf && !f.size_is.empty()) {
        get_sized(1, "r.get_interface(" + iid_of(f) + ", reinterpret_cast<void**>(&" + x + "[i]));");
    } else if (f.fixed) {
        c << "        for (auto& e : std::span(" << x << ", " << f.fixed << "))\n            get(r, e);\n";
    } else if (!f.size_is.empty() && !f.size_deref) {
        get_sized(min_wire(m, f), "get(r, " + x + "[i]);");
    } else if (f.size_deref) {
        write_get_allocated(c, 8, m, f, x + "_count", false, "*" + x);
    } else if (is_text(f.k)) {
        emit(c, 8, get_text("r", f, "*" + x));
    } else if (f.k == kind::itf) {
        c << "        r.get_interface(" << iid_of(f) << ", reinterpret_cast<void**>(" << x << "));\n";
    } else {
        c << "        get(r, *" << x << ");\n";
    }
}

// Frees what a failed reply left in an output argument.
void write_proxy_release(std::ostream& c, const field& f) {
    const std::string& x = f.name;
    if (f.k == kind::blob) {
        return; // the caller's bytes, nothing to free
    } else if (f.k == kind::itf && !f.size_is.empty()) {
        c << "            for (std::size_t i = 0; " << x << " && i < std::size_t(" << f.size_is
          << "); ++i) {\n";
        emit(c, 16, release_interface(x + "[i]", 16, true));
        c << "                " << x << "[i] = nullptr;\n            }\n";
    } else if (f.fixed) {
        c << "            for (auto& e : std::span(" << x << ", " << f.fixed << ")) {\n"
          << "                release(e);\n                e = {};\n            }\n";
    } else if (!f.size_is.empty() && !f.size_deref) {
        c << "            for (std::size_t i = 0; i < std::size_t(" << f.size_is << "); ++i) {\n"
          << "                release(" << x << "[i]);\n                " << x
          << "[i] = {};\n            }\n";
    } else if (f.size_deref) {
        emit(c, 12, release_allocated("*" + x, "std::uint32_t", x + "_count", 12));
        emit(c, 12, "*" + x + " = nullptr;");
    } else if (is_text(f.k)) {
        emit(c, 12, free_text(f, "*" + x));
        emit(c, 12, "*" + x + " = nullptr;");
    } else if (f.k == kind::itf) {
        emit(c, 12, release_interface("*" + x, 12, true));
        emit(c, 12, "*" + x + " = nullptr;");
    } else {
        c << "            release(*" << x << ");\n            *" << x << " = {};\n";
    }
}

void write_proxy_method(std::ostream& c, const model& m, const method_def& method, int slot) {
    c << "    " << signature(method) << " override {\n";
    if (method.local) {
        for (auto& f : method.params)
            c << "        (void)" << f.name << ";\n";
        c << "        return E_NOTIMPL;\n    }\n\n";
        return;
    }
    // Outputs need somewhere to go; they start empty, so that a failed call leaves nothing behind.
    auto fill_sized = [&](const field& f, const std::string& value) {
        c << "        if (" << f.name << ")\n            std::fill_n(" << f.name << ", std::size_t("
          << f.size_is << "), " << value << ");\n";
    };
    for (auto& f : method.params) {
        if (!f.out)
            continue;
        if (f.unique) {
            c << "        " << value_type(f) << " " << f.name << "_ignored{};\n        if (!" << f.name
              << ")\n            " << f.name << " = &" << f.name << "_ignored;\n";
        } else if (!f.size_is.empty() && !f.size_deref)
            c << "        if (!" << f.name << " && " << f.size_is << ")\n            return E_POINTER;\n";
        else
            c << "        if (!" << f.name << ")\n            return E_POINTER;\n";
        if (f.in || f.k == kind::blob)
            continue;
        if (f.k == kind::itf && !f.size_is.empty())
            fill_sized(f, "nullptr");
        else if (f.fixed)
            c << "        std::fill_n(" << f.name << ", " << f.fixed << ", " << value_type(f) << "{});\n";
        else if (!f.size_is.empty() && !f.size_deref)
            fill_sized(f, value_type(f) + "{}");
        else if (f.size_deref || is_text(f.k) || f.k == kind::itf)
            c << "        *" << f.name << " = nullptr;\n";
        else
            c << "        *" << f.name << " = {};\n";
        if (f.size_deref)
            c << "        std::uint32_t " << f.name << "_count = 0;\n";
    }
    // A byte buffer goes in one message: one that asks for more bytes than a message carries gets as many
    // as fit (its length output says how many came); one that would give more is refused.
    for (auto& f : method.params)
        if (f.k == kind::blob && f.length_is.empty())
            c << "        if (std::uint64_t(" << f.size_is
              << ") > krx::remoting::max_byte_buffer)\n            return E_INVALIDARG;\n";
    auto limited = [&](const std::string& n) {
        return std::any_of(method.params.begin(), method.params.end(), [&](auto& f) {
            return f.k == kind::blob && !f.length_is.empty() && f.size_is == n;
        });
    };
    c << "        krx::remoting::outgoing_call call(*this, " << slot << ");\n"
      << "        auto& w = call.request();\n";
    if (std::none_of(method.params.begin(), method.params.end(), [](auto& f) { return f.in; }))
        c << "        (void)w;\n";
    for (auto& f : method.params) {
        if (!f.in)
            continue;
        const std::string& x = f.name;
        if (limited(x)) {
            c << "        put(w, static_cast<" << f.type << ">(std::min<std::uint64_t>(" << x
              << ", krx::remoting::max_byte_buffer)));\n";
        } else if (f.k == kind::blob) {
            write_put_count(c, 8, x, f.size_is, "return E_POINTER;");
            c << "        if (" << x << ")\n            w.put_bytes(" << x << ", std::size_t(" << f.size_is
              << "));\n";
        } else if (f.fixed) {
            c << "        for (const auto& e : std::span(" << x << ", " << f.fixed
              << "))\n            put(w, e);\n";
        } else if (!f.size_is.empty()) {
            write_put_count(c, 8, x, f.size_is, "return E_POINTER;");
            c << "        for (std::size_t i = 0; " << x << " && i < std::size_t(" << f.size_is << "); ++i)\n"
              << "            put(w, " << x << "[i]);\n";
        } else if (is_text(f.k)) {
            emit(c, 8, put_text("w", f, x));
        } else if (f.k == kind::itf) {
            c << "        w.put_interface(static_cast<IUnknown*>(" << x << "), " << iid_of(f) << ");\n";
        } else if (f.stars == 1 && f.unique) {
            c << "        w.put(std::uint8_t(" << x << " ? 1 : 0));\n        if (" << x
              << ")\n            put(w, *" << x << ");\n";
        } else if (f.stars == 1) {
            c << "        if (!" << x << ")\n            return E_POINTER;\n        put(w, *" << x << ");\n";
        } else {
            c << "        put(w, " << x << ");\n";
        }
    }
    // The outputs given also with a failure come first; the rest only with success.
    bool on_failure =
        std::any_of(method.params.begin(), method.params.end(), [](auto& f) { return f.on_failure; });
    c << "        HRESULT hr = call.invoke();\n";
    if (on_failure) {
        c << "        if (FAILED(hr)) {\n"
          << "            if (!call.has_outputs())\n                return hr;\n"
          << "            auto& r = call.reply();\n";
        for (auto& f : method.params)
            if (f.on_failure)
                write_proxy_get(c, m, f);
        c << "            if (!r.finish() || FAILED(r.call_status())) {\n";
        for (auto& f : method.params)
            if (f.on_failure)
                write_proxy_release(c, f);
        c << "                return call.reply_failed();\n            }\n"
          << "            return hr;\n        }\n";
    } else {
        c << "        if (FAILED(hr))\n            return hr;\n";
    }
    c << "        auto& r = call.reply();\n";
    for (auto& f : method.params)
        if (f.on_failure)
            write_proxy_get(c, m, f);
    for (auto& f : method.params)
        if (f.out && !f.on_failure)
            write_proxy_get(c, m, f);
    // The count a byte buffer states never exceeds the bytes that came.
    for (auto& f : method.params)
        if (!f.length_is.empty())
            c << "        if (r.ok() && std::uint64_t(*" << f.length_is << ") > " << f.name << "_length)\n"
              << "            *" << f.length_is << " = " << f.name << "_length;\n";
    for (auto& f : method.params)
        if (f.size_deref)
            c << "        if (r.ok() && std::uint64_t(*" << f.size_is << ") != " << f.name
              << "_count)\n            r.fail();\n";
    c << "        if (!r.finish() || FAILED(r.call_status())) {\n";
    for (auto& f : method.params)
        if (f.out)
            write_proxy_release(c, f);
    c << "            return call.reply_failed();\n        }\n"
      << "        return hr;\n    }\n\n";
}

// The IID an interface argument of the stub travels as: its own type's, or the one an [in] argument gives.
std::string stub_iid(const field& f) {
    return f.iid_is.empty() ? iid_of(f) : "a_" + f.iid_is;
}

void write_stub_case(std::ostream& c, const model& m, const method_def& method, int slot) {
    c << "    case " << slot << ": {\n";
    if (method.local) {
        c << "        (void)in;\n        hr = E_NOTIMPL;\n        return true;\n    }\n";
        return;
    }
    std::vector<std::string> args, cleanup, outputs, failure_outputs;
    for (auto& f : method.params) {
        const std::string x = "a_" + f.name;
        std::string vt = value_type(f);
        if (f.k == kind::blob) {
            c << "        std::vector<BYTE> " << x << ";\n";
            args.push_back(x + ".data()");
            if (f.out) {
                std::string n = x + ".size()";
                if (!f.length_is.empty())
                    n = "std::min<std::size_t>(" + n + ", std::size_t(a_" + f.length_is + "))";
                outputs.push_back("out.put_count(" + n + ");\n            out.put_bytes(" + x + ".data(), " +
                                  n + ");");
            }
        } else if (f.k == kind::itf && !f.size_is.empty()) {
            c << "        std::vector<" << f.type << "*> " << x << ";\n";
            args.push_back(x + ".data()");
            cleanup.push_back("for (auto* e : " + x + ")\n" + pad(12) + release_interface("e", 12, false));
            outputs.push_back("out.put_count(" + x + ".size());\n            for (auto* e : " + x +
                              ")\n                out.put_interface(e, " + iid_of(f) + ");");
        } else if (f.fixed) {
            c << "        " << vt << " " << x << "[" << f.fixed << "]{};\n";
            args.push_back(x);
            cleanup.push_back("for (auto& e : " + x + ")\n            release(e);");
            if (f.out)
                outputs.push_back("for (const auto& e : " + x + ")\n                put(out, e);");
        } else if (!f.size_is.empty() && !f.size_deref) {
            c << "        std::vector<" << vt << "> " << x << ";\n";
            args.push_back(x + ".data()");
            cleanup.push_back("for (auto& e : " + x + ")\n            release(e);");
            if (f.out)
                outputs.push_back("out.put_count(" + x + ".size());\n            for (const auto& e : " + x +
                                  ")\n                put(out, e);");
        } else if (f.size_deref) {
            c << "        " << vt << "* " << x << " = nullptr;\n";
            args.push_back("&" + x);
            std::string n = "std::size_t(a_" + f.size_is + ")";
            cleanup.push_back(release_allocated(x, "std::size_t", n, 8));
            outputs.push_back("out.put_array_count(" + x + ", " + n +
                              ");\n            for (std::size_t i = 0; " + x + " && i < " + n +
                              "; ++i)\n                put(out, " + x + "[i]);");
        } else if (is_text(f.k)) {
            c << "        " << vt << " " << x << " = nullptr;\n";
            if (f.k == kind::sid && f.type == "SID*")
                args.push_back(f.out ? "reinterpret_cast<SID**>(&" + x + ")"
                                     : "static_cast<SID*>(" + x + ")");
            else
                args.push_back(f.out ? "&" + x : x);
            cleanup.push_back(free_text(f, x));
            if (f.out)
                outputs.push_back(put_text("out", f, x));
        } else if (f.k == kind::itf) {
            std::string t = f.type == "void" ? "IUnknown" : f.type;
            c << "        " << t << "* " << x << " = nullptr;\n";
            args.push_back(f.out ? (f.type == "void" ? "reinterpret_cast<void**>(&" + x + ")" : "&" + x) : x);
            cleanup.push_back(release_interface(x, 8, false));
            if (f.out)
                outputs.push_back("out.put_interface(" + x + ", " + stub_iid(f) + ");");
        } else {
            c << "        " << vt << " " << x << "{};\n";
            bool pointer = f.stars == 1;
            if (f.unique && !f.out) {
                c << "        std::uint8_t " << x << "_present = 0;\n";
                args.push_back(x + "_present ? &" + x + " : nullptr");
            } else {
                args.push_back(pointer ? "&" + x : x);
            }
            cleanup.push_back("release(" + x + ");");
            if (f.out)
                (f.on_failure ? failure_outputs : outputs).push_back("put(out, " + x + ");");
        }
    }
    // Inputs in order.
    for (auto& f : method.params) {
        if (!f.in)
            continue;
        const std::string x = "a_" + f.name;
        if (f.k == kind::blob) {
            c << "        {\n            bool present = false;\n"
              << "            std::uint32_t n = in.get_array_count(1, present);\n"
              << "            if (const std::byte* p = in.take(n))\n"
              << "                " << x
              << ".assign(reinterpret_cast<const BYTE*>(p), reinterpret_cast<const BYTE*>(p) + n);\n"
              << "        }\n";
        } else if (f.fixed) {
            c << "        for (auto& e : " << x << ")\n            get(in, e);\n";
        } else if (!f.size_is.empty()) {
            c << "        {\n            bool present = false;\n            " << x
              << ".resize(in.get_array_count(" << min_wire(m, f) << ", present));\n        }\n"
              << "        for (auto& e : " << x << ")\n            get(in, e);\n";
        } else if (is_text(f.k)) {
            emit(c, 8, get_text("in", f, x, true));
        } else if (f.k == kind::itf) {
            c << "        in.get_interface(" << stub_iid(f) << ", reinterpret_cast<void**>(&" << x << "));\n";
        } else if (f.unique) {
            c << "        in.get(" << x << "_present);\n        if (" << x
              << "_present > 1)\n            in.fail();\n"
              << "        if (" << x << "_present)\n            get(in, " << x << ");\n";
        } else {
            c << "        get(in, " << x << ");\n";
        }
    }
    c << "        bool well_formed = in.finish();\n";
    // A counted [in] array came with the size its count argument gives; an [out] one is made that size,
    // unless a reply could not carry it.
    for (auto& f : method.params) {
        if (f.size_is.empty() || f.size_deref)
            continue;
        const std::string x = "a_" + f.name;
        if (f.in) {
            c << "        if (" << x << ".size() != std::uint64_t(a_" << f.size_is
              << "))\n            well_formed = false;\n";
            continue;
        }
        std::string most = f.k == kind::blob ? "krx::remoting::max_byte_buffer"
                           : f.k == kind::itf
                               ? "krx::remoting::max_message_bytes / sizeof(void*)"
                               : "krx::remoting::max_message_bytes / sizeof(" + value_type(f) + ")";
        c << "        if (std::uint64_t(a_" << f.size_is << ") > " << most
          << ")\n            well_formed = false;\n"
          << "        else\n            " << x << ".resize(std::size_t(a_" << f.size_is << "));\n";
    }
    c << "        if (well_formed && SUCCEEDED(in.call_status()))\n"
      << "            hr = self->" << method.name << "(";
    for (std::size_t k = 0; k < args.size(); ++k)
        c << (k ? ", " : "") << args[k];
    c << ");\n        else\n            hr = in.call_status();\n";
    if (!failure_outputs.empty()) {
        c << "        if (well_formed) {\n";
        for (auto& o : failure_outputs)
            c << "            " << o << "\n";
        c << "        }\n";
    }
    if (!outputs.empty()) {
        c << "        if (well_formed && SUCCEEDED(hr)) {\n";
        for (auto& o : outputs)
            c << "            " << o << "\n";
        c << "        }\n";
    }
    for (auto& s : cleanup)
        c << "        " << s << "\n";
    c << "        return well_formed;\n    }\n";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw failure{path + ": error: cannot read the file"};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw failure{path + ": error: cannot write the file"};
}

std::string u16(const std::string& s) { return "u\"" + s + "\""; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: krxidl INPUT HEADER SOURCE\n";
        return 2;
    }
    try {
        std::string input = argv[1];
        std::string stem = input.substr(input.find_last_of('/') + 1);
        stem = stem.substr(0, stem.find('.'));
        parser p(input, read_file(input));
        model m = parse(p, stem);
        std::string header_name = std::string(argv[2]).substr(std::string(argv[2]).find_last_of('/') + 1);

        std::ostringstream h, c;
        std::string banner = "// Generated by krxidl from " + stem + input.substr(input.find_last_of('/') + 1 + stem.size()) +
                             "; do not edit.\n";
        h << banner << "#pragma once\n\n#include <krx/com/uuid.h>\n#include <krx/remoting/wire.h>\n"
          << "#include <win/oleauto.h>\n#include <win/rpcproxy.h>\n#include <win/security.h>\n#include <win/unknwn.h>\n";
        std::set<std::string> headers;
        for (auto& i : m.interfaces)
            if (!i.declared_in.empty() && headers.insert(i.declared_in).second)
                h << "#include <" << i.declared_in << ">\n";
        for (auto& r : m.records)
            if (!r.declared_in.empty() && headers.insert(r.declared_in).second)
                h << "#include <" << r.declared_in << ">\n";
        for (auto& u : m.unions)
            if (headers.insert(u.declared_in).second)
                h << "#include <" << u.declared_in << ">\n";
        for (auto& e : m.enums)
            if (headers.insert(e.second).second)
                h << "#include <" << e.second << ">\n";
        h << "\n";
        c << banner << "#include \"" << header_name << "\"\n\n#include <krx/remoting/proxy.h>\n#include <win/combaseapi.h>\n\n"
          << "#include <algorithm>\n#include <cstdint>\n#include <span>\n#include <vector>\n\n"
          << "namespace krx::remoting {\n\n";
        if (!m.enums.empty()) {
            h << "namespace krx::remoting {\n";
            for (auto& e : m.enums)
                h << "inline void put(writer& w, " << e.first << " v) { w.put(static_cast<std::int32_t>(v)); }\n"
                  << "inline void get(reader& r, " << e.first << "& v) {\n    std::int32_t x = 0;\n    r.get(x);\n"
                  << "    v = static_cast<" << e.first << ">(x);\n}\n"
                  << "inline void release(" << e.first << "&) {}\n";
            h << "} // namespace krx::remoting\n\n";
        }
        for (auto& u : m.unions)
            write_union(h, c, u);
        for (auto& r : m.records)
            write_record(h, c, m, r);
        c << "} // namespace krx::remoting\n\nnamespace {\n\nusing namespace krx::remoting;\n\n";

        for (auto& i : m.interfaces) {
            if (i.external)
                continue;
            if (i.declared_in.empty()) {
                h << "inline constexpr IID IID_" << i.name << " = " << iid_initialiser(p, i) << ";\n\n"
                  << "struct " << i.name << " : " << i.base << " {\n";
                for (auto& method : i.methods)
                    h << "    virtual " << signature(method) << " = 0;\n";
                h << "\nprotected:\n    ~" << i.name << "() = default;\n};\n\nKRX_UUID(" << i.name << ", IID_" << i.name
                  << ")\n\n";
            }
            auto chain = m.chain(i);
            c << "class " << i.name << "_proxy final : public " << i.name << ", public interface_proxy {\npublic:\n"
              << "    explicit " << i.name << "_proxy(proxy_manager& manager) : interface_proxy(manager, IID_" << i.name
              << ") {}\n"
              << "    HRESULT QueryInterface(REFIID iid, void** object) override { return manager_query(iid, object); }\n"
              << "    ULONG AddRef() override { return manager_add_ref(); }\n"
              << "    ULONG Release() override { return manager_release(); }\n"
              << "    IUnknown* interface_pointer() override { return static_cast<" << i.name << "*>(this); }\n\n";
            for (std::size_t k = 0; k < chain.size(); ++k)
                write_proxy_method(c, m, *chain[k], static_cast<int>(k) + 3);
            c << "};\n\n";
            c << "interface_proxy* make_" << i.name << "_proxy(proxy_manager& manager) {\n"
              << "    return new " << i.name << "_proxy(manager);\n}\n\n";
            c << "bool " << i.name << "_stub(void* object, ULONG slot, reader& in, writer& out, HRESULT& hr) {\n"
              << "    auto* self = static_cast<" << i.name << "*>(object);\n    (void)out;\n    switch (slot) {\n";
            for (std::size_t k = 0; k < chain.size(); ++k)
                write_stub_case(c, m, *chain[k], static_cast<int>(k) + 3);
            c << "    default:\n        (void)self;\n        (void)hr;\n        return false;\n    }\n}\n\n";
        }
        c << "} // namespace\n\n";

        // Registration and the proxy table.
        h << "// Makes the interfaces of this group marshallable in the process.\nvoid " << m.group
          << "_register_interfaces();\n"
          << "// The group's rows for NdrDllRegisterProxy.\nkrx::com::proxy_table " << m.group << "_proxy_table();\n";
        c << "void " << m.group << "_register_interfaces() {\n";
        for (auto& i : m.interfaces)
            if (!i.external)
                c << "    register_interface({" << u16(i.name) << ", IID_" << i.name << ", " << 3 + m.chain(i).size()
              << ", make_" << i.name << "_proxy, " << i.name << "_stub});\n";
        c << "}\n\nkrx::com::proxy_table " << m.group << "_proxy_table() {\n"
          << "    static const krx::com::proxy_interface rows[] = {\n";
        for (auto& i : m.interfaces)
            if (!i.external)
                c << "        {" << u16(i.name) << ", IID_" << i.name << ", " << 3 + m.chain(i).size() << ", "
              << (i.base == "IUnknown" ? std::string("GUID_NULL") : "IID_" + i.base) << "},\n";
        c << "    };\n    return rows;\n}\n";
        if (std::all_of(m.interfaces.begin(), m.interfaces.end(), [](auto& i) { return i.external; }))
            p.error("the file defines no interface");

        write_file(argv[2], h.str());
        write_file(argv[3], c.str());
    } catch (const failure& f) {
        std::cerr << f.message << "\n";
        return 1;
    }
    return 0;
}
