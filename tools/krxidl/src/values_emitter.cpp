#include "emit_common.h"

#include <algorithm>

namespace krxidl {

namespace {

void write_doc_lines(std::ostream& h, const std::vector<std::string>& doc, const std::string& indent) {
    for (auto& line : doc)
        h << indent << "//" << (line.empty() ? "" : " ") << line << "\n";
}

bool has_label(const named_value& v) {
    return !v.label.empty();
}

// The C++ type of a record field as the record's struct declares it.
std::string field_type(const field& f) {
    std::string t = f.k == kind::wstr ? "LPWSTR" : f.type;
    t += (f.size_is.empty() ? "" : "*");
    t += (f.k == kind::itf ? "*" : "");
    if (f.fixed)
        t += "[" + std::to_string(f.fixed) + "]";
    return t;
}

} // namespace

bool writes_values(const model& m) {
    return std::any_of(m.enums.begin(), m.enums.end(),
                       [](const enum_def& e) { return e.defined() && e.declared_in.empty(); }) ||
           (!m.constants.empty() && m.constants_declared_in.empty());
}

bool writes_labels(const model& m) {
    return std::any_of(m.enums.begin(), m.enums.end(), [](const enum_def& e) {
        return e.declared_in.empty() && std::any_of(e.values.begin(), e.values.end(), has_label);
    });
}

bool writes_layout_checks(const model& m) {
    return std::any_of(m.records.begin(), m.records.end(),
                       [](const record_def& r) { return r.check_layout && !r.imported; });
}

void write_values(std::ostream& h, const model& m) {
    for (auto& e : m.enums) {
        if (!e.defined() || !e.declared_in.empty())
            continue;
        write_doc_lines(h, e.doc, "");
        h << "enum " << e.name << " : " << e.base << " {\n";
        for (auto& v : e.values) {
            write_doc_lines(h, v.doc, "    ");
            h << "    " << v.name << " = " << v.text << ",\n";
        }
        h << "};\n\n";
        if (std::none_of(e.values.begin(), e.values.end(), has_label))
            continue;
        // The labels in the file's order, for an editor's choices; label_of gives null for a value with none.
        h << "inline constexpr std::pair<" << e.name << ", const char16_t*> " << e.name << "_labels[] = {\n";
        for (auto& v : e.values)
            if (has_label(v))
                h << "    {" << v.name << ", u\"" << v.label << "\"},\n";
        h << "};\n\n"
          << "constexpr const char16_t* label_of(" << e.name << " value) {\n"
          << "    for (const auto& [v, text] : " << e.name << "_labels)\n"
          << "        if (v == value)\n"
          << "            return text;\n"
          << "    return nullptr;\n}\n\n";
    }
    if (!m.constants_declared_in.empty())
        return;
    for (auto& v : m.constants) {
        std::size_t scope = v.name.rfind("::");
        std::string name = scope == std::string::npos ? v.name : v.name.substr(scope + 2);
        if (scope != std::string::npos)
            h << "namespace " << v.name.substr(0, scope) << " {\n";
        write_doc_lines(h, v.doc, "");
        h << "inline constexpr " << v.type << " " << name << " = " << v.text << ";\n";
        if (!v.uuid.empty())
            h << "inline constexpr char16_t " << name << "_text[] = u\"{" << v.uuid << "}\";\n";
        if (has_label(v))
            h << "inline constexpr const char16_t* " << name << "_label = u\"" << v.label << "\";\n";
        if (scope != std::string::npos)
            h << "} // namespace " << v.name.substr(0, scope) << "\n";
        h << "\n";
    }
}

// Each field of a record that a header declares has the record's type and follows the one before it at
// that type's alignment; the struct ends after the last, padded to its own alignment. A header struct that
// drifts from the record fails the build here rather than the wire at run time.
void write_layout_checks(std::ostream& h, const model& m, const std::string& input_name) {
    for (auto& r : m.records) {
        if (!r.check_layout || r.imported)
            continue;
        const std::string& s = r.name;
        if (!r.cpp_type.empty())
            h << "using " << s << " = " << r.cpp_type << ";\n";
        std::string where = " of <" + r.declared_in + "> differs from the record in " + input_name + "\"";
        std::string end = "0";
        for (auto& f : r.fields) {
            std::string t = field_type(f);
            std::string align = "alignof(" + t + ")";
            h << "static_assert(std::is_same_v<decltype(" << s << "::" << f.name << "), " << t << "> &&\n"
              << "                  offsetof(" << s << ", " << f.name << ") == (" << end << " + " << align
              << " - 1) / " << align << " * " << align << ",\n"
              << "              \"" << s << "::" << f.name << where << ");\n";
            end = "offsetof(" + s + ", " + f.name + ") + sizeof(" + s + "::" + f.name + ")";
        }
        std::string align = "alignof(" + s + ")";
        h << "static_assert(sizeof(" << s << ") == (" << end << " + " << align << " - 1) / " << align << " * "
          << align << ",\n              \"the size of " << s << where << ");\n\n";
    }
}

} // namespace krxidl
