// The interface generator as a program: the tables it writes, and the files it refuses.
#include "test_interfaces.h"

#include <krx/testing/scratch.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Pins the generated table row by row, so adding, removing or reordering an interface of the
// group, or giving one another method, means editing the expected rows as well.
TEST(interface_generator, writes_the_proxy_table_rows_of_its_group) {
    krx::com::proxy_table rows = test_interfaces_proxy_table();
    struct expected {
        const char16_t* name;
        IID iid;
        ULONG methods;
        IID base;
    };
    // Method counts include inherited methods: ITestArgs2 has 12 against the 11 of its base
    // ITestArgs, so it adds one of its own. Rows whose base is GUID_NULL name no base interface in
    // the table; ITestArgs2 is the one row here that does.
    const expected want[] = {
        {u"ITestSink", IID_ITestSink, 4, GUID_NULL},        {u"ITestArgs", IID_ITestArgs, 11, GUID_NULL},
        {u"ITestArgs2", IID_ITestArgs2, 12, IID_ITestArgs}, {u"ITestValues", IID_ITestValues, 8, GUID_NULL},
        {u"ITestServer", IID_ITestServer, 15, GUID_NULL},
    };
    // Stops the test on a size mismatch, because the loop below runs to rows.size() and would read
    // past the end of want if the table were longer.
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The std::u16string makes this a comparison of characters; two bare pointers would
        // compare by address.
        EXPECT_EQ(std::u16string(rows[i].name), want[i].name);
        EXPECT_TRUE(IsEqualIID(rows[i].iid, want[i].iid)) << i;
        EXPECT_EQ(rows[i].method_count, want[i].methods) << i;
        EXPECT_TRUE(IsEqualIID(rows[i].base, want[i].base)) << i;
    }
}

// Runs the generator once per row on a small input file and expects exit code 1 plus the row's
// message in the error output.
TEST(interface_generator, refuses_files_it_cannot_generate_with_the_line_at_fault) {
    const std::string head = "interface IA : IUnknown uuid(00000000-0000-0000-0000-0000000000AA) ";
    // The message is a fragment that starts at the colon before the line number, which leaves the
    // file path in front of it and any wording after it unchecked.
    struct row {
        std::string text;
        std::string message;
    };
    const row rows[] = {
        {head + "methods 5 {\n  M([in] LONG a);\n}\n", ":1: error: IA states 5 methods but lists 4"},
        {head + "{\n  M([in] FANCY a);\n}\n", ":2: error: unknown type 'FANCY'"},
        {head + "{\n  M([out] LONG a);\n}\n", ":2: error: argument 'a': wrong indirection"},
        {head + "{\n  M([in, size_is(m)] LONG* a, [in] ULONG n);\n}\n",
         ":2: error: argument 'a': size_is names no"},
        {head + "{\n  M([in] ULONG n, [in, size_is(n)] LONG* a[3]);\n}\n",
         ":2: error: argument 'a': an array is counted or of fixed size, not both"},
        {head + "{\n  M([out, iid_is(r)] void** p);\n}\n", ":2: error: argument 'p': iid_is needs"},
        {head + "{\n  M([in] LONG a);\n  M([in] LONG b);\n}\n", ":3: error: method 'M' listed twice"},
        {"interface IB : IMissing uuid(00000000-0000-0000-0000-0000000000AA) {}\n",
         ":1: error: unknown base"},
        {"interface IC : IUnknown uuid(0000-0000) {}\n", ":1: error: malformed uuid of IC"},
        {"record R {\n  LONG* p;\n}\n" + head + "{}\n", ":2: error: a pointer field needs size_is"},
        {head + "{\n  M([in] BSTR* a);\n}\n", ":2: error: argument 'a': wrong indirection"},
        {"enum E;\n", ":1: error: an enumeration needs declared"},
        {"interface IX;\n", ":1: error: an interface of another group needs declared"},
        {"[declared(\"h\")] interface IX;\ninterface IB : IX uuid(00000000-0000-0000-0000-0000000000AA) {}\n",
         ":2: error: unknown base interface 'IX'"},
        {"record R {\n  [local] LONG x;\n}\n" + head + "{}\n",
         ":2: error: only an interface pointer field can be local"},
        {head + "{\n  M([in] ULONG n, [in, size_is(n)] IUnknown** p);\n}\n",
         ":2: error: argument 'p': an array of interface pointers is"},
        {head + "{\n  M([out, unique] GUID* g);\n}\n",
         ":2: error: argument 'g': unique applies to [out] pointers only"},
        {head + "{\n  [remote] M();\n}\n", ":2: error: expected [local]"},
        {"union U {\n  case 1: LONG a;\n}\n", ":1: error: a union needs declared"},
        {"[declared(\"h\")] union U {\n  case 1: LONG a;\n  case 1: LONG b;\n}\n",
         ":3: error: case 1 listed twice"},
        {"[declared(\"h\")] union U {\n  case 1: LONG a;\n}\nrecord R {\n  LONG t;\n  U u;\n}\n",
         ":6: error: a union field, and only one, needs switch_is"},
        {"[declared(\"h\")] union U {\n  case 1: LONG a;\n}\nrecord R {\n  [switch_is(t)] U u;\n  LONG "
         "t;\n}\n",
         ":5: error: switch_is names no earlier scalar field"},
        {head + "{\n  M([in, on_failure] LONG a);\n}\n",
         ":2: error: argument 'a': on_failure applies to [out]"},
        {head + "{\n  M([out, on_failure] BSTR* a);\n}\n",
         ":2: error: argument 'a': on_failure applies to [out]"},
        {head + "{\n  M([in] ULONG n, [out, size_is(n), length_is(*k)] LONG* a, [out] ULONG* k);\n}\n",
         ":2: error: argument 'a': length_is applies to an [out] byte buffer"},
        {head + "{\n  M([in] ULONG n, [out, size_is(n), length_is(*k)] void* a, [in] ULONG k);\n}\n",
         ":2: error: argument 'a': length_is(*L) needs an [out] scalar L"},
        {head + "{\n  M([in, out] IMoniker** m);\n}\n",
         ":2: error: argument 'm': monikers are [in] or [out]"},
        {"record R {\n  IUnknown** p;\n}\n" + head + "{}\n",
         ":2: error: an interface pointer field is ITF* NAME"},
    };
    krx::testing::scratch_dir dir;
    for (const auto& r : rows) {
        // Adds the input text to a failure, as the exit code check alone would not tell which row
        // broke.
        SCOPED_TRACE(r.text);
        std::string input = dir.path() + "/bad.idl";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the generator opens it. Opening also truncates, so nothing of the
        // previous row's text remains.
        std::ofstream(input) << r.text;
        auto result =
            krx::testing::run_program("krxidl", {input, dir.path() + "/bad.h", dir.path() + "/bad.cpp"});
        // Exactly 1 is expected, so a run that ends with some other non-zero code fails the row
        // too. Being an EXPECT, it lets the message check and the remaining rows still run.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    }
}

} // namespace
