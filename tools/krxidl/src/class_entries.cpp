/*
 * Turns a class entry of the interface file into a class_def, then writes that as C++ constants.
 * parse_class reads the name, the uuid and the keyed settings in braces, checking them as it goes,
 * and returns the result without adding it to the model. write_classes later walks m.classes and
 * relies on those checks, since it makes none of its own.
 */
#include "class_entries.h"

namespace krxidl {

namespace {

// Both becomes u"Both", a char16_t literal like the CLSID text.
std::string text_literal(const std::string& s) {
    return "u\"" + s + "\"";
}

} // namespace

class_def parse_class(parser& p, const model& m) {
    class_def c;
    c.line = p.line();
    c.name = p.word();
    if (m.find_record(c.name) || m.find_interface(c.name) || m.is_enum(c.name))
        p.error("'" + c.name + "' defined twice");
    for (auto& other : m.classes)
        if (other.name == c.name)
            p.error("class '" + c.name + "' defined twice");
    if (!p.accept_word("uuid"))
        p.error("expected uuid(...)");
    p.expect('(');
    c.uuid = p.until(')');
    // iid_initialiser takes an interface_def, so a temporary one carries the name and uuid. Its
    // result is dropped: the call only makes a malformed uuid fail here, with the class's line,
    // and not later in write_classes.
    interface_def as_id;
    as_id.name = c.name;
    as_id.uuid = c.uuid;
    try {
        (void)iid_initialiser(as_id);
    } catch (const failure&) {
        p.error("malformed uuid of " + c.name, c.line);
    }
    p.expect('{');
    while (!p.accept('}')) {
        // Taken before the key is read, for errors found once its value has been consumed.
        const int line = p.line();
        const std::string key = p.word();
        // Stays null unless the key is one of the four plain texts, which share the code below.
        std::string* text = nullptr;
        if (key == "progid")
            text = &c.progid;
        else if (key == "version_independent_progid")
            text = &c.version_independent_progid;
        else if (key == "threading")
            text = &c.threading_model;
        else if (key == "description")
            text = &c.description;
        if (text) {
            // Empty means not given yet, which is why an empty text is refused below: a repeat
            // after it would go unnoticed.
            if (!text->empty())
                p.error(key + " given twice", line);
            *text = p.quoted();
            if (text->empty())
                p.error(key + " needs a text", line);
        } else if (key == "appid") {
            c.app_id = true;
        } else if (key == "kept") {
            c.kept = true;
        } else if (key == "type_library") {
            if (!c.type_library.empty())
                p.error("type_library given twice", line);
            if (p.accept_word("module")) {
                c.type_library = "%MODULEGUID%";
            } else {
                c.type_library = p.quoted();
                // 38 is the 36 characters of a hyphenated GUID plus two braces.
                if (c.type_library.size() != 38 || c.type_library.front() != '{' ||
                    c.type_library.back() != '}')
                    p.error("type_library needs module or a library id in braces", line);
            }
        } else {
            p.error("unknown class key '" + key + "'", line);
        }
        p.expect(';');
    }
    if (c.progid.empty() || c.version_independent_progid.empty() || c.threading_model.empty())
        p.error("class " + c.name + " needs progid, version_independent_progid and threading", c.line);
    return c;
}

void write_classes(std::ostream& h, const model& m) {
    for (auto& c : m.classes) {
        interface_def as_id;
        as_id.name = c.name;
        as_id.uuid = c.uuid;
        for (auto& line : c.doc)
            h << "//" << (line.empty() ? "" : " ") << line << "\n";
        // The row names the _text array, so that array has to be written first.
        h << "inline constexpr CLSID CLSID_" << c.name << " = " << iid_initialiser(as_id) << ";\n"
          << "inline constexpr char16_t CLSID_" << c.name << "_text[] = u\"{" << c.uuid << "}\";\n"
          << "inline constexpr krx::modulekit::class_keys " << c.name << "_class_keys{\n"
          << "    .clsid = CLSID_" << c.name << "_text,\n"
          << "    .progid = " << text_literal(c.progid) << ",\n"
          << "    .version_independent_progid = " << text_literal(c.version_independent_progid) << ",\n"
          << "    .threading_model = " << text_literal(c.threading_model) << ",\n";
        // Optional members are left out to keep their defaults in class_keys. Designated
        // initialisers must follow the order in which the struct declares its members, so these
        // blocks can't be reordered freely.
        if (!c.description.empty())
            h << "    .description = " << text_literal(c.description) << ",\n";
        if (c.app_id)
            h << "    .app_id = true,\n";
        if (!c.type_library.empty())
            h << "    .type_library = " << text_literal(c.type_library) << ",\n";
        if (c.kept)
            h << "    .replace_class_key = false,\n";
        h << "};\n\n";
    }
}

} // namespace krxidl
