/*
 * Reads an interface description by recursive descent and returns it as a model. parse loops over
 * the top-level declarations, hands the longer ones to a routine of their own, and appends each
 * finished definition to the model. classify turns a type name and its stars into a kind, and the
 * record, argument and union checks then work from that kind. Type names are looked up in the
 * model as read so far, so a type has to be declared before it is used; the base of a bodiless
 * interface is the exception and is checked once the file is read. Much of the code uses a value
 * right after testing it with p.error, so it counts on p.error not returning.
 */
#include "parser.h"

#include "class_entries.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace krxidl {

// Yields a pointer into the scalars table, or null when the name is no scalar. min_wire and
// parse_value dereference the result without a test, because the type they pass was accepted as a
// scalar beforehand.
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
    // The type keeps its REF name here: check_param looks for that prefix to demand that such an
    // argument is written without a star.
    if (t == "REFIID" || t == "REFCLSID" || t == "REFGUID") {
        f.k = kind::guid;
        return;
    }
    // Monikers are values: the pointer is the value, what stars remain are the argument's own.
    if (t == "IMoniker" && f.stars >= 1) {
        // For [out] IMoniker** this leaves one star, for [in] IMoniker* none, which is what
        // check_param asks of a moniker. The rewritten type is a name that the tests here do not
        // know, so a field must go through classify only once; the same holds for SID below.
        f.k = kind::moniker;
        --f.stars;
        f.type = "IMoniker*";
        return;
    }
    // void is a byte buffer only with size_is and without iid_is. With iid_is it goes on to the
    // interface case at the end of the chain.
    if (t == "void" && f.iid_is.empty() && !f.size_is.empty()) {
        f.k = kind::blob;
        return;
    }
    // Kinds are tried in this order and the first match wins. A handle gets a kind instead of an
    // error because [local] methods may take one; records and carried methods refuse it
    // themselves.
    if (m.is_opaque(t) ||
        std::any_of(std::begin(handles), std::end(handles), [&](const char* h) { return t == h; }))
        f.k = kind::handle;
    else if (find_scalar(t) || m.is_enum(t))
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

// The kinds that may be elements of a counted or fixed array. check_param also uses it to decide
// which [in] pointers may be unique.
bool is_value(kind k) {
    return k == kind::scalar || k == kind::guid || k == kind::record || k == kind::moniker;
}

// The least number of bytes that one element of the field adds to a record. Stars, size_is and the
// fixed length are left to parse_record, which multiplies or replaces the result.
std::size_t min_wire(const model& m, const field& f) {
    std::size_t one = 0;
    switch (f.k) {
    case kind::scalar:
        // classify gives enumerations the scalar kind too, so they have to be told apart first:
        // find_scalar may return null for an enumeration's name.
        one = m.is_enum(f.type) ? 4 : static_cast<std::size_t>(find_scalar(f.type)->bytes);
        break;
    case kind::guid:
        one = 16;
        break;
    case kind::record:
        // The nested record's own total is final by now, since a record enters the model only
        // after its closing brace.
        one = m.find_record(f.type)->min_wire;
        break;
    case kind::bstr:
    case kind::wstr:
        one = 4;
        break;
    case kind::sid:
        one = 1;
        break;
    case kind::itf:
        one = 1;
        break;
    case kind::choice:
        // An arm of a union may be empty, so nothing can be counted on.
        one = 0;
        break;
    case kind::moniker:
        one = 1;
        break;
    case kind::blob:
        one = 1;
        break;
    case kind::handle: // refused wherever it would be carried
        one = 0;
        break;
    }
    return one;
}

// Returns the attribute names in the order written, or an empty list when no '[' follows; what
// they mean is left in f. A repeated attribute is accepted, and a second size_is replaces the
// first.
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
            // The star is mandatory here, as the length is always read through an [out] pointer,
            // whereas for size_is the star is optional and selects between two meanings.
            p.expect('(');
            p.expect('*');
            f.length_is = p.word();
            p.expect(')');
        } else if (a == "size_is") {
            p.expect('(');
            // Remembers whether the count is N itself or what N points to; check_param demands a
            // different direction and star count of N in each case.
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

// Reads [const] TYPE {*} NAME [ '[' N ']' ]. const is recognised only before the type, and the
// kind stays open until classify runs.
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
        // Zero has to be refused, not just negative numbers: everywhere else f.fixed == 0 means
        // that the field is no array.
        if (f.fixed <= 0)
            p.error("an array needs a size", f.line);
        p.expect(']');
    }
}

// NAME or NAME::NAME...: a C++ name, qualified by its namespaces.
std::string qualified_name(parser& p) {
    std::string n = p.word();
    // One colon commits to a qualified name, because a second must follow. A name that may be
    // followed by a single ':' therefore has to be read with p.word, as parse_interface does
    // before the base.
    while (p.accept(':')) {
        p.expect(':');
        n += "::" + p.word();
    }
    return n;
}

// Builds the record without adding it to m. While its fields are read the record is still unknown
// to classify, so it cannot contain itself, directly or as the element of a counted array.
record_def parse_record(parser& p, model& m) {
    record_def r;
    r.name = p.word();
    if (m.find_record(r.name) || m.find_interface(r.name))
        p.error("'" + r.name + "' defined twice");
    // record NAME = CPP_STRUCT: the struct of the declaring header that NAME stands for.
    if (p.accept('='))
        r.cpp_type = qualified_name(p);
    p.expect('{');
    while (!p.accept('}')) {
        field f;
        // The bracket is tried as [local], then as [switch_is(...)], then as a general attribute
        // list. Each failed try puts the '[' back so that the next one starts from the same place.
        // Both special forms demand ']' at once, so they cannot be combined with other attributes.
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
                // Although nothing is carried and min_wire stays as it is, the record still counts
                // as holding pointers, so check_param refuses it for [in, out] and for on_failure.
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
        // The attribute parser is shared with method arguments, so whatever has no meaning in a
        // record is turned away here. unique is let through only together with size_is.
        if (f.in || f.out || (f.unique && f.size_is.empty()) || !f.iid_is.empty() || f.size_deref ||
            f.on_failure || !f.length_is.empty())
            p.error(
                "a record field takes only size_is(FIELD) (with unique), switch_is(FIELD), or local alone");
        parse_declarator(p, f);
        p.expect(';');
        classify(p, m, f);
        // Compares two truth values: a union without switch_is and switch_is on anything but a
        // union both fail.
        if ((f.k == kind::choice) != !f.switch_is.empty())
            p.error("a union field, and only one, needs switch_is(FIELD)", f.line);
        if (f.k == kind::choice) {
            // r.fields holds only the fields before this one, as f is appended at the end of the
            // pass. The selector must therefore precede its union, and the same lookup below makes
            // a count precede its array.
            auto it = std::find_if(r.fields.begin(), r.fields.end(),
                                   [&](auto& o) { return o.name == f.switch_is; });
            if (it == r.fields.end() || it->k != kind::scalar || it->stars || it->fixed)
                p.error("switch_is names no earlier scalar field", f.line);
            if (f.stars || f.fixed)
                p.error("a union field is a value", f.line);
            // A union arm can be a record with pointers, so the flag has to travel from the arm
            // through the union to this record.
            if (m.find_union(f.type)->has_pointers)
                r.has_pointers = true;
            // Leaves min_wire alone, in agreement with the 0 that the function of that name gives
            // for a union.
            r.fields.push_back(f);
            continue;
        }
        if (f.k == kind::blob)
            p.error("a record holds no byte buffer", f.line);
        if (f.k == kind::handle)
            p.error("a record cannot carry '" + f.type + "': it stays in its process", f.line);
        if (f.k == kind::itf) {
            bool counted = !f.size_is.empty();
            // A single interface pointer is written with one star and a counted array of them with
            // two, so the expected number follows from whether size_is was given.
            if (f.stars != (counted ? 2 : 1) || f.fixed || f.type == "void")
                p.error("an interface pointer field is ITF* NAME, or [size_is(FIELD)] ITF** NAME", f.line);
            if (counted) {
                auto it = std::find_if(r.fields.begin(), r.fields.end(),
                                       [&](auto& o) { return o.name == f.size_is; });
                if (it == r.fields.end() || it->k != kind::scalar || it->stars || it->fixed)
                    p.error("size_is names no earlier scalar field", f.line);
            }
            r.has_pointers = true;
            r.min_wire += counted ? 4 : 1;
            r.fields.push_back(f);
            continue;
        }
        // A moniker field is written with a star, but classify has already taken it off, so it
        // passes the test below that refuses pointers without size_is.
        if (f.k == kind::moniker)
            r.has_pointers = true;
        bool counted = !f.size_is.empty();
        if (counted) {
            // The one star allowed is the array itself. Elements that are texts, SIDs or interface
            // pointers are not accepted on this path.
            if (f.stars != 1 || !is_value(f.k) || f.fixed)
                p.error("size_is needs a pointer to scalars, GUIDs or records", f.line);
            auto it =
                std::find_if(r.fields.begin(), r.fields.end(), [&](auto& o) { return o.name == f.size_is; });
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
        // Since the inner record's flag was settled the same way, pointers at any depth of nesting
        // reach the outermost record.
        if (f.k == kind::record && m.find_record(f.type)->has_pointers)
            r.has_pointers = true;
        // A counted array adds 4 whatever its element, since it may have no elements. Otherwise
        // the element size is multiplied by the fixed length: GUID id; GUID ids[2]; gives 16 + 16
        // * 2 = 48.
        r.min_wire += counted ? 4 : min_wire(m, f) * (f.fixed ? f.fixed : 1);
        r.fields.push_back(f);
    }
    if (r.fields.empty())
        p.error("empty record " + r.name);
    return r;
}

// Settles and checks one argument of a carried method. f is the element of method.params at index,
// so its kind and default direction are stored in place, and calling in index order lets later
// arguments rely on earlier ones. Counted and fixed arrays are dealt with first and return; what
// remains is a single value, whose star count is compared with the one its kind and direction
// require.
void check_param(parser& p, const model& m, const method_def& method, field& f, std::size_t index) {
    if (!f.in && !f.out)
        f.in = true;
    classify(p, m, f);
    // A name found at index or beyond gives null, so an argument cannot refer to itself or to a
    // later one.
    auto earlier = [&](const std::string& n) -> const field* {
        for (std::size_t i = 0; i < method.params.size(); ++i)
            if (method.params[i].name == n)
                return i < index ? &method.params[i] : nullptr;
        return nullptr;
    };
    // Looks at every argument, because a count may come after its buffer. One that stands later
    // has not been through check_param yet: its direction is just as written, without the default
    // [in], and its kind is not settled.
    auto any = [&](const std::string& n) -> const field* {
        for (auto& o : method.params)
            if (o.name == n)
                return &o;
        return nullptr;
    };
    auto bad = [&](const std::string& why) { p.error("argument '" + f.name + "': " + why, f.line); };
    if (f.k == kind::handle)
        bad(f.type + " stays in its process: only a [local] method takes it");
    if (!f.iid_is.empty()) {
        // The usual shape is REFIID riid, [out, iid_is(riid)] void** ppv. The id must be a pure
        // input, so that it is known before the call is made.
        const field* riid = earlier(f.iid_is);
        if (f.k != kind::itf || !riid || riid->k != kind::guid || !riid->in || riid->out)
            bad("iid_is needs an earlier [in] IID argument");
    }
    if (f.on_failure && !(f.out && !f.in && f.size_is.empty() && !f.fixed &&
                          (f.k == kind::scalar || f.k == kind::guid ||
                           (f.k == kind::record && !m.find_record(f.type)->has_pointers))))
        bad("on_failure applies to [out] scalars, GUIDs and records without pointers");
    if (!f.length_is.empty()) {
        const field* n = any(f.length_is);
        if (f.k != kind::blob || !f.out)
            bad("length_is applies to an [out] byte buffer");
        if (!n || n->k != kind::scalar || n->fixed || !n->out || n->in || n->stars != 1)
            bad("length_is(*L) needs an [out] scalar L");
    }
    // Everything with size_is is decided inside this block and leaves by a return, so the rules
    // for single values below never see a counted array.
    if (!f.size_is.empty()) {
        const field* n = any(f.size_is);
        if (!n || n->k != kind::scalar || n->fixed)
            bad("size_is names no scalar argument");
        if (f.fixed)
            bad("an array is counted or of fixed size, not both");
        // size_is(N) wants a plain input, as in [in] ULONG n, [in, size_is(n)] const GUID* p.
        // size_is(*N) wants a count that the callee fills in, as in [out] ULONG* n, [out,
        // size_is(*n)] GUID** p. n is dereferenced here on the strength of the null test above.
        if (f.size_deref ? !(n->out && !n->in && n->stars == 1) : !(n->in && !n->out && n->stars == 0))
            bad(f.size_deref ? "size_is(*N) needs an [out] N" : "size_is(N) needs an [in] N");
        if (f.k == kind::blob) {
            // An input buffer must be const and an output buffer must not be [in] as well; both
            // take exactly one star and the count by value.
            if (f.size_deref || f.stars != 1 || (f.in && f.out) || (f.in && !f.is_const) || f.unique ||
                f.fixed)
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
        // With size_is(*N) the callee supplies the array, hence two stars and output only. With
        // size_is(N) one star is enough in either direction, but not in both at once.
        if (f.size_deref ? !(f.out && !f.in && f.stars == 2) : f.stars != 1 || (f.in && f.out))
            bad("a counted array is [in] T* or [out] T* (size_is(N)), or [out] T** (size_is(*N))");
        if (f.unique)
            bad("counted arrays cannot be unique");
        return;
    }
    if (f.fixed) {
        // The brackets already provide the indirection, so no star may be added. A moniker array
        // still passes, as classify has removed the star of its type.
        if (!is_value(f.k) || f.stars || (f.in && f.out))
            bad("fixed arrays are [in] or [out] arrays of scalars, GUIDs or records");
        return;
    }
    // The number of stars that the argument's kind and direction call for; the test after the
    // switch compares it with what was written.
    int want = 0;
    bool in_out = f.in && f.out;
    switch (f.k) {
    case kind::scalar:
    case kind::guid:
        // An output needs one star and an [in] REFIID none. For other inputs -1 means undecided,
        // and the next line accepts both forms: DWORD n gives 0 and const GUID* p gives 1. With
        // two stars want becomes 0 and the argument is refused; unique insists on the pointer
        // form.
        want = f.out ? 1 : (f.type.rfind("REF", 0) == 0 ? 0 : -1);
        if (want == -1)
            want = f.unique ? 1 : (f.stars == 1 ? 1 : 0);
        break;
    case kind::record:
        // An [in] record goes by value or by pointer.
        want = f.out || f.stars == 1 ? 1 : 0;
        // The lookup cannot fail, as the kind is record only when find_record knew the type.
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
    case kind::handle: // refused above
        break;
    case kind::bstr:
    case kind::wstr:
    case kind::sid:
        if (in_out)
            bad("texts and SIDs are [in] or [out]");
        // BSTR and the other types here are pointers by themselves, so an input has no star and an
        // output has one, as in [out] BSTR* text.
        want = f.out ? 1 : 0;
        break;
    case kind::itf:
        if (in_out)
            bad("interface pointers are [in] or [out]");
        // An interface pointer needs one star to exist at all, and an output one more: ITF* as
        // input, ITF** as output. void with iid_is follows the same rule.
        want = f.out ? 2 : 1;
        break;
    case kind::choice:
        bad("a union travels only as a record field with switch_is");
    }
    if (f.stars != want)
        bad("wrong indirection for its direction");
    // For an [in] pointer unique is judged separately below, where GUIDs, monikers and records
    // with pointers are not excluded by kind.
    if (f.unique && f.out &&
        (f.in || f.stars != 1 ||
         !(f.k == kind::scalar || (f.k == kind::record && !m.find_record(f.type)->has_pointers))))
        bad("unique applies to [out] pointers only for scalars and records without pointers");
    if (f.unique && !f.out && (f.stars != 1 || !is_value(f.k)))
        bad("unique applies to [in] pointers to scalars, GUIDs or records");
    if (f.out && (f.type == "LPCWSTR" || f.type == "LPCOLESTR"))
        bad("a const text cannot be an output");
}

// Reads an interface after its keyword, in one of three forms: a name alone, a bodiless one with
// uuid and method count, or one described with its methods. The result is returned for the caller
// to append, though an earlier name-only entry may be removed from m on the way.
interface_def parse_interface(parser& p, model& m, std::string declared_in, bool forward = false,
                              const std::string& ns = "") {
    interface_def i;
    i.line = p.line();
    i.ns = ns;
    i.declared_in = std::move(declared_in);
    i.name = p.word();
    // A forward declaration may precede the interface's own definition (interfaces that name each other).
    const interface_def* earlier = m.find_interface(i.name);
    // A second appearance is allowed in two cases: a [forward] name that is now written by this
    // file, or a name declared by a header that appears again with the same header.
    bool defines_forward = earlier && earlier->external &&
                           (earlier->forward ? i.declared_in.empty() : earlier->declared_in == i.declared_in);
    if (m.find_record(i.name) || (earlier && !defines_forward) || m.is_enum(i.name))
        p.error("'" + i.name + "' defined twice");
    // The name-only entry gives way when more than a name follows, so that the full definition is
    // the one lookups find. The pointer earlier may refer to the erased entry and must not be used
    // after this.
    if (defines_forward && p.peek() != ';')
        std::erase_if(m.interfaces, [&](const interface_def& o) { return o.name == i.name; });
    if (p.accept(';')) {
        i.forward = forward;
        if (i.declared_in.empty() && !forward)
            p.error("an interface of another group needs declared(\"HEADER\")");
        // An external entry is known by name only; the closing checks in parse pass over it.
        i.external = true;
        return i;
    }
    p.expect(':');
    i.base = p.word();
    if (!p.accept_word("uuid"))
        p.error("expected uuid(...)");
    p.expect('(');
    // Taken as raw text. Its form is checked at the end of parse, by uuid_digits.
    i.uuid = p.until(')');
    if (p.accept_word("methods"))
        i.stated_count = p.number();
    // krxidl writes every interface, bodiless or described, but the platform's standard ones, whose headers
    // it checks.
    if (!i.declared_in.empty() && i.declared_in.rfind("win/", 0) != 0)
        p.error("only a standard interface of a platform header (win/...) is declared by a header; " +
                    i.name + " is written from this file",
                i.line);
    // Bodiless: its base is checked once the whole file is read, as the table's order may name it first.
    if (p.accept(';')) {
        // The stated number is the full table size: an interface adding two methods directly to
        // IUnknown states 5.
        if (i.stated_count < 3)
            p.error("a bodiless interface states its methods, IUnknown's three included", i.line);
        i.bodiless = true;
        return i;
    }
    const interface_def* base = m.find_interface(i.base);
    // A described interface needs a base whose methods are known, because parse counts them
    // through the chain. That rules out bases that are bodiless or only named, while an imported
    // base has its methods and is accepted.
    if (i.base != "IUnknown" && (!base || (base->external && !base->imported) || base->bodiless))
        p.error("unknown base interface '" + i.base + "'", i.line);
    p.expect('{');
    // The interface may name itself (enumerators' Clone).
    interface_def self;
    self.name = i.name;
    self.external = true;
    m.interfaces.push_back(self);
    std::set<std::string> names;
    while (!p.accept('}')) {
        method_def method;
        method.doc = p.take_doc();
        method.line = p.line();
        if (p.accept('[')) {
            if (!p.accept_word("local"))
                p.error("expected [local]");
            p.expect(']');
            method.local = true;
        }
        method.name = p.word();
        // Overloading is not possible within an interface. Names inherited from the base are not
        // compared here.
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
        // An interface of a namespace is never carried: its methods take any type.
        if (!i.ns.empty())
            method.local = true;
        // Runs only once the whole argument list is read, since size_is and length_is may name a
        // later argument. Arguments of a local method skip this entirely, so their kind and
        // default direction are never settled.
        for (std::size_t k = 0; !method.local && k < method.params.size(); ++k)
            check_param(p, m, method, method.params[k], k);
        i.methods.push_back(method);
    }
    m.interfaces.pop_back();
    return i;
}

namespace {

// The uuid's 32 hex digits, or empty when it is not of the form 8-4-4-4-12.
std::string uuid_digits(const std::string& u) {
    static const int groups[] = {8, 4, 4, 4, 12};
    std::size_t pos = 0;
    std::string hex;
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < groups[g]; ++k, ++pos) {
            if (pos >= u.size() || !std::isxdigit(static_cast<unsigned char>(u[pos])))
                return {};
            hex += u[pos];
        }
        // The increment inside the test steps over the hyphen, so the next group starts right
        // behind it. The last group has no hyphen after it.
        if (g < 4 && (pos >= u.size() || u[pos++] != '-'))
            return {};
    }
    // Anything left over makes the uuid malformed. A good one is exactly 36 characters long: 32
    // digits and four hyphens, without braces or blanks.
    return pos == u.size() ? hex : std::string();
}

} // namespace

// Writes the uuid as a C++ initialiser for a GUID. 00000000-0000-0000-C000-000000000046 becomes
// {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}. The failure
// thrown for a malformed one has no line, so parse_constant catches it and reports again with the
// constant's line.
std::string iid_initialiser(const interface_def& i) {
    std::string hex = uuid_digits(i.uuid);
    if (hex.empty())
        throw failure{"malformed uuid of " + i.name};
    std::string s = "{0x" + hex.substr(0, 8) + ", 0x" + hex.substr(8, 4) + ", 0x" + hex.substr(12, 4) + ", {";
    // The first 16 digits are used up by the three leading numbers; the other 16 give eight bytes
    // of two digits each.
    for (int b = 0; b < 8; ++b)
        s += (b ? ", 0x" : "0x") + hex.substr(16 + 2 * b, 2);
    return s + "}}";
}

namespace {

// [declared("HEADER")] import "FILE";: the interfaces, records, enumerations and unions of FILE (relative to
// this file's folder), as declared by HEADER, its generated declarations. Their marshalling, proxies and
// stubs are those of FILE's own group.
void parse_import(parser& p, model& m, const std::string& header) {
    if (header.empty())
        p.error("an import needs declared(\"HEADER\"), the header of the imported file");
    std::string name = p.quoted();
    p.expect(';');
    // Without a '/' find_last_of returns npos, and adding 1 wraps to 0, so the folder is empty and
    // the name is used as it stands. The file name below is cut out by the same trick.
    std::string folder = p.file().substr(0, p.file().find_last_of('/') + 1);
    std::ifstream in(folder + name, std::ios::binary);
    if (!in)
        p.error("cannot read the imported file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    parser imported_parser(folder + name, text.str());
    std::string file = name.substr(name.find_last_of('/') + 1);
    // Cuts at the first dot, so a name such as a.b.c yields a.
    std::string stem = file.substr(0, file.find('.'));
    // The imported file is read into a model of its own and has to pass all checks of parse,
    // including the last one, that it defines an interface or a class itself. Its own imports are
    // resolved in the same call.
    model imported = parse(imported_parser, stem);
    for (auto& i : imported.interfaces) {
        // The entry already in m wins, so a definition that arrives through two imports is taken
        // once.
        if (m.find_interface(i.name))
            continue;
        interface_def copy = i;
        // A forward entry is copied unchanged, which still allows this file to define the
        // interface. The others become external, so the closing checks are not repeated, and
        // imported, so they can serve as a base.
        if (!copy.forward) {
            copy.imported = true;
            copy.external = true;
            if (copy.declared_in.empty())
                copy.declared_in = header;
        }
        m.interfaces.push_back(copy);
    }
    for (auto& r : imported.records) {
        if (m.find_record(r.name))
            continue;
        record_def copy = r;
        copy.imported = true;
        if (copy.declared_in.empty())
            copy.declared_in = header;
        m.records.push_back(copy);
    }
    for (auto& e : imported.enums)
        if (!m.is_enum(e.name)) {
            m.enums.push_back(e);
            m.enums.back().imported = true;
            if (e.declared_in.empty())
                m.enums.back().declared_in = header;
        }
    for (auto& u : imported.unions)
        if (!m.find_union(u.name)) {
            m.unions.push_back(u);
            // No header has to be filled in as for the others, because parse accepts a union only
            // with declared("HEADER").
            m.unions.back().imported = true;
        }
    // Only files imported directly are listed in m.imports. Constants, opaque types and classes of
    // the imported file are not copied into this model.
    m.imports.push_back({header, stem});
}

// parse_value takes its range from this list. A new unsigned scalar has to be entered here too, or
// its upper half would be refused as too large.
bool is_unsigned(const std::string& type) {
    static const char* const names[] = {"BYTE",      "UCHAR",   "BOOLEAN",     "USHORT",
                                        "WORD",      "UINT",    "ULONG",       "DWORD",
                                        "ULONGLONG", "DWORD64", "ACCESS_MASK", "SECURITY_INFORMATION"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return type == n; });
}

bool is_integer(const std::string& type) {
    // find_scalar's pointer serves as the truth value, so every scalar except the two
    // floating-point types counts as an integer.
    return find_scalar(type) && type != "FLOAT" && type != "DOUBLE";
}

// ("TEXT")] of [label("TEXT")]: the text an editor shows for the value that follows.
std::string parse_label(parser& p) {
    // Starts behind the word label and consumes the closing ']' as well, so a label shares its
    // bracket with nothing else.
    p.expect('(');
    std::string text = p.quoted();
    p.expect(')');
    p.expect(']');
    if (text.empty() || text.find('\\') != std::string::npos)
        p.error("a label is a text, without backslashes");
    return text;
}

// Whether N already names something of the file, an enumerator or a constant included.
bool is_taken(const model& m, const std::string& n) {
    // Opaque types are not covered, so the type declaration in parse asks m.is_opaque as well.
    // Enumerators of all enumerations and the constants share one set of names.
    if (m.is_enum(n) || m.find_record(n) || m.find_interface(n) || m.find_union(n) || find_scalar(n))
        return true;
    auto named = [&](const named_value& v) { return v.name == n; };
    return std::any_of(m.constants.begin(), m.constants.end(), named) ||
           std::any_of(m.enums.begin(), m.enums.end(), [&](const enum_def& e) {
               return std::any_of(e.values.begin(), e.values.end(), named);
           });
}

// = VALUE: a decimal or 0x hexadecimal integer, with '-' for a negative one, that TYPE holds.
void parse_value(parser& p, named_value& v, const std::string& type) {
    p.expect('=');
    bool negative = p.accept('-');
    std::string w = p.word();
    // A bare 0x is too short to count as hexadecimal and then fails the decimal digit test because
    // of its x.
    bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    std::string digits = hex ? w.substr(2) : w;
    auto digit = [&](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c))
                   : std::isdigit(static_cast<unsigned char>(c));
    };
    // These lengths keep stoull from overflowing: 16 hex digits fill 64 bits exactly, and the
    // largest number of 19 decimal digits is still below 2^64. An unsigned value that needs 20
    // decimal digits has to be written in hexadecimal.
    if (digits.empty() || digits.size() > (hex ? 16u : 19u) ||
        !std::all_of(digits.begin(), digits.end(), digit))
        p.error("expected an integer value for " + v.name);
    unsigned long long u = std::stoull(digits, nullptr, hex ? 16 : 10);
    int bits = find_scalar(type)->bytes * 8;
    bool uns = is_unsigned(type);
    // For LONG this gives 2147483647, or 2147483648 after a minus sign. A hexadecimal number is
    // judged by its size, not its bit pattern, so 0xFFFFFFFF does not fit LONG and must be written
    // -1. The 64-bit unsigned case stands apart because shifting by the full width is undefined.
    unsigned long long max =
        uns ? (bits == 64 ? ~0ull : (1ull << bits) - 1) : (1ull << (bits - 1)) - (negative ? 0 : 1);
    if (u > max || (negative && uns))
        p.error("the value of " + v.name + " does not fit " + type);
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, where a signed
    // negation would overflow. Unsigned values from 2^63 up are stored as negative numbers here,
    // while v.text keeps them as written.
    v.value = static_cast<std::int64_t>(negative ? 0 - u : u);
    v.text = (negative ? "-" : "") + w;
    // In C++ the minus is applied after the literal is read, and 9223372036854775808 fits no
    // signed 64-bit type, so the smallest value is spelled as an expression.
    if (negative && bits == 64 && u == 1ull << 63)
        v.text = "(-9223372036854775807 - 1)";
}

// enum NAME [: TYPE] { [label("TEXT")] A = VALUE, ... }: an enumeration defined here, of the 4-byte
// integer TYPE (LONG when none is named); each value once.
enum_def parse_enum(parser& p, const model& m, const std::string& name) {
    // Starts behind the name, which parse has already read and checked.
    enum_def e;
    e.name = name;
    e.base = "LONG";
    if (p.accept(':')) {
        e.base = p.word();
        if (!is_integer(e.base) || find_scalar(e.base)->bytes != 4)
            p.error("an enumeration is of a 4-byte integer type, not " + e.base);
    }
    p.expect('{');
    while (!p.accept('}')) {
        named_value v;
        v.doc = p.take_doc();
        if (p.accept('[')) {
            if (!p.accept_word("label"))
                p.error("expected label(\"TEXT\")");
            v.label = parse_label(p);
        }
        v.line = p.line();
        v.name = p.word();
        // The enumeration is not in m yet, so is_taken knows neither its name nor the enumerators
        // read so far; both are compared separately.
        if (v.name == e.name || is_taken(m, v.name) ||
            std::any_of(e.values.begin(), e.values.end(), [&](auto& o) { return o.name == v.name; }))
            p.error("'" + v.name + "' defined twice", v.line);
        parse_value(p, v, e.base);
        // Compares the numbers, not their spelling, so 16 and 0x10 collide.
        for (auto& o : e.values)
            if (o.value == v.value)
                p.error(v.name + " has the value of " + o.name, v.line);
        e.values.push_back(v);
        // After a comma the loop condition looks for '}' again, so a trailing comma is allowed.
        // Without one the list has to end here.
        if (!p.accept(',')) {
            p.expect('}');
            break;
        }
    }
    if (e.values.empty())
        p.error("empty enumeration " + e.name);
    return e;
}

// const TYPE NAME = VALUE;: a constant of an integer scalar type; NAME may be qualified by namespaces.
named_value parse_constant(parser& p, const model& m, std::string label) {
    named_value v;
    v.label = std::move(label);
    v.line = p.line();
    v.type = p.word();
    if (!is_integer(v.type) && v.type != "GUID")
        p.error("a constant is of an integer type or GUID, not " + v.type);
    v.name = qualified_name(p);
    if (is_taken(m, v.name))
        p.error("'" + v.name + "' defined twice", v.line);
    if (v.type == "GUID") {
        // const GUID NAME = uuid(...): an id that code on either side names, such as an event kind.
        if (!v.label.empty())
            p.error("a GUID constant takes no label", v.line);
        p.expect('=');
        if (!p.accept_word("uuid"))
            p.error("expected uuid(...) for " + v.name);
        p.expect('(');
        // iid_initialiser takes an interface, so the constant's name and uuid are put into a
        // temporary one.
        interface_def as_id;
        as_id.name = v.name;
        as_id.uuid = p.until(')');
        try {
            v.text = iid_initialiser(as_id);
            // v.uuid is an upper-case copy with its hyphens, whereas v.text keeps the digits in
            // the case written. The cast matters because toupper is undefined for negative char
            // values.
            for (char c : as_id.uuid)
                v.uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } catch (const failure&) {
            p.error("malformed uuid of " + v.name, v.line);
        }
    } else {
        parse_value(p, v, v.type);
    }
    p.expect(';');
    return v;
}

} // namespace

// Each pass of the loop consumes one top-level declaration, or one edge of a namespace, and ends
// with continue. The checks that need the complete list of interfaces follow the loop. stem is the
// group name until a group declaration replaces it.
model parse(parser& p, const std::string& stem) {
    model m;
    m.group = stem;
    std::string ns; // of the namespace NS { ... } being read
    int ns_line = 0;
    while (!p.at_end()) {
        // Taken at the start of every pass, so the text belongs to the declaration that follows;
        // branches that do not store it drop it.
        std::vector<std::string> doc = p.take_doc();
        if (!ns.empty() && p.accept('}')) {
            ns.clear();
            continue;
        }
        if (p.accept_word("namespace")) {
            if (!ns.empty())
                p.error("namespaces do not nest: write namespace A::B { ... }");
            ns_line = p.line();
            ns = qualified_name(p);
            p.expect('{');
            continue;
        }
        if (!ns.empty()) {
            // Interfaces alone, each declared only.
            bool declared = false;
            // A '[' is taken only to be refused: neither a header nor forward has a place inside a
            // namespace.
            if (p.accept('['))
                declared = true;
            if (declared || !p.accept_word("interface"))
                p.error("a namespace holds interfaces only, written from this file");
            m.interfaces.push_back(parse_interface(p, m, "", false, ns));
            if (m.interfaces.back().external || m.interfaces.back().bodiless)
                p.error("an interface of a namespace is described with its methods",
                        m.interfaces.back().line);
            m.interfaces.back().doc = std::move(doc);
            continue;
        }
        if (p.accept_word("group")) {
            m.group = p.word();
            p.expect(';');
            continue;
        }
        // [label("TEXT")] const ...: a constant with its label.
        std::string label;
        // A bracket may open a label or one of the forms further down. When it is no label the '['
        // goes back, and the second test for '[' below sees it again.
        if (p.accept('[')) {
            if (p.accept_word("label"))
                label = parse_label(p);
            else
                p.unget('[');
        }
        if (p.accept_word("const")) {
            m.constants.push_back(parse_constant(p, m, label));
            m.constants.back().doc = std::move(doc);
            continue;
        }
        if (!label.empty())
            p.error("a label stands before a constant or an enumerator");
        std::string declared;
        bool forward = false;
        if (p.accept('[')) {
            if (p.accept_word("forward")) {
                forward = true;
            } else {
                if (!p.accept_word("declared"))
                    p.error("expected declared(\"HEADER\") or forward");
                p.expect('(');
                declared = p.quoted();
                p.expect(')');
            }
            p.expect(']');
            if (forward && !p.accept_word("interface"))
                p.error("only an interface can be forward");
            if (forward) {
                interface_def i = parse_interface(p, m, "", true);
                // external stays false when uuid and methods were given, which a forward
                // declaration must not have.
                if (!i.external)
                    p.error("a forward interface is named only: [forward] interface NAME;", i.line);
                m.interfaces.push_back(i);
                continue;
            }
        }
        if (p.accept_word("import")) {
            parse_import(p, m, declared);
            continue;
        }
        if (p.accept_word("type")) {
            opaque_def o;
            int line = p.line();
            o.name = p.word();
            p.expect(';');
            if (declared.empty())
                p.error("a type needs declared(\"HEADER\")", line);
            if (is_taken(m, o.name) || m.is_opaque(o.name))
                p.error("'" + o.name + "' defined twice", line);
            o.declared_in = declared;
            m.opaques.push_back(o);
            continue;
        }
        if (p.accept_word("record")) {
            m.records.push_back(parse_record(p, m));
            if (!m.records.back().cpp_type.empty() && declared.empty())
                p.error("a record that stands for a C++ struct needs declared(\"HEADER\")");
            // Only a record that a header declares as well has a second layout to compare with.
            m.records.back().check_layout = !declared.empty();
            m.records.back().declared_in = declared;
            m.records.back().doc = std::move(doc);
            continue;
        }
        if (p.accept_word("union")) {
            union_def u;
            u.name = p.word();
            u.declared_in = declared;
            if (declared.empty())
                p.error("a union needs declared(\"HEADER\")");
            if (m.find_union(u.name) || m.find_record(u.name) || m.find_interface(u.name) ||
                m.is_enum(u.name))
                p.error("'" + u.name + "' defined twice");
            p.expect('{');
            while (!p.accept('}')) {
                if (!p.accept_word("case"))
                    p.error("expected case N:");
                int selector = p.number();
                p.expect(':');
                field f;
                // A case followed directly by ';' carries nothing: the arm is kept with a default
                // field whose name is empty.
                if (!p.accept(';')) {
                    parse_declarator(p, f);
                    p.expect(';');
                    classify(p, m, f);
                    // Texts, monikers, SIDs and interface pointers are excluded by kind, so a
                    // record is the only arm that can bring in pointers.
                    if (f.stars || f.fixed ||
                        !(f.k == kind::scalar || f.k == kind::guid || f.k == kind::record))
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
            // What follows the name decides: ';' means an enumeration that a header declares,
            // anything else one whose values are listed here.
            if (p.peek() != ';') {
                if (!declared.empty())
                    p.error("an enumeration with its values takes no declared(\"HEADER\")");
                if (is_taken(m, name))
                    p.error("'" + name + "' defined twice");
                m.enums.push_back(parse_enum(p, m, name));
                m.enums.back().doc = std::move(doc);
                continue;
            }
            p.expect(';');
            if (declared.empty())
                p.error("an enumeration needs declared(\"HEADER\")");
            if (m.is_enum(name) || m.find_record(name) || m.find_interface(name) || find_scalar(name))
                p.error("'" + name + "' defined twice");
            m.enums.emplace_back();
            m.enums.back().name = name;
            m.enums.back().declared_in = declared;
            continue;
        }
        // With a declared header the word class is not even tried, so such a declaration ends in
        // the error below.
        if (declared.empty() && p.accept_word("class")) {
            m.classes.push_back(parse_class(p, m));
            m.classes.back().doc = std::move(doc);
            continue;
        }
        if (!p.accept_word("interface"))
            p.error("expected group, record, enum, class or interface");
        m.interfaces.push_back(parse_interface(p, m, declared));
        m.interfaces.back().doc = std::move(doc);
    }
    if (!ns.empty())
        p.error("namespace " + ns + " is not closed", ns_line);
    // Held back until the file is read, because a bodiless interface may name a base that appears
    // after it.
    for (auto& i : m.interfaces) {
        if (i.external)
            continue;
        if (i.bodiless) {
            // The row names its base by IID: a base declared by name alone has none.
            const interface_def* base = m.find_interface(i.base);
            if (i.base != "IUnknown" &&
                (!base || base->forward || (base->external && base->declared_in.empty())))
                p.error("unknown base interface '" + i.base + "'", i.line);
            // Comparable only when the base's methods are listed in this file. If it has two, its
            // table has 3 + 2 = 5 entries, and an interface built on it must state at least 5.
            if (base && !base->external && !base->bodiless &&
                i.stated_count < 3 + static_cast<int>(m.chain(*base).size()))
                p.error(i.name + " states fewer methods than its base " + i.base + " has", i.line);
            if (uuid_digits(i.uuid).empty())
                p.error("malformed uuid of " + i.name, i.line);
            continue;
        }
        int count = 3 + static_cast<int>(m.chain(i).size());
        // A negative number means that no count was stated, and then there is nothing to compare.
        if (i.stated_count >= 0 && i.stated_count != count)
            p.error(i.name + " states " + std::to_string(i.stated_count) + " methods but lists " +
                        std::to_string(count) + " (IUnknown's three included)",
                    i.line);
        if (uuid_digits(i.uuid).empty())
            p.error("malformed uuid of " + i.name, i.line);
    }
    // all_of is true for an empty list too, so a file holding nothing but records, enumerations or
    // constants is refused as well.
    if (m.classes.empty() &&
        std::all_of(m.interfaces.begin(), m.interfaces.end(), [](auto& i) { return i.external; }))
        p.error("the file defines no interface");
    return m;
}

} // namespace krxidl
