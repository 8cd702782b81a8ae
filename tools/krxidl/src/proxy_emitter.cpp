#include "emit_common.h"

namespace krxidl {

namespace {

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

} // namespace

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
            c << "        if (" << x << ")\n            w.put_borrowed_bytes(" << x << ", std::size_t("
              << f.size_is << "));\n";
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

} // namespace krxidl
