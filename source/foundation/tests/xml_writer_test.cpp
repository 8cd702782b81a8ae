/*
 * Drives the XML writer through short step functions and compares the exact UTF-16 text it leaves
 * in a fixed buffer, together with its state after misuse and overflow. Open element names,
 * indentation and the state of the start tag live in the writer, so the order of the steps decides
 * the result: attributes come before content, and a terminator ends the innermost open element.
 * The cases of a table get a fresh writer each, mostly through render(); tests that look at the
 * state or expect an exception set up their own. The last test takes a binary payload through the
 * event sinks.
 */
#include <foundation/io/binary/input.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>
#include <foundation/xml/writer.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

using writer = io::xml::output::stream<WCHAR, io::xml::output::indented_stream>;
using io::xml::attribute;
using io::xml::element;
using io::xml::startText;
using io::xml::terminator;

// Values without an XML form here must not compile, rather than fall through to the plain text writers.
template <class T>
concept xml_content = requires(writer& out, T value) {
    // Checked for being well formed and never run, so the concept tells whether an overload
    // accepts the type and nothing about its output.
    out << value;
};
static_assert(xml_content<std::int32_t> && xml_content<const char16_t*> && xml_content<data::node_identity>);
// The byte integer with the same remaining arguments does have an XML form and is written further
// down, so the width alone makes the difference here.
static_assert(!xml_content<integer<unsigned short, 10, 0, default_tag>>);
// An unsigned converts implicitly to std::int32_t, and 4294967295 would then come out as -1. The
// assertion keeps such a call from compiling.
static_assert(!xml_content<unsigned>);

std::u16string render(const std::function<void(writer&)>& steps, std::size_t capacity = 256) {
    // The filler 0xFFFF is not a character, so units the writer never wrote stand out if they get
    // into the result.
    std::u16string buffer(capacity, u'\xFFFF');
    writer out(buffer.data(), capacity);
    steps(out);
    // Copies the text, because the buffer behind it ends with this function.
    return std::u16string(out.text());
}

// Keeps the steps and not their result, so a case runs inside its own trace in the loop.
struct document_case {
    const char* what;
    std::function<void(writer&)> steps;
    std::u16string expected;
};

TEST(xml_writer, writes_elements_attributes_and_contents) {
    // A start tag stays open until something decides its end. A terminator straight after it gives
    // "<a/>", while startText, content or a child writes the ">" first, and the terminator then
    // has to write "</a>".
    const document_case cases[] = {
        {"empty element", [](writer& w) { w << element{"a"} << terminator; }, u"<a/>"},
        {"startText, then end", [](writer& w) { w << element{"a"} << startText << terminator; }, u"<a></a>"},
        {"nested start closes the outer tag", [](writer& w) { w << element{"a"} << element{"b"}; }, u"<a><b"},
        {"attribute and content",
         [](writer& w) {
             w << element{"a"} << attribute{"n", 5} << "x" << terminator;
         },
         u"<a n=\"5\">x</a>"},
        {"attributes hold any 32-bit value",
         [](writer& w) {
             w << element{"a"} << attribute{"lo", INT_MIN} << attribute{"z", 0} << terminator;
         },
         u"<a lo=\"-2147483648\" z=\"0\"/>"},
        {"renderer lines at indent 3",
         [](writer& w) {
             // Set before the first write, the indentation applies to that line too. The element
             // raises it to 4 and its terminator brings it back to 3, so the second line starts in
             // the same column as the first.
             w.set_indent(3);
             w << element{"a"} << "x" << terminator << '\n' << element{"b"} << terminator;
         },
         u"   <a>x</a>\n   <b/>"},
        {"a group: children indented, end tag lined up with its start",
         [](writer& w) {
             // The newline is content: it closes the tag of g, and the children then start at
             // indentation 1. The last terminator must lower the indentation before it writes, or
             // "</g>" would stand one column to the right of "<g".
             w << element{"g"} << attribute{"id", 2} << '\n';
             w << element{"old"} << u"1" << terminator << '\n';
             w << element{"new"} << u"2" << terminator << '\n';
             w << terminator << '\n';
         },
         u"<g id=\"2\">\n <old>1</old>\n <new>2</new>\n</g>\n"},
        {"newline inside a text indents the next line",
         [](writer& w) {
             w.set_indent(2);
             // A new writer counts as being at a line start and would indent "p" as well. With the
             // flag off, only the line after the newline gets the two spaces.
             w.set_at_line_start(false);
             w << "p\nq";
         },
         u"p\n  q"},
        {"a text ending in a newline leaves the indentation to the next write",
         [](writer& w) {
             w << "p\n";
             // The change comes after the newline and still applies to "q", because indentation is
             // written with the next text and not with the newline.
             w.set_indent(4);
             w << "q";
         },
         u"p\n    q"},
        {"an empty text writes nothing, not even indentation",
         [](writer& w) {
             w.set_indent(2);
             w << "" << u"";
         },
         u""},
        {"an empty content still closes the start tag", [](writer& w) { w << element{"a"} << ""; }, u"<a>"},
        {"contents run together", [](writer& w) { w << 5 << 7; }, u"57"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c.steps), c.expected);
    }
}

TEST(xml_writer, keeps_the_depth_in_the_indentation_and_the_open_names) {
    std::u16string buffer(64, 0);
    writer out(buffer.data(), buffer.size());
    out << element{"a"} << element{"b"};
    // Indentation doubles as the depth here: it starts at 0 and goes up by one for each open
    // element.
    EXPECT_EQ(out.indent(), 2);
    ASSERT_EQ(out.open_elements().size(), 2u);
    EXPECT_STREQ(out.open_elements().back(), "b");
    // The flag speaks of the latest start tag. The tag of a was closed when b began, but "<b"
    // still lacks its ">".
    EXPECT_FALSE(out.tag_closed());
    // The first terminator ends b as an empty element and the second writes the end tag of a, so
    // both names leave the list in reverse order of opening.
    out << terminator << terminator;
    EXPECT_EQ(out.indent(), 0);
    EXPECT_TRUE(out.open_elements().empty());
    EXPECT_TRUE(out.tag_closed());
}

struct content_case {
    const char* what;
    std::function<void(writer&)> xml;
    std::function<void(io::text::output_stream<WCHAR>&)> text; // the text form, where one exists here
    std::u16string expected;
};

// Every content inside an open element writes one ">" and then its characters; the text forms write the
// same characters into a plain stream.
TEST(xml_writer, writes_each_kind_of_content) {
    using byte = integer<unsigned char, 10, 0, default_tag>;
    using flag = _boolean<io::text::_bool__traits>;
    using state = labels::option_label<render::alarm_state>;
    using unit = enumeration<unit_type_base_traits>;
    // The address holds its first part in the highest byte: 0x0A030201 is 10.3.2.1. Unit type 52
    // supplies the label "qx410l".
    const data::node_identity node{{52}, {0x0A030201}};
    // 0x100 has a low byte of 0, so a lookup by the low byte alone would treat it as state 0.
    // Alarm states must be compared in full, unlike the codes of the table-driven enumerations.
    const content_case cases[] = {
        {"char", [](writer& w) { w << 'c'; }, nullptr, u"c"},
        {"narrow text", [](writer& w) { w << "abc"; }, nullptr, u"abc"},
        {"narrow range", [](writer& w) { w << std::string_view("abcdef", 2); }, nullptr, u"ab"},
        {"wide text", [](writer& w) { w << u"\u00e9t\u00e9"; }, nullptr, u"\u00e9t\u00e9"},
        {"wide range", [](writer& w) { w << std::u16string_view(u"abcdef", 3); }, nullptr, u"abc"},
        {"null texts",
         [](writer& w) { w << static_cast<const char*>(nullptr) << static_cast<const WCHAR*>(nullptr); },
         nullptr, u""},
        {"zero", [](writer& w) { w << 0; }, nullptr, u"0"},
        {"negative", [](writer& w) { w << -7; }, nullptr, u"-7"},
        {"most negative", [](writer& w) { w << INT_MIN; }, nullptr, u"-2147483648"},
        {"largest", [](writer& w) { w << INT_MAX; }, nullptr, u"2147483647"},
        {"byte 0", [](writer& w) { w << byte{0}; }, nullptr, u"0"},
        {"byte 255", [](writer& w) { w << byte{255}; }, nullptr, u"255"},
        {"false", [](writer& w) { w << flag{0}; }, nullptr, u"false"},
        {"any non-zero byte is true", [](writer& w) { w << flag{2}; }, nullptr, u"true"},
        {"alarm state", [](writer& w) { w << state{1}; }, [](auto& t) { t << state{1}; }, u"Hard Reset"},
        {"alarm state without label", [](writer& w) { w << state{7}; }, [](auto& t) { t << state{7}; },
         u"(invalid)"},
        {"alarm states compare all 32 bits", [](writer& w) { w << state{0x100}; },
         [](auto& t) { t << state{0x100}; }, u"(invalid)"},
        {"unit type", [](writer& w) { w << unit{52}; }, [](auto& t) { t << unit{52}; }, u"qx410l"},
        {"unit type moka", [](writer& w) { w << unit{0x80}; }, [](auto& t) { t << unit{0x80}; }, u"moka"},
        {"unit type without label", [](writer& w) { w << unit{99}; }, [](auto& t) { t << unit{99}; },
         u"(invalid)"},
        {"address", [](writer& w) { w << data::ipv4_address{0xC0A80001}; },
         [](auto& t) { t << data::ipv4_address{0xC0A80001}; }, u"192.168.0.1"},
        {"node identity", [node](writer& w) { w << node; }, [node](auto& t) { t << node; },
         u"qx410l-10.3.2.1"},
        {"node identity of an unknown type",
         [](writer& w) {
             // Type 1 has no label, yet the address still follows, so an unknown type does not cut
             // the identity short.
             w << data::node_identity{{1}, {0}};
         },
         [](auto& t) {
             t << data::node_identity{{1}, {0}};
         },
         u"(invalid)-0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render([&](writer& w) { c.xml(w); }), c.expected);
        // Runs the same steps again behind an open start tag. Null texts are held to this too:
        // they write no characters but still close the tag, leaving "<a>".
        EXPECT_EQ(render([&](writer& w) { c.xml(w << element{"a"}); }), u"<a>" + c.expected);
        // A std::function made from nullptr tests false, which is how a case without a text form
        // skips this part.
        if (c.text) {
            WCHAR buffer[64];
            io::text::output_stream<WCHAR> out(buffer);
            c.text(out);
            EXPECT_EQ(std::u16string(out.text()), c.expected);
        }
    }
}

// Operator and device texts are escaped as content; the program's own markup and narrow texts are not.
TEST(xml_writer, escapes_wide_content_only) {
    // The width of the text decides: wide text has its &, < and > replaced, while narrow text goes
    // out as it is and so must not carry text entered by an operator. A count refers to the source
    // characters and not to the output: three units of "a&b<c" give "a&amp;b", which is seven
    // characters.
    const document_case cases[] = {
        {"wide text", [](writer& w) { w << u"R&D <lab> 5 > 3"; }, u"R&amp;D &lt;lab&gt; 5 &gt; 3"},
        {"wide range stops at its count", [](writer& w) { w << std::u16string_view(u"a&b<c", 3); },
         u"a&amp;b"},
        {"quotes need no escape in content", [](writer& w) { w << u"\"it's\""; }, u"\"it's\""},
        {"escaped text inside an element",
         [](writer& w) { w << element{"name"} << u"<script>" << terminator; },
         u"<name>&lt;script&gt;</name>"},
        {"escaping keeps the indentation of following lines",
         [](writer& w) {
             w.set_indent(1);
             w.set_at_line_start(false);
             // The replaced characters stand on both sides of the newline, so the line-start state
             // has to survive the escaping: the space comes before "&lt;" and is written once.
             w << u"x&\n<y";
         },
         u"x&amp;\n &lt;y"},
        {"narrow text is markup of our own", [](writer& w) { w << "<raw a=\"1\"/>" << '&'; },
         u"<raw a=\"1\"/>&"},
        {"the text operation", [](writer& w) { w.write_text(u"<&>", 3); }, u"&lt;&amp;&gt;"},
        {"labels go through the same escaping",
         [](writer& w) { w << labels::network_mode_options[1].wide_label; }, u"M&amp;C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c.steps), c.expected);
    }
}

TEST(xml_writer, misuse_throws_plain_text_and_writes_nothing) {
    // The preparation is kept apart from the faulty step so that the writer's state can be
    // recorded between the two.
    struct misuse_case {
        const char* what;
        std::function<void(writer&)> before;
        std::function<void(writer&)> misuse;
        const char* message;
    };
    // The message depends on the operation and on the state. An attribute is refused as soon as
    // the start tag is closed, whether by content or by startText. A token value outside the known
    // ones gives the terminator's message even though an element is open.
    const misuse_case cases[] = {
        {"attribute with nothing open", [](writer&) {},
         [](writer& w) {
             w << attribute{"n", 1};
         },
         "unexpected attribute"},
        {"attribute after content", [](writer& w) { w << element{"a"} << "x"; },
         [](writer& w) {
             w << attribute{"n", 1};
         },
         "unexpected attribute"},
        {"attribute after startText", [](writer& w) { w << element{"a"} << startText; },
         [](writer& w) {
             w << attribute{"n", 1};
         },
         "unexpected attribute"},
        {"startText twice", [](writer& w) { w << element{"a"} << startText; },
         [](writer& w) { w << startText; }, "unexpected startText"},
        {"token 2", [](writer& w) { w << element{"a"}; },
         [](writer& w) { w << static_cast<io::xml::token>(2); }, "unexpected terminator"},
        {"terminator with no element open", [](writer& w) { w << element{"a"} << terminator; },
         [](writer& w) { w << terminator; }, "unexpected terminator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string buffer(64, 0);
        writer out(buffer.data(), buffer.size());
        c.before(out);
        // Copied before the faulty step, since a later write would change the buffer underneath.
        const std::u16string text_before(out.text());
        const std::int32_t indent_before = out.indent();
        const bool closed_before = out.tag_closed();
        try {
            c.misuse(out);
            // Reached only if nothing was thrown. An exception of a type other than const char*
            // passes the handler and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const char* message) {
            EXPECT_STREQ(message, c.message);
        }
        // Text, indentation and tag state must all be as before, so the checks in the writer have
        // to come ahead of its first write or change of state.
        EXPECT_EQ(std::u16string(out.text()), text_before);
        EXPECT_EQ(out.indent(), indent_before);
        EXPECT_EQ(out.tag_closed(), closed_before);
    }
}

// A full buffer stops the writer with io::overflow; what was written before stays, terminated.
TEST(xml_writer, a_full_buffer_raises_overflow_and_keeps_what_was_written) {
    struct full_case {
        const char* what;
        std::size_t capacity;
        std::function<void(writer&)> steps;
        std::u16string kept;
        bool tag_closed;
    };
    // Capacity counts the terminator. In 4 places "<a" fits but "/>" does not, so neither of its
    // characters is written and the tag stays open. In 5 places the ">" goes out and "long" is
    // refused whole. Digits go singly: 6 places leave "<a>-1" of -123.
    const full_case cases[] = {
        {"end of an empty element", 4, [](writer& w) { w << element{"a"} << terminator; }, u"<a", false},
        {"content after the closing >", 5, [](writer& w) { w << element{"a"} << u"long"; }, u"<a>", true},
        {"a label is written whole or not at all", 8,
         [](writer& w) { w << element{"a"} << labels::option_label<render::alarm_state>{1}; }, u"<a>", true},
        {"digits one at a time", 6, [](writer& w) { w << element{"a"} << -123; }, u"<a>-1", true},
        {"indentation before the text", 4,
         [](writer& w) {
             // The three spaces fill the buffer's usable places before "x" is tried. No element
             // was opened, and the flag is expected to be true in that state as well.
             w.set_indent(3);
             w << "x";
         },
         u"   ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer has exactly the stated capacity and is filled with a value other than zero,
        // so a zero found later must have been put there by the writer.
        std::u16string buffer(c.capacity, u'\xFFFF');
        writer out(buffer.data(), c.capacity);
        EXPECT_THROW(c.steps(out), io::overflow);
        EXPECT_EQ(std::u16string(out.text()), c.kept);
        // The terminator directly follows the kept text even after the throw, so the buffer can
        // still be read as a C string.
        EXPECT_EQ(buffer[c.kept.size()], u'\0');
        EXPECT_EQ(out.tag_closed(), c.tag_closed);
    }
}

TEST(xml_writer, ending_the_writer_with_elements_open_writes_nothing_more) {
    WCHAR buffer[32];
    {
        // The inner block ends the writer's life before the buffer is read, so anything its
        // destructor wrote would show up in the comparison.
        writer out(buffer, 32);
        out << element{"a"} << element{"b"} << "x";
    }
    // The array was never initialised, so this read relies on the terminator the writer left
    // behind "x".
    EXPECT_EQ(std::u16string(buffer), u"<a><b>x");
}

// The event renderers' use: the sinks over the caller's buffer, indentation 3, a node identity decoded
// from the payload.
TEST(xml_writer, renders_a_node_identity_payload_through_the_event_sinks) {
    // The first byte is the unit type and the next four are the address, lowest byte first: 1, 2,
    // 3, 10 become 0x0A030201, printed as 10.3.2.1.
    const std::uint8_t payload[] = {52, 1, 2, 3, 10};
    data::node_identity node;
    io::binary::input in(payload, sizeof payload);
    in >> node;

    WCHAR xml[64];
    ui::event::xml_output xml_out(xml, 64);
    // A new sink is at a line start, so the indentation goes in front of the identity. It must be
    // set before the first write.
    xml_out.set_indent(3);
    xml_out << node;
    // Reads the array directly while the sink still exists, so the text has to be complete and
    // terminated after the write, with no closing step.
    EXPECT_EQ(std::u16string(xml), u"   qx410l-10.3.2.1");

    WCHAR text[64];
    ui::event::text_output text_out(text, 64);
    text_out << node;
    EXPECT_EQ(std::u16string(text), u"qx410l-10.3.2.1");
}

} // namespace
