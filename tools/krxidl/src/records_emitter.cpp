#include "emit_common.h"

#include <algorithm>

namespace krxidl {

namespace {

// Releases the interface pointers of a counted block at P (I of INDEX_TYPE running up to BOUND), then the
// block.
std::string release_interfaces(const std::string& p, const char* index_type, const std::string& bound,
                               int depth) {
    return "if (" + p + ")\n" + pad(depth + 4) + "for (" + index_type + " i = 0; i < " + bound + "; ++i)\n" +
           pad(depth + 8) + "if (" + p + "[i])\n" + pad(depth + 12) + p + "[i]->Release();\n" + pad(depth) +
           "CoTaskMemFree(" + p + ");";
}

// The count of the counted record field X: a null one with a non-zero count fails the message unless
// the field is unique.
void put_record_count(std::ostream& c, const field& f, const std::string& x) {
    if (f.unique)
        emit(c, 4, "w.put_array_count(" + x + ", std::size_t(v." + f.size_is + "));");
    else
        write_put_count(c, 4, x, "v." + f.size_is, "w.fail(E_POINTER);");
}

} // namespace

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
        for (auto& line : r.doc)
            h << "//" << (line.empty() ? "" : " ") << line << "\n";
        h << "struct " << r.name << " {\n";
        for (auto& f : r.fields) {
            std::string t = f.k == kind::wstr ? "LPWSTR" : f.type; // a SID as written: PSID or SID*
            if (t == f.name)
                t = "::" + t; // a field named after its type (RANGE RANGE)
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

    bool all_local = std::all_of(r.fields.begin(), r.fields.end(), [](const field& f) { return f.local; });
    c << "void put(writer& w, const " << r.name << "& v) {\n";
    if (all_local)
        c << "    (void)w;\n    (void)v;\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local) {
            continue;
        } else if (f.k == kind::itf && !f.size_is.empty()) {
            put_record_count(c, f, x);
            c << "    if (" << x << ")\n        for (std::size_t i = 0; i < std::size_t(v." << f.size_is
              << "); ++i)\n            w.put_interface(" << x << "[i], " << iid_of(f) << ");\n";
        } else if (f.k == kind::itf) {
            c << "    w.put_interface(" << x << ", " << iid_of(f) << ");\n";
        } else if (f.k == kind::choice) {
            c << "    put(w, " << x << ", static_cast<std::uint32_t>(v." << f.switch_is << "));\n";
        } else if (!f.size_is.empty()) {
            put_record_count(c, f, x);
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
    if (all_local)
        c << "    (void)r;\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local) {
            continue;
        } else if (f.k == kind::itf && !f.size_is.empty()) {
            // Each pointer of the block starts null, so that a failure part-way releases only those read.
            const std::string count = f.name + "_count";
            c << "    bool " << count << "_present = false;\n"
              << "    std::uint32_t " << count << " = r.get_array_count(1, " << count << "_present);\n"
              << "    " << x << " = " << count << "_present ? static_cast<" << f.type << "**>(alloc_array("
              << count << ", sizeof(" << f.type << "*))) : nullptr;\n"
              << "    if (" << count << "_present && !" << x
              << ")\n        r.set_call_error(E_OUTOFMEMORY);\n"
              << "    if (" << x << ") {\n"
              << "        for (std::uint32_t i = 0; i < " << count << "; ++i)\n            " << x
              << "[i] = nullptr;\n"
              << "        for (std::uint32_t i = 0; i < " << count << "; ++i)\n            r.get_interface("
              << iid_of(f) << ", reinterpret_cast<void**>(&" << x << "[i]));\n    }\n";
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
    // A counted member whose count disagrees with its counting field is a fault of the message (a null
    // unique one carries no count of its own); what was allocated goes, so that release never reads past
    // it.
    for (auto& f : r.fields) {
        if (f.size_is.empty())
            continue;
        std::string x = "v." + f.name;
        c << "    if (" << (f.unique ? f.name + "_count_present && " : "") << f.name
          << "_count != std::uint64_t(v." << f.size_is << ") && r.ok())\n        r.fail();\n"
          << "    if (!r.ok() || FAILED(r.call_status())) {\n";
        if (f.k == kind::itf)
            emit(c, 8, release_interfaces(x, "std::uint32_t", f.name + "_count", 8));
        else
            emit(c, 8, release_allocated(x, "std::uint32_t", f.name + "_count", 8));
        emit(c, 8, x + " = nullptr;");
        c << "    }\n";
    }
    c << "}\n\n";

    c << "void release(" << r.name << "& v) {\n";
    for (auto& f : r.fields) {
        std::string x = "v." + f.name;
        if (f.local) {
            // Its interface may be known only by name: released as the IUnknown it begins with.
            emit(c, 4, "if (" + x + ")\n        reinterpret_cast<IUnknown*>(" + x + ")->Release();");
            emit(c, 4, x + " = nullptr;");
        } else if (f.k == kind::itf && !f.size_is.empty()) {
            emit(c, 4, release_interfaces(x, "std::size_t", "std::size_t(v." + f.size_is + ")", 4));
            emit(c, 4, x + " = nullptr;");
        } else if (f.k == kind::itf) {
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

} // namespace krxidl
