// The generator against golden outputs: each interface file in golden/ and the header, source and
// declarations it must generate; and how the output follows changes of the file.
#include "generator.h"
#include "parser.h"

#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

krxidl::model parse(const std::string& name, const std::string& text) {
    krxidl::parser p(name, text);
    return krxidl::parse(p, name.substr(0, name.find('.')));
}

// Compares OUT with the expected file, or rewrites it when KRXIDL_UPDATE_GOLDEN is set.
void expect_golden(const fs::path& expected, const std::string& out) {
    if (std::getenv("KRXIDL_UPDATE_GOLDEN")) {
        std::ofstream(expected, std::ios::binary) << out;
        return;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(out, read(expected)) << "differs from " << expected;
}

TEST(krxidl_golden, every_interface_file_generates_its_expected_files) {
    std::vector<fs::path> inputs;
    for (auto& entry : fs::directory_iterator(KRX_IDL_GOLDEN_DIR))
        if (entry.path().extension() == ".idl")
            inputs.push_back(entry.path());
    ASSERT_GE(inputs.size(), 10u);
    for (auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::string name = input.filename().string();
        std::string stem = input.stem().string();
        krxidl::model m;
        // The full path: an import is found beside the file.
        krxidl::parser p(input.string(), read(input));
        ASSERT_NO_THROW(m = krxidl::parse(p, stem));
        fs::path base = input.parent_path() / stem;
        // A file with interfaces of a namespace is declarations only: the proxies refuse it.
        if (std::any_of(m.interfaces.begin(), m.interfaces.end(), [](auto& i) { return !i.ns.empty(); })) {
            EXPECT_THROW(krxidl::generate(m, name, stem + ".h"), krxidl::failure);
            EXPECT_FALSE(fs::exists(base.string() + ".h.expected"));
        } else {
            krxidl::generated out = krxidl::generate(m, name, stem + ".h");
            expect_golden(base.string() + ".h.expected", out.header);
            expect_golden(base.string() + ".cpp.expected", out.source);
        }
        expect_golden(base.string() + ".declarations.h.expected", krxidl::generate_declarations(m, name));
        expect_golden(base.string() + ".notimpl.h.expected", krxidl::generate_notimpl(m, name, stem + ".h"));
    }
}

const std::string original = "group g;\n"
                             "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n"
                             "    // Does M.\n"
                             "    M([in] LONG a);\n"
                             "}\n";

TEST(krxidl_golden, a_change_of_uuid_or_method_changes_the_generated_header) {
    struct change {
        const char* what;
        std::string from, to;
    };
    const change changes[] = {
        {"uuid", "0000000000AA", "0000000000AB"},
        {"method name", "M(", "N("},
        {"argument type", "LONG a", "ULONG a"},
        {"argument direction", "[in] LONG a", "[out] LONG* a"},
        {"added method", "M([in] LONG a);\n", "M([in] LONG a);\n    K();\n"},
        {"doc comment", "Does M.", "Does M twice."},
    };
    krxidl::model before = parse("g.idl", original);
    std::string header = krxidl::generate(before, "g.idl", "g.h").header;
    std::string declarations = krxidl::generate_declarations(before, "g.idl");
    for (auto& c : changes) {
        SCOPED_TRACE(c.what);
        std::string text = original;
        text.replace(text.find(c.from), c.from.size(), c.to);
        krxidl::model after = parse("g.idl", text);
        EXPECT_NE(krxidl::generate(after, "g.idl", "g.h").header, header);
        EXPECT_NE(krxidl::generate_declarations(after, "g.idl"), declarations);
    }
}

TEST(krxidl_golden, copies_only_the_comment_block_right_above_a_method) {
    struct row {
        std::string body;
        std::string expected; // the lines above "virtual HRESULT M" in the declaration
    };
    const row rows[] = {
        {"    // One.\n    // Two.\n    M();\n", "    // One.\n    // Two.\n"},
        {"    // Apart.\n\n    M();\n", ""},
        {"    K();\n    M();\n", ""},
        {"    // Of K.\n    K();\n    M();\n", ""},
        {"    //\n    // Spaced.\n    M();\n", "    //\n    // Spaced.\n"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.body);
        std::string text =
            "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n" + r.body + "}\n";
        std::string h = krxidl::generate_declarations(parse("g.idl", text), "g.idl");
        std::size_t method = h.find("    virtual HRESULT M(");
        ASSERT_NE(method, std::string::npos) << h;
        std::size_t line_before = h.rfind(" {\n", method);
        std::size_t after_k = h.rfind("K() = 0;\n", method);
        std::size_t start = after_k != std::string::npos ? after_k + 9 : line_before + 3;
        EXPECT_EQ(h.substr(start, method - start), r.expected) << h;
    }
}

// A file whose content stays the same keeps its time stamp, so what includes it does not rebuild.
TEST(krxidl_program, rewrites_only_the_files_whose_content_changes) {
    krx::testing::scratch_dir dir;
    std::string input = dir.path() + "/g.idl";
    std::string header = dir.path() + "/g.h", source = dir.path() + "/g.cpp";
    auto run = [&] { return krx::testing::run_program("krxidl", {input, header, source}).exit_code; };
    std::ofstream(input) << original;
    ASSERT_EQ(run(), 0);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(header, old_time);
    fs::last_write_time(source, old_time);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fs::last_write_time(header), old_time);
    EXPECT_EQ(fs::last_write_time(source), old_time);

    std::string changed = original;
    changed.replace(changed.find("Does M."), 7, "Does M again.");
    std::ofstream(input, std::ios::trunc) << changed;
    ASSERT_EQ(run(), 0);
    EXPECT_NE(fs::last_write_time(header), old_time);
    EXPECT_EQ(fs::last_write_time(source), old_time); // the doc comment is in the header only
}

// A proxy library over an area's declarations includes them instead of declaring the interfaces again.
TEST(krxidl_golden, a_proxy_over_declarations_includes_them) {
    const std::string text = "record R {\n    LONG x;\n}\n" + original;
    krxidl::model m = parse("g.idl", text);
    krxidl::take_declarations_from(m, "area/g.h");
    std::string h = krxidl::generate(m, "g.idl", "g.h").header;
    EXPECT_NE(h.find("#include <area/g.h>\n"), std::string::npos) << h;
    EXPECT_EQ(h.find("struct IA "), std::string::npos) << h;
    EXPECT_EQ(h.find("struct R {"), std::string::npos) << h;
    EXPECT_EQ(h.find("inline constexpr IID IID_IA"), std::string::npos) << h;
    EXPECT_NE(h.find("void put(writer& w, const R& v);"), std::string::npos) << h;
}

TEST(krxidl_golden, refuses_what_a_proxy_cannot_carry) {
    struct row {
        std::string text;
        std::string message;
    };
    const std::string head = "[forward] interface IElsewhere;\n"
                             "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n";
    const row rows[] = {
        {head + "    M([in] IElsewhere* other);\n}\n",
         "g.idl:3: error: argument 'other': IElsewhere is only forward"},
        {"[forward] interface IElsewhere;\nrecord R {\n    IElsewhere* other;\n}\n"
         "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n    M([in] R* r);\n}\n",
         "g.idl:3: error: field 'other': IElsewhere is only forward"},
        {"interface IElsewhere : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AB) methods 4;\n"
         "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n    M([out] IElsewhere** "
         "o);\n}\n",
         "g.idl:3: error: argument 'o': IElsewhere has no methods described"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        krxidl::model m = parse("g.idl", r.text);
        EXPECT_NO_THROW(krxidl::generate_declarations(m, "g.idl"));
        try {
            krxidl::generate(m, "g.idl", "g.h");
            ADD_FAILURE() << "generated";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << f.message;
        }
    }
}

// The stub hands an [in] buffer over where the request holds it: the callee may not write to it.
TEST(krxidl_golden, refuses_an_in_byte_buffer_that_is_not_const) {
    const std::string text = "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n"
                             "    Write([in] ULONG cb, [in, size_is(cb)] void* pv);\n}\n";
    try {
        parse("g.idl", text);
        ADD_FAILURE() << "parsed";
    } catch (const krxidl::failure& f) {
        EXPECT_NE(f.message.find("a byte buffer is [in, size_is(N)] const void*"), std::string::npos)
            << f.message;
    }
}

// Handles and a header's named types stay in their process; namespaces hold described interfaces only.
TEST(krxidl_golden, refuses_handles_where_carried_and_malformed_namespaces) {
    struct row {
        std::string text;
        std::string message;
    };
    const std::string uuid = " : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA)";
    const row rows[] = {
        {"interface IA" + uuid + " {\n    M([in] HWND window);\n}\n",
         "g.idl:2: error: argument 'window': HWND stays in its process"},
        {"[declared(\"h.h\")] type T;\ninterface IA" + uuid + " {\n    M([in] T* t);\n}\n",
         "g.idl:3: error: argument 't': T stays in its process"},
        {"record R {\n    HICON icon;\n}\n", "g.idl:2: error: a record cannot carry 'HICON'"},
        {"record R {\n    [unique] LONG x;\n}\n", "g.idl:2: error: a record field takes only size_is(FIELD)"},
        {"type T;\n", "g.idl:1: error: a type needs declared(\"HEADER\")"},
        {"namespace a {\nnamespace b {\n", "g.idl:2: error: namespaces do not nest"},
        {"namespace a {\nrecord R {\n    LONG x;\n}\n}\n",
         "g.idl:2: error: a namespace holds interfaces only"},
        {"namespace a {\ninterface IA" + uuid + " methods 4;\n}\n",
         "g.idl:2: error: an interface of a namespace is described with its methods"},
        {"namespace a {\ninterface IA" + uuid + " {\n    M();\n}\n",
         "g.idl:1: error: namespace a is not closed"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse("g.idl", r.text);
            ADD_FAILURE() << "parsed";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << f.message;
        }
    }
}

TEST(krxidl_golden, refuses_bodiless_interfaces_it_cannot_make_rows_of) {
    struct row {
        std::string text;
        std::string message;
    };
    const row rows[] = {
        {"interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA);\n",
         "g.idl:1: error: a bodiless interface states its methods"},
        {"interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 2;\n",
         "g.idl:1: error: a bodiless interface states its methods"},
        {"interface IA : INowhere uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 5;\n",
         "g.idl:1: error: unknown base interface 'INowhere'"},
        {"[forward] interface IB;\ninterface IA : IB uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 5;\n",
         "g.idl:2: error: unknown base interface 'IB'"},
        {"interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 4;\n"
         "interface IB : IA uuid(3A0F5C10-0000-4000-8000-0000000000AB) methods 5 {\n    M();\n}\n",
         "g.idl:2: error: unknown base interface 'IA'"},
        {"interface IB : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AB) methods 5 {\n    M();\n    "
         "N();\n}\n"
         "interface IA : IB uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 4;\n",
         "g.idl:5: error: IA states fewer methods than its base IB has"},
        {"interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000) methods 4;\n",
         "g.idl:1: error: malformed uuid of IA"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse("g.idl", r.text);
            ADD_FAILURE() << "parsed";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << f.message;
        }
    }
}

TEST(krxidl_golden, refuses_enumerations_constants_and_mappings_it_cannot_write) {
    struct row {
        std::string text;
        std::string message;
    };
    const row rows[] = {
        {"enum E { A = 0, B = 0 }\n", "g.idl:1: error: B has the value of A"},
        {"enum E { A = 0, A = 1 }\n", "g.idl:1: error: 'A' defined twice"},
        {"enum E { A = 0 }\nenum F { A = 1 }\n", "g.idl:2: error: 'A' defined twice"},
        {"enum E { A = 0 }\nconst LONG A = 1;\n", "g.idl:2: error: 'A' defined twice"},
        {"enum E { A = 0 }\nenum E { B = 1 }\n", "g.idl:2: error: 'E' defined twice"},
        {"enum E {\n}\n", "g.idl:2: error: empty enumeration E"},
        {"enum E : SHORT { A = 0 }\n",
         "g.idl:1: error: an enumeration is of a 4-byte integer type, not SHORT"},
        {"enum E : FLOAT { A = 0 }\n", "g.idl:1: error: an enumeration is of a 4-byte integer type"},
        {"enum E : DWORD { A = -1 }\n", "g.idl:1: error: the value of A does not fit DWORD"},
        {"enum E { A = 2147483648 }\n", "g.idl:1: error: the value of A does not fit LONG"},
        {"enum E : DWORD { A = 0x100000000 }\n", "g.idl:1: error: the value of A does not fit DWORD"},
        {"enum E { A = 1x }\n", "g.idl:1: error: expected an integer value for A"},
        {"enum E { A }\n", "g.idl:1: error: expected '='"},
        {"enum E { A = 0 B = 1 }\n", "g.idl:1: error: expected '}'"},
        {"enum E { [label(\"\")] A = 0 }\n", "g.idl:1: error: a label is a text, without backslashes"},
        {"enum E { [label(\"a\\\\b\")] A = 0 }\n", "g.idl:1: error: a label is a text, without backslashes"},
        {"enum E { [size_is(n)] A = 0 }\n", "g.idl:1: error: expected label(\"TEXT\")"},
        {"[declared(\"a/e.h\")] enum E { A = 0 }\n",
         "g.idl:1: error: an enumeration with its values takes no declared(\"HEADER\")"},
        {"const BYTE A = 256;\n", "g.idl:1: error: the value of A does not fit BYTE"},
        {"const SHORT A = -32769;\n", "g.idl:1: error: the value of A does not fit SHORT"},
        {"const DOUBLE A = 1;\n", "g.idl:1: error: a constant is of an integer type or GUID, not DOUBLE"},
        {"const GUID A = uuid(3A0F5C10-0011-4000-8000);\n", "g.idl:1: error: malformed uuid of A"},
        {"const GUID A = 0x1;\n", "g.idl:1: error: expected uuid(...) for A"},
        {"[label(\"x\")] const GUID A = uuid(3A0F5C10-0011-4000-8000-000000000001);\n",
         "g.idl:1: error: a GUID constant takes no label"},
        {"const LONG A = 1;\nconst LONG A = 2;\n", "g.idl:2: error: 'A' defined twice"},
        {"[label(\"x\")] record R {\n    LONG a;\n}\n",
         "g.idl:1: error: a label stands before a constant or an enumerator"},
        {"record R = ns::S {\n    LONG a;\n}\n",
         "g.idl:3: error: a record that stands for a C++ struct needs declared(\"HEADER\")"},
    };
    const std::string tail = "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n}\n";
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse("g.idl", r.text + tail);
            ADD_FAILURE() << "parsed";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << f.message;
        }
    }
}

// A value's label, doc comment or number is part of the declarations; a defined enumeration travels as a
// 32-bit value like a declared one.
TEST(krxidl_golden, enumerations_are_written_with_the_declarations_and_carried_as_32_bits) {
    const std::string text = "enum E : DWORD {\n    [label(\"one\")] A = 1,\n}\n"
                             "interface IA : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) {\n"
                             "    M([in] E e);\n}\n";
    krxidl::model m = parse("g.idl", text);
    std::string declarations = krxidl::generate_declarations(m, "g.idl");
    EXPECT_NE(declarations.find("enum E : DWORD {\n    A = 1,\n};\n"), std::string::npos) << declarations;
    EXPECT_NE(declarations.find("constexpr const char16_t* label_of(E value)"), std::string::npos);
    for (auto [from, to] : {std::pair<std::string, std::string>{"one", "two"}, {"A = 1", "A = 2"}}) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        EXPECT_NE(krxidl::generate_declarations(parse("g.idl", changed), "g.idl"), declarations) << to;
    }
    // Over the declarations, the proxy header includes them instead of defining the enumeration again.
    krxidl::take_declarations_from(m, "area/g.h");
    std::string h = krxidl::generate(m, "g.idl", "g.h").header;
    EXPECT_EQ(h.find("enum E "), std::string::npos) << h;
    EXPECT_NE(h.find("inline void put(writer& w, E v) { w.put(static_cast<std::int32_t>(v)); }"),
              std::string::npos)
        << h;
}

TEST(krxidl_golden, refuses_class_entries_it_cannot_make_rows_of) {
    struct row {
        std::string text;
        std::string message;
    };
    const std::string keys = "    progid \"A.B.1\";\n    version_independent_progid \"A.B\";\n"
                             "    threading \"Both\";\n";
    const std::string head = "class C uuid(3A0F5C10-0000-4000-8000-0000000000C1) {\n";
    const row rows[] = {
        {"class C uuid(3A0F5C10-0000-4000-8000) {\n" + keys + "}\n", "g.idl:1: error: malformed uuid of C"},
        {head + "    progid \"A.B.1\";\n    threading \"Both\";\n}\n",
         "g.idl:1: error: class C needs progid, version_independent_progid and threading"},
        {head + keys + "    progid \"A.B.2\";\n}\n", "g.idl:5: error: progid given twice"},
        {head + keys + "    description \"\";\n}\n", "g.idl:5: error: description needs a text"},
        {head + keys + "    type_library \"A.B\";\n}\n",
         "g.idl:5: error: type_library needs module or a library id in braces"},
        {head + keys + "    colour \"red\";\n}\n", "g.idl:5: error: unknown class key 'colour'"},
        {head + keys + "}\n" + head + keys + "}\n", "g.idl:6: error: class 'C' defined twice"},
        {"record C {\n    LONG a;\n}\n" + head + keys + "}\n", "g.idl:4: error: 'C' defined twice"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse("g.idl", r.text);
            ADD_FAILURE() << "parsed";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << f.message;
        }
    }
}

// Every interface is written from its file but the platform's standard ones, which their headers declare.
TEST(krxidl_golden, only_a_platform_header_declares_an_interface_with_methods) {
    struct row {
        std::string declaration;
        bool accepted;
    };
    const std::string body =
        " : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 4 {\n    M();\n}\n";
    // A bodiless row of a hand-written header would get neither proxy nor stub.
    const std::string bodiless = " : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) methods 4;\n";
    const row rows[] = {
        {"[declared(\"win/objidl.h\")] interface IA" + body, true},
        {"[declared(\"area/a.h\")] interface IA" + body, false},
        {"[declared(\"area/window/a.h\")] interface IA" + body, false},
        {"[declared(\"area/a.h\")] interface IOther;\ninterface IA" + body, true},
        {"[declared(\"win/objidl.h\")] interface IA" + bodiless, true},
        {"[declared(\"area/a.h\")] interface IA" + bodiless, false},
        {"[declared(\"naming/a_moniker.h\")] interface IA" + bodiless, false},
        {"[declared(\"area/a.h\")] interface IOther;\ninterface IA" + bodiless, true},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.declaration);
        if (r.accepted) {
            EXPECT_NO_THROW(parse("g.idl", r.declaration));
            continue;
        }
        try {
            parse("g.idl", r.declaration);
            ADD_FAILURE() << "accepted";
        } catch (const krxidl::failure& f) {
            EXPECT_EQ(f.message.rfind("g.idl:1: error: only a standard interface of a platform header", 0),
                      0u)
                << f.message;
        }
    }
}

TEST(krxidl_golden, an_import_gives_complete_bases_carried_by_their_own_group) {
    fs::path folder = fs::temp_directory_path() / ("krxidl_import_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "base.idl")
        << "enum BASE_KIND { [label(\"plain\")] BASE_PLAIN = 0 }\n"
           "interface IBase : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000B0) {\n"
           "    Base([in] BASE_KIND kind);\n}\n";
    std::string text = "[declared(\"area/base.h\")] import \"base.idl\";\n"
                       "interface IDerived : IBase uuid(3A0F5C10-0000-4000-8000-0000000000B1) methods 6 {\n"
                       "    Derived();\n    Kind([out] BASE_KIND* kind);\n}\n";
    krxidl::parser p((folder / "derived.idl").string(), text);
    krxidl::model m = krxidl::parse(p, "derived");
    // The imported values stay its own: the importing file cannot name one again.
    std::string again = text;
    again.insert(again.find('\n') + 1, "const LONG BASE_PLAIN = 1;\n");
    krxidl::parser again_parser((folder / "derived.idl").string(), again);
    try {
        krxidl::parse(again_parser, "derived");
        ADD_FAILURE() << "parsed";
    } catch (const krxidl::failure& f) {
        EXPECT_NE(f.message.find(":2: error: 'BASE_PLAIN' defined twice"), std::string::npos) << f.message;
    }
    fs::remove_all(folder);
    std::string h = krxidl::generate_declarations(m, "derived.idl");
    EXPECT_NE(h.find("#include <area/base.h>\n"), std::string::npos) << h;
    EXPECT_NE(h.find("struct IDerived : IBase {"), std::string::npos) << h;
    EXPECT_EQ(h.find("struct IBase "), std::string::npos) << h;
    // The imported file's enumeration and its labels are its declarations', its marshalling its group's.
    EXPECT_EQ(h.find("enum BASE_KIND"), std::string::npos) << h;
    EXPECT_EQ(h.find("label_of(BASE_KIND"), std::string::npos) << h;
    // The proxy of the importing file carries the base's methods; the base's own proxy is its group's.
    krxidl::generated out = krxidl::generate(m, "derived.idl", "derived.h");
    EXPECT_NE(out.header.find("#include <base.h>\n"), std::string::npos) << out.header;
    EXPECT_NE(out.source.find("HRESULT Base(BASE_KIND kind) override"), std::string::npos) << out.source;
    EXPECT_EQ(out.header.find("enum BASE_KIND"), std::string::npos) << out.header;
    EXPECT_EQ(out.header.find("put(writer& w, BASE_KIND"), std::string::npos) << out.header;

    EXPECT_EQ(out.source.find("IBase_proxy"), std::string::npos) << out.source;
    EXPECT_EQ(out.source.find("IID_IBase, 4"), std::string::npos) << out.source;
}

} // namespace
