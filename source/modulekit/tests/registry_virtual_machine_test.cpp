// The registration engine against the scratch registry store: replacements, value instructions, block
// structure, and programs that are malformed.
#include "registry_tree.h"

#include <modulekit/registry_virtual_machine.h>

#include <gtest/gtest.h>
#include <win/oleauto.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_view_literals;
using ATL::CRegistryVirtualMachine;
using ATL::registry_instruction;
using op = ATL::registry_opcode;
using registry_tree::read_value;
using registry_tree::stored_value;

namespace {

// The engine's answer to a malformed program, as the tests expect it; E_FAIL is expected for a
// wrong first instruction and for a replacement that cannot be expanded.
constexpr HRESULT invalid_data = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A program assembled by a test. Its rows point into texts it keeps.
class program_builder {
public:
    // Row 0 is always the empty string, so an operand of 0 as a value name means the key's default
    // value. The first text a test adds gets row 1.
    program_builder() { m_strings.push_back({u"", 0}); }

    // Copies the text and returns the index of its row, which is what instructions take as an
    // operand. With expand set, the row's flag asks the engine to replace %names% in it.
    DWORD string(std::u16string_view text, bool expand = false) {
        m_texts.emplace_back(text);
        m_strings.push_back({m_texts.back().c_str(), expand ? 1u : 0u});
        return static_cast<DWORD>(m_strings.size() - 1);
    }
    // A row without any text, as opposed to row 0, whose text exists but is empty.
    DWORD null_string() {
        m_strings.push_back({nullptr, 0});
        return static_cast<DWORD>(m_strings.size() - 1);
    }
    // With kind 0 the value is the number itself. With registry_from_string it is the index of a
    // string row that holds the digits.
    DWORD number(DWORD value, BYTE kind = 0) {
        m_numbers.push_back({value, kind});
        return static_cast<DWORD>(m_numbers.size() - 1);
    }
    DWORD binary(std::vector<BYTE> bytes) {
        m_bytes.push_back(std::move(bytes));
        m_binaries.push_back({m_bytes.back().data(), static_cast<DWORD>(m_bytes.back().size()), 0});
        return static_cast<DWORD>(m_binaries.size() - 1);
    }
    // Takes the row as given, so that a test can leave out the bytes or let the second field name
    // a string row instead of a byte count.
    DWORD binary_row(ATL::registry_binary row) {
        m_binaries.push_back(row);
        return static_cast<DWORD>(m_binaries.size() - 1);
    }
    program_builder& operator<<(DWORD word) {
        m_code.push_back(word);
        return *this;
    }

    std::vector<DWORD>& code() { return m_code; }
    std::vector<ATL::registry_string>& strings() { return m_strings; }
    // The program only views the builder's tables. It must be used while the builder lives, and
    // taken again after more rows or words are added, because a growing vector may move.
    ATL::registry_program program() const { return {m_code, m_strings, m_numbers, m_binaries}; }

private:
    // Deques, because adding at the end leaves the existing elements where they are. In a vector,
    // growth would move short strings and leave the pointers in m_strings dangling.
    std::deque<std::u16string> m_texts;
    std::deque<std::vector<BYTE>> m_bytes;
    std::vector<DWORD> m_code;
    std::vector<ATL::registry_string> m_strings;
    std::vector<ATL::registry_number> m_numbers;
    std::vector<ATL::registry_binary> m_binaries;
};

// The code and the string table copied to heap blocks of exactly their size, so that a read past either
// is caught by the address sanitizer.
class exact_program {
public:
    // A vector may have spare capacity behind its last element, where an overrun would go
    // unnoticed; these arrays end with the last element. The number and binary tables are not
    // copied, so the source of the program must outlive this object.
    explicit exact_program(const ATL::registry_program& program)
        : m_code(new DWORD[program.code.size()]), m_strings(new ATL::registry_string[program.strings.size()]),
          m_program(program) {
        std::copy(program.code.begin(), program.code.end(), m_code.get());
        std::copy(program.strings.begin(), program.strings.end(), m_strings.get());
        // Only the pointers change; the lengths stay those of the source program.
        m_program.code = {m_code.get(), program.code.size()};
        m_program.strings = {m_strings.get(), program.strings.size()};
    }
    const ATL::registry_program& get() const { return m_program; }

private:
    std::unique_ptr<DWORD[]> m_code;
    std::unique_ptr<ATL::registry_string[]> m_strings;
    ATL::registry_program m_program;
};

// Adds no terminator, unlike registry_tree::text_value, so the caller spells out every null. The
// literals need the sv suffix to keep them: u"hello\0"sv has six characters and gives twelve
// bytes, while a plain literal would stop at the first null.
stored_value raw_value(DWORD type, std::u16string_view chars) {
    stored_value value{type, {}};
    for (char16_t c : chars) {
        value.bytes.push_back(static_cast<BYTE>(c & 0xFF));
        value.bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return value;
}

class registry_virtual_machine : public ::testing::Test {
protected:
    // Clearing before the test rather than after it also removes what an aborted test left behind.
    void SetUp() override { registry_tree::clear_store(); }
};

TEST_F(registry_virtual_machine, answers_its_two_interfaces_and_counts_nothing) {
    CRegistryVirtualMachine engine;
    struct case_row {
        const IID* iid;
        HRESULT result;
    };
    for (const case_row& row : {case_row{&IID_IUnknown, S_OK}, case_row{&IID_IRegistrarBase, S_OK},
                                case_row{&IID_IErrorInfo, E_NOINTERFACE}}) {
        // Starts as a non-null pointer, so the refused interface passes only if QueryInterface
        // sets the result to null itself.
        void* object = &engine;
        EXPECT_EQ(engine.QueryInterface(*row.iid, &object), row.result);
        // Both supported interfaces must give the same address, that of the IRegistrarBase base.
        EXPECT_EQ(object,
                  row.result == S_OK ? static_cast<void*>(static_cast<IRegistrarBase*>(&engine)) : nullptr);
    }
    EXPECT_EQ(engine.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Both calls answer 1 whatever came before, including the two successful QueryInterface calls.
    // The engine here is a local variable, so its lifetime cannot depend on a count.
    EXPECT_EQ(engine.AddRef(), 1u);
    EXPECT_EQ(engine.Release(), 1u);
    EXPECT_EQ(engine.AddReplacement(nullptr, u"value"), E_INVALIDARG);
    EXPECT_EQ(engine.AddReplacement(u"key", nullptr), E_INVALIDARG);
}

TEST_F(registry_virtual_machine, expands_replacements_in_texts_that_ask_for_it) {
    // The two lengths on either side of the limit: a name of 31 characters is found between
    // percent signs, one of 32 makes the run fail.
    const std::u16string name31(31, u'N');
    const std::u16string name32(32, u'L');
    struct case_row {
        std::u16string text;
        bool expand;
        HRESULT result;
        std::u16string stored;
    };
    // A doubled percent sign stands for one, so "100%% sure" is stored as "100% sure". A percent
    // sign that opens a name without closing it, as in "50%" or "%Name", is an error, as is a name
    // that was never added. Without the expand flag the text is stored untouched, percent signs
    // included.
    const case_row cases[] = {
        {u"%MODULE%", true, S_OK, u"\"/opt/krx/lib/demo.so\""},
        {u"100%% sure", true, S_OK, u"100% sure"},
        {u"%Name%-%NAME%", true, S_OK, u"first-first"},
        {u"%Name% and 50%", false, S_OK, u"%Name% and 50%"},
        {u"a%Empty%b", true, S_OK, u"ab"},
        {u"%" + name31 + u"%", true, S_OK, u"thirty-one"},
        {u"%" + name32 + u"%", true, E_FAIL, u""},
        {u"%Missing%", true, E_FAIL, u""},
        {u"50%", true, E_FAIL, u""},
        {u"%Name", true, E_FAIL, u""},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(row.text));
        CRegistryVirtualMachine engine;
        ASSERT_EQ(engine.AddReplacement(u"Module", u"\"/opt/krx/lib/demo.so\""), S_OK);
        ASSERT_EQ(engine.AddReplacement(u"Name", u"first"), S_OK);
        // Names are matched without regard to case and the first one added wins. This call still
        // succeeds, yet "%Name%-%NAME%" gives "first-first".
        ASSERT_EQ(engine.AddReplacement(u"name", u"second"), S_OK);
        ASSERT_EQ(engine.AddReplacement(u"Empty", u""), S_OK);
        ASSERT_EQ(engine.AddReplacement(name31.c_str(), u"thirty-one"), S_OK);
        // Adding the long name succeeds; the failure shows only when a text refers to it.
        ASSERT_EQ(engine.AddReplacement(name32.c_str(), u"thirty-two"), S_OK);
        program_builder p;
        // Root 2 is HKEY_LOCAL_MACHINE, where the result is read back. The value name 0 is the
        // empty string, so the text goes to the default value of Software\Expansion.
        p << registry_instruction(op::root, 2)
          << registry_instruction(op::key, p.string(u"Software\\Expansion"))
          << registry_instruction(op::text_value, 0, p.string(row.text, row.expand))
          << registry_instruction(op::end_block);
        ASSERT_EQ(engine.run(p.program(), TRUE), row.result);
        if (row.result == S_OK) {
            EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, u"Software\\Expansion", nullptr),
                      registry_tree::text_value(row.stored));
        }
    }
}

TEST_F(registry_virtual_machine, forgets_cleared_replacements) {
    CRegistryVirtualMachine engine;
    ASSERT_EQ(engine.AddReplacement(u"Name", u"value"), S_OK);
    // The same program runs before and after the clearing, so the empty replacement table is the
    // only thing that can change the result.
    program_builder p;
    p << registry_instruction(op::root, 2)
      << registry_instruction(op::key, p.string(u"Software\\%Name%", true))
      << registry_instruction(op::end_block);
    ASSERT_EQ(engine.run(p.program(), TRUE), S_OK);
    EXPECT_TRUE(registry_tree::key_exists(HKEY_LOCAL_MACHINE, u"Software\\value"));
    EXPECT_EQ(engine.ClearReplacements(), S_OK);
    EXPECT_EQ(engine.run(p.program(), TRUE), E_FAIL);
}

TEST_F(registry_virtual_machine, stores_each_kind_of_value) {
    struct case_row {
        const char* name;
        // Adds the rows the instruction needs and gives the instruction (its value has no name).
        std::function<DWORD(program_builder&)> instruction;
        HRESULT result;
        stored_value stored;
    };
    // These helpers return a function instead of an instruction, because the rows must go into the
    // builder that the loop below creates for each case. They capture by copy; the captured views
    // point at literals, which outlive the calls.
    auto text = [](op code, std::u16string_view data, bool expand = false) {
        return [=](program_builder& p) { return registry_instruction(code, 0, p.string(data, expand)); };
    };
    auto number = [](DWORD value, BYTE kind) {
        return [=](program_builder& p) {
            return registry_instruction(op::number_value, 0, p.number(value, kind));
        };
    };
    // Two rows are chained: the instruction names a number row, whose value names the string row
    // with the digits. The string asks for expansion, so "%Count%" becomes "7" before it is
    // converted.
    auto number_text = [](std::u16string_view digits) {
        return [=](program_builder& p) {
            return registry_instruction(op::number_value, 0,
                                        p.number(p.string(digits, true), ATL::registry_from_string));
        };
    };
    // The row has no bytes of its own; its second field is the index of the string row with the
    // digits. Two digits make one byte, so "0aFf10" gives 0A FF 10 and "abc" is refused.
    auto hex = [](std::u16string_view digits) {
        return [=](program_builder& p) {
            return registry_instruction(
                op::binary_value, 0,
                p.binary_row({nullptr, p.string(digits, true), ATL::registry_from_string}));
        };
    };
    // In the multi text cases "\\0" is a backslash and a zero in the program's text, which the
    // engine turns into a null. "a\0b\0" is stored as a, null, b, null and a closing null; "one"
    // lacks its own terminator and gets both. Two such marks in a row end the list, so the y is
    // dropped. Other backslashes stay as they are. Numbers are stored low byte first: 0xDEADBEEF
    // becomes EF BE AD DE.
    const case_row cases[] = {
        {"text", text(op::text_value, u"hello"), S_OK, raw_value(REG_SZ, u"hello\0"sv)},
        {"text expanded", text(op::text_value, u"n=%Count%", true), S_OK, raw_value(REG_SZ, u"n=7\0"sv)},
        {"text without data",
         [](program_builder& p) { return registry_instruction(op::text_value, 0, p.null_string()); }, S_OK,
         stored_value{REG_SZ, {}}},
        {"multi text", text(op::multi_text_value, u"a\\0b\\0"), S_OK, raw_value(REG_MULTI_SZ, u"a\0b\0\0"sv)},
        {"multi text unterminated", text(op::multi_text_value, u"one"), S_OK,
         raw_value(REG_MULTI_SZ, u"one\0\0"sv)},
        {"multi text ends at the first empty string", text(op::multi_text_value, u"x\\0\\0y\\0"), S_OK,
         raw_value(REG_MULTI_SZ, u"x\0\0"sv)},
        {"multi text other backslashes", text(op::multi_text_value, u"a\\b\\1\\"), S_OK,
         raw_value(REG_MULTI_SZ, u"a\\b\\1\\\0\0"sv)},
        {"number", number(0xDEADBEEF, 0), S_OK, stored_value{REG_DWORD, {0xEF, 0xBE, 0xAD, 0xDE}}},
        {"number from text", number_text(u"12"), S_OK, stored_value{REG_DWORD, {12, 0, 0, 0}}},
        {"number from a replacement", number_text(u"%Count%"), S_OK, stored_value{REG_DWORD, {7, 0, 0, 0}}},
        {"number from words", number_text(u"twelve"), DISP_E_TYPEMISMATCH, {}},
        {"binary",
         [](program_builder& p) {
             return registry_instruction(op::binary_value, 0, p.binary({1, 2, 0xFE}));
         },
         S_OK, stored_value{REG_BINARY, {1, 2, 0xFE}}},
        {"binary from hexadecimal", hex(u"0aFf10"), S_OK, stored_value{REG_BINARY, {0x0A, 0xFF, 0x10}}},
        {"binary from no digits", hex(u""), S_OK, stored_value{REG_BINARY, {}}},
        {"binary from an odd count of digits", hex(u"abc"), invalid_data, {}},
        {"binary from non-digits", hex(u"0g"), invalid_data, {}},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        // SetUp runs once for the whole test, not for each row. Without this, a failing row would
        // find the value of the row before it and look as if it had been written.
        registry_tree::clear_store();
        CRegistryVirtualMachine engine;
        ASSERT_EQ(engine.AddReplacement(u"Count", u"7"), S_OK);
        program_builder p;
        p << registry_instruction(op::root, 2)
          << registry_instruction(op::key, p.string(u"Software\\Values"));
        // The call adds the case's rows to the builder and returns the instruction word. It has to
        // come before p.program(), so that the tables the engine sees include those rows.
        p << row.instruction(p) << registry_instruction(op::end_block);
        ASSERT_EQ(engine.run(p.program(), TRUE), row.result);
        auto stored = read_value(HKEY_LOCAL_MACHINE, u"Software\\Values", nullptr);
        if (row.result == S_OK) {
            EXPECT_EQ(stored, row.stored);
        } else {
            EXPECT_FALSE(stored) << "a failing value is not written";
        }
    }
}

TEST_F(registry_virtual_machine, writes_named_values_to_the_block_key_and_default_values_to_the_current_key) {
    CRegistryVirtualMachine engine;
    program_builder p;
    // After begin_block, Software\Target is the block key, and the next key instruction makes
    // Child the current key. The unnamed text "child" goes to Child, while "Named" goes to Target
    // although Child is current.
    p << registry_instruction(op::root, 2) << registry_instruction(op::key, p.string(u"Software\\Target"))
      << registry_instruction(op::text_value, 0, p.string(u"target")) << registry_instruction(op::begin_block)
      << registry_instruction(op::key, p.string(u"Child"))
      << registry_instruction(op::text_value, 0, p.string(u"child"))
      << registry_instruction(op::text_value, p.string(u"Named"), p.string(u"on the block key"))
      << registry_instruction(op::end_block) << registry_instruction(op::end_block);
    ASSERT_EQ(engine.run(p.program(), TRUE), S_OK);
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, u"Software\\Target", nullptr),
              registry_tree::text_value(u"target"));
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, u"Software\\Target\\Child", nullptr),
              registry_tree::text_value(u"child"));
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, u"Software\\Target", u"Named"),
              registry_tree::text_value(u"on the block key"));
    // Looks in the other place too, so that writing the named value to both keys would not pass.
    EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, u"Software\\Target\\Child", u"Named"));
}

// Unregistering removes a key that a block follows, with everything below it; a key marked keep stays (the
// mark holds for its own block only), and the keys below a missing key are skipped.
TEST_F(registry_virtual_machine, unregisters_blocks_except_kept_keys) {
    program_builder p;
    const DWORD software = p.string(u"Software");
    // The tree is Software with Gone (holding Leaf), Missing (holding Below) and Other. Software,
    // Gone, Missing, Below and Other are each followed by a block; Leaf is not. Keep precedes the
    // Software key and must not protect the blocks nested inside it.
    p << registry_instruction(op::root, 2) << registry_instruction(op::keep, software)
      << registry_instruction(op::key, software) << registry_instruction(op::begin_block)
      << registry_instruction(op::key, p.string(u"Gone")) << registry_instruction(op::begin_block)
      << registry_instruction(op::key, p.string(u"Leaf")) << registry_instruction(op::end_block)
      << registry_instruction(op::key, p.string(u"Missing")) << registry_instruction(op::begin_block)
      << registry_instruction(op::key, p.string(u"Below")) << registry_instruction(op::begin_block)
      << registry_instruction(op::end_block) << registry_instruction(op::end_block)
      << registry_instruction(op::end_block) << registry_instruction(op::key, p.string(u"Other"))
      << registry_instruction(op::begin_block) << registry_instruction(op::end_block)
      << registry_instruction(op::end_block);

    CRegistryVirtualMachine engine;
    // Registers first, so that the unregister run has real keys to remove.
    ASSERT_EQ(engine.run(p.program(), TRUE), S_OK);
    // Keys the program does not name: below a removed key and beside it.
    for (const char16_t* extra : {u"Software\\Gone\\Leaf\\Extra", u"Software\\Neighbour"}) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, extra, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Below goes first, since RegDeleteKeyW does not delete a key that has sub keys. With both
    // gone, the unregister run must step over the nested blocks of Missing and carry on correctly
    // with Other.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Missing\\Below"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Missing"), ERROR_SUCCESS);

    ASSERT_EQ(engine.run(p.program(), FALSE), S_OK);
    // Comparing the whole store shows what went as well as what stayed: Gone is removed along with
    // the Extra key the program never named, Other is removed, and Neighbour and the kept Software
    // remain.
    EXPECT_EQ(
        registry_tree::export_store(),
        (std::vector<std::string>{"HKLM", "HKLM\\Software", "HKLM\\Software\\Neighbour", "HKU", "HKCU"}));
    // Again, with nothing left to remove.
    EXPECT_EQ(engine.run(p.program(), FALSE), S_OK);
}

// The builder function writes the complete program, including the root, so that a case can also
// get the beginning wrong.
struct failure_case {
    const char* name;
    std::function<void(program_builder&)> build;
    HRESULT result;
    bool unregister_too; // the program fails the same way in unregister mode
};

TEST_F(registry_virtual_machine, refuses_malformed_programs) {
    auto root = [](program_builder& p) { p << registry_instruction(op::root, 2); };
    auto key = [](program_builder& p, std::u16string_view name) {
        p << registry_instruction(op::key, p.string(name));
    };
    // Each program is valid up to the one fault its name gives, so the expected result can be
    // traced to that fault. The cases about value data run in register mode only.
    const failure_case cases[] = {
        {"first instruction not a root",
         [&](program_builder& p) {
             key(p, u"Software\\X");
             p << registry_instruction(op::end_block);
         },
         E_FAIL, true},
        {"unknown root", [](program_builder& p) { p << registry_instruction(op::root, 4); }, invalid_data,
         true},
        {"unknown nested root",
         [&](program_builder& p) {
             root(p);
             // The first root is valid, so this reaches the check on a root inside a program, not
             // the one on its start.
             p << registry_instruction(op::root, 9);
         },
         invalid_data, true},
        {"opcode 4",
         [&](program_builder& p) {
             root(p);
             // The opcode sits in the top four bits: 0x40000000 is opcode 4, 0xC0000000 is 12 and
             // 0xF0000000 is 15. The words are written raw because these numbers are not valid
             // instructions.
             p << 0x40000000u;
         },
         invalid_data, true},
        {"opcode 12",
         [&](program_builder& p) {
             root(p);
             p << 0xC0000000u;
         },
         invalid_data, true},
        {"opcode 15",
         [&](program_builder& p) {
             root(p);
             p << 0xF0000000u;
         },
         invalid_data, true},
        {"operand too large for its field",
         [&](program_builder& p) {
             root(p);
             p << registry_instruction(op::key, 0x4000);
         },
         invalid_data, true},
        {"key name outside the string table",
         [&](program_builder& p) {
             root(p);
             // The string table holds only row 0 here, so the index is far outside it.
             p << registry_instruction(op::key, 500);
         },
         invalid_data, true},
        {"key with the empty name",
         [&](program_builder& p) {
             root(p);
             p << registry_instruction(op::key, 0);
         },
         invalid_data, true},
        {"key with no name",
         [&](program_builder& p) {
             root(p);
             p << registry_instruction(op::key, p.null_string());
         },
         invalid_data, true},
        {"key whose name expands to nothing",
         [&](program_builder& p) {
             root(p);
             // The row itself is not empty, so the name has to be checked again after expansion.
             // The loop below adds the replacement Empty.
             p << registry_instruction(op::key, p.string(u"%Empty%", true));
         },
         invalid_data, true},
        {"replace with the empty name",
         [&](program_builder& p) {
             root(p);
             p << registry_instruction(op::replace, 0);
         },
         invalid_data, true},
        {"value name outside the string table",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // The table has two rows, the empty string and the key name. The next case puts the
             // bad index in the data operand instead, so that each operand is checked by itself.
             p << registry_instruction(op::text_value, 99, 0);
         },
         invalid_data, false},
        {"value data outside the string table",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             p << registry_instruction(op::text_value, 0, 99);
         },
         invalid_data, false},
        {"number row outside its table",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // No number was added, so even index 0 is outside the table.
             p << registry_instruction(op::number_value, 0, 0);
         },
         invalid_data, false},
        {"number text outside the string table",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // The number row exists; it is the string index inside it, 77, that leads nowhere.
             p << registry_instruction(op::number_value, 0, p.number(77, ATL::registry_from_string));
         },
         invalid_data, false},
        {"binary row outside its table",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             p << registry_instruction(op::binary_value, 0, 3);
         },
         invalid_data, false},
        {"binary row without its bytes",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // Claims five bytes with a null pointer, and kind 0 says they are not to be taken
             // from a string.
             p << registry_instruction(op::binary_value, 0, p.binary_row({nullptr, 5, 0}));
         },
         invalid_data, false},
        {"program of only a root", [&](program_builder& p) { root(p); }, invalid_data, true},
        {"block that never ends",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // The code stops inside the open block, so the engine has to notice the end of the
             // code instead of reading on for an end_block.
             p << registry_instruction(op::begin_block);
             key(p, u"Y");
         },
         invalid_data, true},
        {"blocks nested without end",
         [&](program_builder& p) {
             root(p);
             key(p, u"Software\\X");
             // Deep enough that an engine which recursed for each block without a limit could run
             // out of stack. The next case does the same with roots.
             p.code().insert(p.code().end(), 100000, registry_instruction(op::begin_block));
         },
         invalid_data, true},
        {"roots nested without end",
         [&](program_builder& p) {
             p.code().insert(p.code().end(), 100000, registry_instruction(op::root, 2));
         },
         invalid_data, true},
        {"registry refuses the key name",
         [&](program_builder& p) {
             root(p);
             // The program is well formed; the store rejects the leading backslash. Its own error
             // code must come back as an HRESULT, not be replaced by the general one.
             key(p, u"\\Leading");
             p << registry_instruction(op::end_block);
         },
         HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME), false},
    };
    for (const failure_case& row : cases) {
        SCOPED_TRACE(row.name);
        program_builder p;
        row.build(p);
        // Runs on the copies, so that a read beyond the code or the strings is reported even when
        // the result happens to be right. The builder stays in scope, as the other two tables
        // still belong to it.
        exact_program program(p.program());
        for (BOOL mode : {TRUE, FALSE}) {
            if (!mode && !row.unregister_too)
                continue;
            // Each mode starts from an empty store, because a failed register run may already have
            // created Software\X.
            registry_tree::clear_store();
            CRegistryVirtualMachine engine;
            ASSERT_EQ(engine.AddReplacement(u"Empty", u""), S_OK);
            const auto before = registry_tree::export_store();
            EXPECT_EQ(engine.run(program.get(), mode), row.result) << (mode ? "register" : "unregister");
            // Only the E_FAIL row, whose first instruction is not a root, promises an untouched
            // store. The other rows may fail after a key was created, so their store is not
            // compared.
            if (row.result == E_FAIL) {
                EXPECT_EQ(registry_tree::export_store(), before) << "nothing is touched";
            }
        }
    }
}

TEST_F(registry_virtual_machine, refuses_a_program_without_code_or_strings) {
    CRegistryVirtualMachine engine;
    // A root followed directly by an end instruction is a complete program that does nothing. The
    // root alone, without the end, is refused in the test above.
    const DWORD code[] = {registry_instruction(op::root, 2), registry_instruction(op::end)};
    const ATL::registry_string strings[] = {{u"", 0}};
    EXPECT_EQ(engine.run({{}, strings}, TRUE), E_INVALIDARG);
    EXPECT_EQ(engine.run({code, {}}, FALSE), E_INVALIDARG);
    // This span has an address but no elements, which counts as a malformed program. The default
    // spans in the two calls before have no address at all and count as a bad argument.
    EXPECT_EQ(engine.run({std::span<const DWORD>(code, 0), strings}, TRUE), invalid_data);
    EXPECT_EQ(engine.run({code, strings}, TRUE), S_OK);
}

// A failure stops the run where it happened: what was written before stays.
TEST_F(registry_virtual_machine, keeps_what_was_written_before_a_failure) {
    CRegistryVirtualMachine engine;
    program_builder p;
    // The second key names a replacement that was never added, so the run stops there with E_FAIL.
    // The value under Software\First is already stored and is not rolled back, and the key
    // Software\Never is not reached.
    p << registry_instruction(op::root, 2) << registry_instruction(op::key, p.string(u"Software\\First"))
      << registry_instruction(op::text_value, 0, p.string(u"written"))
      << registry_instruction(op::key, p.string(u"Software\\%Unknown%", true))
      << registry_instruction(op::key, p.string(u"Software\\Never")) << registry_instruction(op::end_block);
    EXPECT_EQ(engine.run(p.program(), TRUE), E_FAIL);
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, u"Software\\First", nullptr),
              registry_tree::text_value(u"written"));
    EXPECT_FALSE(registry_tree::key_exists(HKEY_LOCAL_MACHINE, u"Software\\Never"));
}

} // namespace
