#include "emit_common.h"

namespace krxidl {

std::string cpp_param(const field& f, bool named) {
    std::string s = (f.is_const ? "const " : "") + f.type;
    if (f.type == "SID*")
        s = (f.is_const ? "const SID" : "SID") + std::string("*");
    for (int k = 0; k < f.stars; ++k)
        s += "*";
    if (named)
        s += " " + f.name;
    if (f.fixed)
        s += (named ? "[" : " [") + std::to_string(f.fixed) + "]";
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
std::string get_text(const std::string& r, const field& f, const std::string& x, bool held_as_void) {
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
         (declare ? "std::uint32_t " : "") + count + " = r.get_array_count(" +
             std::to_string(min_wire(m, f)) + ", " + present + ");");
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

} // namespace krxidl
