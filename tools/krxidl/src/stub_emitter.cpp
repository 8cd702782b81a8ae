#include "emit_common.h"

namespace krxidl {

namespace {

// The IID an interface argument of the stub travels as: its own type's, or the one an [in] argument gives.
std::string stub_iid(const field& f) {
    return f.iid_is.empty() ? iid_of(f) : "a_" + f.iid_is;
}

// The pointer the stub passes for the counted array X kept in a vector: an empty one points at X_none,
// as the callee may refuse a null pointer whatever the count.
std::string items_of(const std::string& x) {
    return x + ".empty() ? &" + x + "_none : " + x + ".data()";
}

} // namespace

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
            // The bytes of an [in] buffer are read where the request holds them, which outlives the call.
            c << "        " << (f.out ? "std::vector<BYTE> " : "std::span<const BYTE> ") << x
              << ";\n        BYTE " << x << "_none = 0;\n";
            args.push_back(items_of(x));
            if (f.out) {
                std::string n = x + ".size()";
                if (!f.length_is.empty())
                    n = "std::min<std::size_t>(" + n + ", std::size_t(a_" + f.length_is + "))";
                outputs.push_back("out.put_count(" + n + ");\n            out.put_bytes(" + x + ".data(), " +
                                  n + ");");
            }
        } else if (f.k == kind::itf && !f.size_is.empty()) {
            c << "        std::vector<" << f.type << "*> " << x << ";\n        " << f.type << "* " << x
              << "_none = nullptr;\n";
            args.push_back(items_of(x));
            cleanup.push_back("for (auto* e : " + x + ")\n" + pad(12) + release_interface("e", 12, false));
            cleanup.push_back(release_interface(x + "_none", 8, false));
            outputs.push_back("out.put_count(" + x + ".size());\n            for (auto* e : " + x +
                              ")\n                out.put_interface(e, " + iid_of(f) + ");");
        } else if (f.fixed) {
            c << "        " << vt << " " << x << "[" << f.fixed << "]{};\n";
            args.push_back(x);
            cleanup.push_back("for (auto& e : " + x + ")\n            release(e);");
            if (f.out)
                outputs.push_back("for (const auto& e : " + x + ")\n                put(out, e);");
        } else if (!f.size_is.empty() && !f.size_deref) {
            c << "        std::vector<" << vt << "> " << x << ";\n        " << vt << " " << x << "_none{};\n";
            args.push_back(items_of(x));
            cleanup.push_back("for (auto& e : " + x + ")\n            release(e);");
            cleanup.push_back("release(" + x + "_none);");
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
              << (f.out ? ".assign(reinterpret_cast<const BYTE*>(p), reinterpret_cast<const BYTE*>(p) + n);\n"
                        : " = std::span<const BYTE>(reinterpret_cast<const BYTE*>(p), n);\n")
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

} // namespace krxidl
