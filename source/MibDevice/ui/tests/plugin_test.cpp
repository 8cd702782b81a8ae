// QX520L.ui as panekit loads it: the class table of the driver's 25 classes in their order, the two event
// kinds with their adapters, the enumerators, the device rows answering E_NOTIMPL with nothing made, the
// status filter's and the manager's names and icons, and the renderers' frame.
#include "plugin_fakes.h"
#include "renderers.h"

#include <MibDevice/mib_device.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <MibDevice/mib_device_naming.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/ui/resources.h>
#include <win/atlcom.h>
#include <win/guid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using qx520l_ui_testing::error_text;
using qx520l_ui_testing::fake_manager;
using qx520l_ui_testing::make_object;
using qx520l_ui_testing::name_of;
using qx520l_ui_testing::plain_object;
using qx520l_ui_testing::plugin;
using qx520l_ui_testing::utf8;

// The classes in table order, as the driver's objects report them through IPersist::GetClassID.
constexpr struct {
    GUID clsid;
    bool class_ui; // a class UI that answers something other than E_NOTIMPL
} expected_classes[] = {
    {CLSID_MibDeviceManager, true}, // manager
    {mibdevice::CLSID_Qx520LUnit, false},
    {mibdevice::CLSID_Qx520LModulator, false},
    {mibdevice::CLSID_Qx520LDemodulator, false},
    {mibdevice::CLSID_Qx520LUpConverter, false},
    {mibdevice::CLSID_Qx520LDownConverter, false},
    {mibdevice::CLSID_Qx520IUnit, false},
    {mibdevice::CLSID_Qx520IModulator, false},
    {mibdevice::CLSID_Qx520IDemodulator, false},
    {mibdevice::CLSID_Rt3180Unit, false},
    {mibdevice::CLSID_Rt3180Modulator, false},
    {mibdevice::CLSID_Rt3180Demodulator, false},
    {mibdevice::CLSID_Qx530Unit, false},
    {mibdevice::CLSID_Qx530Modulator, false},
    {mibdevice::CLSID_Qx530Demodulator, false},
    {mibdevice::CLSID_Qx410LUnit, false},
    {mibdevice::CLSID_Qx410LModulator, false},
    {mibdevice::CLSID_Qx410LDemodulator, false},
    {mibdevice::CLSID_Qx410IUnit, false},
    {mibdevice::CLSID_Qx410IModulator, false},
    {mibdevice::CLSID_Qx410IDemodulator, false},
    {mibdevice::CLSID_Rt3180AUnit, false},
    {mibdevice::CLSID_Rt3180AModulator, false},
    {mibdevice::CLSID_Rt3180ADemodulator, false},
    {CLSID_StatusEventFilter, true}, // status event filter
};

// Asks for 40 rows in one call, more than either table holds (25 classes, 2 events), so the answer
// must be S_FALSE with the real count in fetched. Cutting the vector to that count leaves just the
// delivered rows. A table of 40 rows or more would return S_OK and fail here, which means the
// buffer must grow with it.
template <class Enumerator, class Row>
std::vector<Row> all_rows(Enumerator* e) {
    std::vector<Row> rows(40);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(static_cast<ULONG>(rows.size()), rows.data(), &fetched), S_FALSE);
    rows.resize(fetched);
    return rows;
}

// Reads the whole class table and compares it with expected_classes by position, so both the order
// and the number of rows count. The entry points are asserted rather than expected because the
// calls below go through them.
TEST(qx520l_ui_plugin, exports_and_class_table_in_order) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_QX520L_UI;
    ASSERT_NE(p.enum_classes, nullptr);
    ASSERT_NE(p.enum_events, nullptr);
    ASSERT_NE(p.can_unload, nullptr);
    EXPECT_EQ(p.enum_categories, nullptr) << "no category table";
    EXPECT_EQ(p.can_unload(), S_FALSE) << "nothing alive, and it stays loaded all the same";

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    const auto rows = all_rows<IEnumCLASSUI, CLASSUI>(classes.get());
    // Has to stop the test on a mismatch, because the loop uses the same index for both arrays.
    ASSERT_EQ(rows.size(), std::size(expected_classes));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsEqualGUID(rows[i].clsid, expected_classes[i].clsid));
        ASSERT_NE(rows[i].class_ui, nullptr);
        ASSERT_NE(rows[i].instance_ui, nullptr);
        EXPECT_EQ(rows[i].category_count, 0u);
        EXPECT_EQ(rows[i].categories, nullptr);
        // Rows 0 and 24, the manager and the status filter, end here. Their class UIs do answer,
        // and the two name tests further down cover them.
        if (expected_classes[i].class_ui)
            continue;
        // A device row: no class UI for any interface; the instance UIs of the QX520L's, QX520I's and
        // RT3180's objects (rows 1 to 11), the QX530's (12 to 14), the QX410L's and QX410I's (15 to 20) and
        // the RT3180A's (21 to 23) need an object, the other devices have none yet; nothing handed out.
        for (const IID* iid : {&IID_IUnknown, &krx::com::uuid_of<ui::IInformation>()}) {
            // Starts as a non-null dummy so that the null check below proves the row cleared the
            // pointer itself. The dummy must never be released or called through.
            void* object = reinterpret_cast<void*>(1);
            EXPECT_EQ(rows[i].class_ui(*iid, &object), E_NOTIMPL);
            EXPECT_EQ(object, nullptr);
        }
        IUnknown* inner = reinterpret_cast<IUnknown*>(1);
        // The object and its outer are both null here. The row has to refuse with E_POINTER and
        // still clear inner, which holds a dummy until then. When the place for the result is null
        // as well, the answer is E_POINTER too.
        EXPECT_EQ(rows[i].instance_ui(nullptr, nullptr, &inner), (i >= 1 && i <= 23) ? E_POINTER : E_NOTIMPL);
        EXPECT_EQ(inner, nullptr);
        EXPECT_EQ(rows[i].instance_ui(nullptr, nullptr, nullptr), E_POINTER);
    }
}

// Each case runs on a fresh class enumerator (25 rows) or event enumerator (2 rows).
TEST(qx520l_ui_plugin, enumerators_walk_skip_reset_and_clone) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr);

    {
        SCOPED_TRACE("Next(1) 26 times");
        com_ptr<IEnumCLASSUI> e;
        ASSERT_EQ(p.enum_classes(e.put()), S_OK);
        // Reads the table one row at a time. All 25 calls must give S_OK, the last one included:
        // reaching the end is not reported until a call cannot deliver what was asked.
        for (std::size_t i = 0; i < 25; ++i) {
            CLASSUI row{};
            ULONG fetched = 0;
            ASSERT_EQ(e->Next(1, &row, &fetched), S_OK) << i;
            EXPECT_EQ(fetched, 1u);
            EXPECT_TRUE(IsEqualGUID(row.clsid, expected_classes[i].clsid)) << i;
        }
        CLASSUI row{};
        // The 7 is a leftover value that the 26th call has to replace with 0. A caller that trusts
        // the count without looking at the result would otherwise use rows it never got.
        ULONG fetched = 7;
        EXPECT_EQ(e->Next(1, &row, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
    }
    {
        SCOPED_TRACE("Next(0), a null fetched, Skip to the end, Reset");
        com_ptr<IEnumCLASSUI> e;
        ASSERT_EQ(p.enum_classes(e.put()), S_OK);
        CLASSUI rows[2]{};
        ULONG fetched = 7;
        // Asking for no rows succeeds and must not move the cursor. The next call proves it: it
        // reads two rows and finds the table's second class in rows[1]. That call also passes a
        // null count with more than one row, which this enumerator accepts.
        EXPECT_EQ(e->Next(0, rows, &fetched), S_OK);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(e->Next(2, rows, nullptr), S_OK);
        EXPECT_TRUE(IsEqualGUID(rows[1].clsid, expected_classes[1].clsid));
        EXPECT_EQ(e->Reset(), S_OK);
        // Skipping exactly to the end is a full success, since all 25 rows were there to skip. The
        // next read gives S_FALSE, and so does skipping one more row.
        EXPECT_EQ(e->Skip(25), S_OK);
        EXPECT_EQ(e->Next(1, rows, &fetched), S_FALSE);
        EXPECT_EQ(e->Skip(1), S_FALSE);
        EXPECT_EQ(e->Reset(), S_OK);
        EXPECT_EQ(e->Next(1, rows, nullptr), S_OK);
        EXPECT_TRUE(IsEqualGUID(rows[0].clsid, expected_classes[0].clsid));
        // A missing row buffer is an error of its own, E_POINTER, and is not reported as the end
        // of the table.
        EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    }
    {
        // The foundation's enumerators, which every plug-in uses, copy the cursor into a clone.
        SCOPED_TRACE("a clone after ten rows goes on from the eleventh");
        com_ptr<IEnumCLASSUI> e;
        ASSERT_EQ(p.enum_classes(e.put()), S_OK);
        // Moves the original past rows 0 to 9, so its cursor stands at 10 when it is cloned. A
        // clone that started over would deliver row 0 and fail the comparison with row 10.
        ASSERT_EQ(e->Skip(10), S_OK);
        com_ptr<IEnumCLASSUI> clone;
        ASSERT_EQ(e->Clone(clone.put()), S_OK);
        CLASSUI row{};
        EXPECT_EQ(clone->Next(1, &row, nullptr), S_OK);
        EXPECT_TRUE(IsEqualGUID(row.clsid, expected_classes[10].clsid));
        EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    }
    {
        SCOPED_TRACE("the event enumerator");
        com_ptr<IEnumEVENTUI> e;
        ASSERT_EQ(p.enum_events(e.put()), S_OK);
        // Three rows are asked of a table of two, hence S_FALSE. The Reset after it puts the
        // cursor back to a known place, so that Skip(2) then counts from the first row and
        // succeeds.
        EXPECT_EQ(e->Skip(3), S_FALSE);
        EXPECT_EQ(e->Reset(), S_OK);
        EXPECT_EQ(e->Skip(2), S_OK);
        EVENTUI row{};
        EXPECT_EQ(e->Next(1, &row, nullptr), S_FALSE) << "the table ends after two rows";
    }
    EXPECT_EQ(p.enum_classes(nullptr), E_POINTER);
    EXPECT_EQ(p.enum_events(nullptr), E_POINTER);
}

// Calls the renderers through the function pointers of the table rows, as a host would, first with
// payloads that must fail and then with one good payload for each event kind.
TEST(qx520l_ui_plugin, event_table_rows_and_their_adapters) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr);
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(p.enum_events(events.put()), S_OK);
    const auto rows = all_rows<IEnumEVENTUI, EVENTUI>(events.get());
    ASSERT_EQ(rows.size(), 2u);
    const struct {
        const GUID* kind;
        const char* label;
        HRESULT header_only; // a QX520L modulator's header and nothing after it
    } expected[] = {
        {&mibdevice::parameters_changed_event, "SNMP Modem Parameters Changed", DISP_E_EXCEPTION},
        {&mibdevice::alarm_status_changed_event, "SNMP Modem Alarm Status Changed", DISP_E_EXCEPTION},
    };
    // Two little-endian 32-bit words, 1 for a modulator and 2 for the QX520L. The alarm payload
    // below starts with 3 and 2 for an up-converter of the same model. With nothing after the
    // header, both renderers run out of data and report DISP_E_EXCEPTION.
    const BYTE payload[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsEqualGUID(rows[i].kind, *expected[i].kind));
        ASSERT_NE(rows[i].label, nullptr);
        EXPECT_EQ(utf8(rows[i].label), expected[i].label);
        EXPECT_EQ(rows[i].text, nullptr) << "panekit falls back to the coloured text";
        ASSERT_NE(rows[i].xml, nullptr);
        ASSERT_NE(rows[i].colored_text, nullptr);
        WCHAR out[64] = {u'x', 0};
        // A colour no renderer here returns. It must still be there after a failed call, which
        // shows that the colour is written only on success.
        COLORREF colour = 0x123456;
        EXPECT_EQ(rows[i].xml(&rows[i].kind, sizeof payload, payload, out, 64), expected[i].header_only);
        EXPECT_EQ(rows[i].colored_text(&rows[i].kind, sizeof payload, payload, out, 64, &colour),
                  expected[i].header_only);
        EXPECT_EQ(colour, 0x123456u);
        // Null pointers are answered with E_POINTER, apart from the DISP_E_EXCEPTION that a
        // readable but short payload gives. The second call has a null payload of length 0 and a
        // null output as well.
        EXPECT_EQ(rows[i].xml(&rows[i].kind, sizeof payload, nullptr, out, 64), E_POINTER);
        EXPECT_EQ(rows[i].colored_text(&rows[i].kind, 0, nullptr, nullptr, 64, &colour), E_POINTER);
    }
    // The alarm row renders through the plug-in: a QX520L up-converter gone from OK to disconnected.
    const BYTE alarm[16] = {3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    WCHAR out[64] = {};
    COLORREF colour = 0x123456;
    // After the eight header bytes come the old status, 0, and the new one, four bytes of 0xFF
    // read as -1. They are rendered as OK and Disconnected.
    ASSERT_EQ(rows[1].colored_text(&rows[1].kind, sizeof alarm, alarm, out, 64, &colour), S_OK)
        << error_text();
    EXPECT_EQ(utf8(out), "Alarm status changed from OK to Disconnected.");
    EXPECT_EQ(colour, 0xC0C0C0u);
    ASSERT_EQ(rows[1].xml(&rows[1].kind, sizeof alarm, alarm, out, 64), S_OK) << error_text();
    EXPECT_EQ(utf8(out), "   <status-changed from=\"OK\" to=\"Disconnected\"/>\n");
    // With 15 bytes, the header takes 8 and the old status 4, which leaves 3 for a new status that
    // needs 4. The message below carries just these two numbers.
    EXPECT_EQ(rows[1].xml(&rows[1].kind, 15, alarm, out, 64), DISP_E_EXCEPTION);
    // GetErrorInfo hands over the thread's error object and clears it, so the text has to be
    // fetched directly after the failing call and can be read only once.
    EXPECT_EQ(error_text(), "An underflow occured, 4 was requested when only 3 was available.");
    // And the parameter row: a QX410L demodulator whose data inversion changed.
    const BYTE changed[] = {2, 0, 0, 0, 6, 0, 0, 0,             // header
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // twelve fields unchanged
                            1, 0, 0, 0, 0, 1, 0, 0, 0};         // rxDataInvert 0 to 1
    // Each unchanged field is a single 0 byte. The thirteenth field has the byte 1, followed by
    // its old value 0 and new value 1 as 32-bit words, so the payload is 8 + 12 + 9 = 29 bytes
    // long.
    ASSERT_EQ(rows[0].colored_text(&rows[0].kind, sizeof changed, changed, out, 64, &colour), S_OK)
        << error_text();
    EXPECT_EQ(utf8(out), "Changed 'rxDataInvert' from Normal to Inverted.");
    EXPECT_EQ(colour, 0x80FFFFu);
    // The coloured line has 47 characters and fits the 64 of the buffer with its terminator. The
    // XML for the same change does not fit, and the call fails instead of returning a shortened
    // element.
    EXPECT_EQ(rows[0].xml(&rows[0].kind, sizeof changed, changed, out, 64), DISP_E_EXCEPTION) << "too small";
    EXPECT_EQ(error_text(), "An overflow occured, 6 was requested when only 5 was available.");
}

// The frame around a body, with bodies of the test's own.
void two_elements(io::binary::input& in, ui::event::xml_output& out) {
    // The index is read before anything is written. A payload of three bytes therefore fails here
    // and leaves the output empty, which the failure cases below rely on.
    std::uint32_t index = 0;
    in >> index;
    out << io::xml::element{"parameter"} << io::xml::attribute{"id", static_cast<std::int32_t>(index)}
        << '\n';
    // The bare less-than sign has to come out as an entity, so the body hands over plain text and
    // the output escapes it. Each terminator closes the innermost open element: this one closes
    // old, the next one parameter.
    out << io::xml::element{"old"} << u"a<b" << io::xml::terminator << '\n';
    out << io::xml::terminator << '\n';
}
// Reads the index only so that an empty payload fails before any text appears. The text goes out
// in three separate pieces of 9, 5 and 1 characters, and the failure cases depend on this split.
// The return value is the colour the frame passes on.
COLORREF one_line(io::binary::input& in, ui::event::text_output& out) {
    std::uint32_t index = 0;
    in >> index;
    out << u"Changed '" << u"Power" << u"'";
    return 0x00FF00;
}

// What one renderer call left behind: its result, the text up to the first terminator and the
// colour. For XML, which has no colour, the last is 0.
struct rendered {
    HRESULT hr;
    std::string text;
    COLORREF colour;
};

rendered xml_of(const std::vector<BYTE>& payload, ULONG length) {
    // One character more than the renderer is told about, all filled with a visible mark. If the
    // renderer failed to terminate its text, the marks would show up in the comparison.
    std::vector<WCHAR> out(length + 1, u'#');
    const HRESULT hr = qx520l_ui::render_xml<two_elements>(&mibdevice::parameters_changed_event,
                                                           static_cast<ULONG>(payload.size()), payload.data(),
                                                           out.data(), length);
    // Puts a terminator in the spare place after the call, so that reading the text stays inside
    // the buffer whatever the renderer wrote.
    out[length] = 0;
    return {hr, utf8(out.data()), 0};
}
rendered text_of(const std::vector<BYTE>& payload, ULONG length) {
    std::vector<WCHAR> out(length + 1, u'#');
    // Preset so that the failure cases can tell an untouched colour from one that was written.
    COLORREF colour = 0x123456;
    const HRESULT hr = qx520l_ui::render_colored_text<one_line>(&mibdevice::parameters_changed_event,
                                                                static_cast<ULONG>(payload.size()),
                                                                payload.data(), out.data(), length, &colour);
    out[length] = 0;
    return {hr, utf8(out.data()), colour};
}

TEST(qx520l_ui_renderers, frame_indents_xml_by_three_and_maps_errors) {
    const std::vector<BYTE> payload = {7, 0, 0, 0};
    const rendered xml = xml_of(payload, 200);
    ASSERT_EQ(xml.hr, S_OK) << error_text();
    // The frame puts three spaces before the outer element, and nesting adds one more, so the
    // inner element stands at four. The id is 7, from the payload's single little-endian word.
    EXPECT_EQ(xml.text, "   <parameter id=\"7\">\n    <old>a&lt;b</old>\n   </parameter>\n");

    const rendered text = text_of(payload, 200);
    ASSERT_EQ(text.hr, S_OK) << error_text();
    EXPECT_EQ(text.text, "Changed 'Power'");
    EXPECT_EQ(text.colour, 0x00FF00u);

    const struct {
        const char* what;
        bool xml;
        std::vector<BYTE> payload;
        ULONG length;
        // The exact message to find, or the marker <underflow>, for which only a failing result is
        // checked.
        std::string error;
        // The text that must remain, properly terminated, after the failure. Pieces that were
        // written before it stay.
        std::string written;
    } failures[] = {
        {"a payload that ends too early", true, {7, 0, 0}, 200, "<underflow>", ""},
        {"a payload that ends too early", false, {}, 200, "<underflow>", ""},
        // "Changed '" (9) and "Power" (5) stand; "'" needs one more than the terminator leaves.
        {"a text one character short", false, payload, 15,
         "An overflow occured, 1 was requested when only 0 was available.", "Changed 'Power"},
        {"a text piece never written in part", false, payload, 12,
         "An overflow occured, 5 was requested when only 2 was available.", "Changed '"},
    };
    // For the length 12, one place is kept for the terminator, which leaves 11. The first piece
    // takes 9 of them, and the five letters of the second do not fit in the remaining 2, so none
    // of them is written.
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        const rendered r = c.xml ? xml_of(c.payload, c.length) : text_of(c.payload, c.length);
        if (c.error == "<underflow>") {
            EXPECT_TRUE(FAILED(r.hr));
        } else {
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
            EXPECT_EQ(error_text(), c.error);
        }
        EXPECT_EQ(r.text, c.written);
        if (!c.xml) {
            EXPECT_EQ(r.colour, 0x123456u) << "no colour after a failure";
        }
    }
}

// Gives the size of the image behind the returned icon, or 0 if there is no icon or no image for
// it. A missing icon thus fails the caller's comparison instead of being used.
int icon_size(ui::IInformation* info, DWORD flags, int size) {
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(flags, size, size, &icon), S_OK);
    krx::ui::icon_image image{};
    return icon && krx::ui::icon_of(icon, image) ? image.size : 0;
}

// The names of one UI, by kind: the text, or the failure with nothing written.
struct name_case {
    // The low 16 bits choose the text and bit 31 its second form.
    DWORD kind;
    HRESULT hr;
    const char* text;
};

// A case with a failing result has an empty text, so the query must also leave nothing in the
// buffer.
void check_names(ui::IInformation* info, std::span<const name_case> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(name_of(info, c.kind, c.hr), c.text) << std::hex << c.kind;
}

// The texts are compared literally, small differences included: kind 1 ends in "modems" and its
// second form in "modem". The first kind past the known ones, 3, is E_UNEXPECTED.
constexpr name_case filter_names[] = {
    {0, S_OK, "Snmp Modem Status Filter"},
    {0x80000000u, S_OK, "Snmp Modem Status Event Filter"},
    {1, S_OK, "Filters status events from snmp modems."},
    {0x80000001u, S_OK, "Filters status events from snmp modem."},
    {2, S_OK, "QX520L.StatusEventFilter.1"},
    {0x80000002u, S_OK, "QX520L.StatusEventFilter.1"},
    {0x00010000u, S_OK, "Snmp Modem Status Filter"}, // only the low 16 bits and bit 31 count
    {3, E_UNEXPECTED, ""},
};

// Kinds 1 and 2 are known but have no text for the manager, hence E_NOTIMPL. Only the unknown kind
// 3 gives E_UNEXPECTED, so the two failures must not be merged.
constexpr name_case manager_names[] = {
    {0, S_OK, "Snmp Modem Manager"},
    {0x80000000u, S_OK, "Snmp Modem Manager"},
    {1, E_NOTIMPL, ""},
    {2, E_NOTIMPL, ""},
    {0x80000001u, E_NOTIMPL, ""},
    {3, E_UNEXPECTED, ""},
};

TEST(qx520l_ui_plugin, status_filter_names_and_icon_alike_for_class_and_objects) {
    const CLASSUI row = qx520l_ui_testing::class_row(expected_classes[24].clsid);
    ASSERT_NE(row.class_ui, nullptr);

    com_ptr<ui::IInformation> class_ui;
    ASSERT_EQ(row.class_ui(krx::com::uuid_of<ui::IInformation>(), class_ui.put_void()), S_OK);
    // An interface the class UI lacks must be refused and the dummy pointer cleared.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(row.class_ui(krx::com::uuid_of<ui::IMenu2>(), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // These objects offer only IPersist, and the filter's row accepts them. The manager's row
    // refuses the same kind of object in the next test.
    auto first = make_object<plain_object>();
    auto second = make_object<plain_object>();
    qx520l_ui_testing::part a, b;
    ASSERT_EQ(a.make(row.instance_ui, first.get()), S_OK);
    ASSERT_EQ(b.make(row.instance_ui, second.get()), S_OK);

    // The list holds raw pointers, so class_ui, a and b have to outlive the loop.
    for (ui::IInformation* info :
         {class_ui.get(), a.as<ui::IInformation>().get(), b.as<ui::IInformation>().get()}) {
        check_names(info, filter_names);
        // A buffer of five takes four characters and the terminator. The cut name still counts as
        // a success.
        EXPECT_EQ(name_of(info, 0, S_OK, 5), "Snmp") << "cut to the buffer, terminated";
        // A refused icon query leaves the caller's handle as it was, unlike the interface queries
        // above, which clear their result.
        HICON icon = reinterpret_cast<HICON>(0x77);
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        EXPECT_EQ(icon, reinterpret_cast<HICON>(0x77));
        EXPECT_EQ(icon_size(info, 0x20, 16), 16);
        EXPECT_EQ(icon_size(info, 0x20, 32), 16) << "its only image, stretched";
    }
    com_ptr<ui::IMenu2> menu;
    EXPECT_EQ(a.inner->QueryInterface(krx::com::uuid_of<ui::IMenu2>(), menu.put_void()), E_NOINTERFACE);
}

TEST(qx520l_ui_plugin, manager_names_icon_and_binding) {
    const CLASSUI row = qx520l_ui_testing::class_row(expected_classes[0].clsid);
    ASSERT_NE(row.class_ui, nullptr);
    com_ptr<ui::IInformation> class_ui;
    ASSERT_EQ(row.class_ui(krx::com::uuid_of<ui::IInformation>(), class_ui.put_void()), S_OK);

    // Offers ISnmpManager, so the manager's row can bind to it.
    auto manager = make_object<fake_manager>();
    qx520l_ui_testing::part instance;
    ASSERT_EQ(instance.make(row.instance_ui, manager.get()), S_OK);

    for (ui::IInformation* info : {class_ui.get(), instance.as<ui::IInformation>().get()}) {
        check_names(info, manager_names);
        HICON icon = reinterpret_cast<HICON>(0x77);
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        EXPECT_EQ(icon, reinterpret_cast<HICON>(0x77));
        // Each size must come back as asked, while the filter's icon answers 16 even when 32 is
        // wanted.
        for (int size : {16, 24, 32, 48, 64})
            EXPECT_EQ(icon_size(info, 0x20, size), size);
    }

    // An object that is no manager gets no UI, and nothing is handed out.
    auto plain = make_object<plain_object>();
    // A real outer object is passed, so the refusal can only come from the plain object lacking
    // the manager's interface and not from a null argument.
    panekit::testing::outer_object outer;
    IUnknown* inner = nullptr;
    EXPECT_EQ(row.instance_ui(plain.get(), &outer, &inner), E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
}

} // namespace
