// The compiled form of a registration program: 32-bit instruction words over tables of strings, numbers
// and binary data, all constant data of the module that runs it (ATL::CRegistryVirtualMachine).
//
// An instruction word holds the opcode in bits 28-31, operand A in bits 14-27 and operand B in bits 0-13.
// Key names, value names and data strings are rows of the string table; row 0 is the empty string, and
// operand A = 0 in a value instruction means the value has no name (the key's default value). The first
// instruction is a root; a block runs until its end block (or end).
#pragma once

#include <win/types.h>

#include <span>

namespace ATL {

enum class registry_opcode : DWORD {
    end = 0,              // closes the level's key and ends the level
    keep = 1,             // A: key name. The key that follows is never removed
    replace = 2,          // A: key name. Removed with its sub keys before it is written again
    key = 3,              // A: key name. Opened or created as the level's current key
    begin_block = 5,      // the instructions that follow run below the current key
    end_block = 6,        // closes the level's key and ends the level
    root = 7,             // A: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS
    text_value = 8,       // A: value name, B: data string (REG_SZ)
    multi_text_value = 9, // A: value name, B: data string with "\0" between the strings (REG_MULTI_SZ)
    number_value = 10,    // A: value name, B: number row (REG_DWORD)
    binary_value = 11,    // A: value name, B: binary row (REG_BINARY)
};

// The largest operand an instruction word holds.
inline constexpr DWORD registry_operand_max = 0x3FFF;

// The word of one instruction. An operand that does not fit gives the word 0xFFFFFFFF, whose opcode 15
// the engine refuses, so that a mistake in a program fails its registration instead of naming another row.
constexpr DWORD registry_instruction(registry_opcode opcode, DWORD a = 0, DWORD b = 0) {
    if (a > registry_operand_max || b > registry_operand_max)
        return 0xFFFFFFFF;
    return (static_cast<DWORD>(opcode) << 28) | (a << 14) | b;
}

// A row of the string table. A null text is no string: a value name that is none, data that is none.
struct registry_string {
    const WCHAR* text;
    DWORD expand; // non-zero: replace %name% by the replacement value of name, %% by %
};

// Kind of a number or binary row whose data comes from a string of the string table.
inline constexpr BYTE registry_from_string = 1;

// A row of the number table: with kind registry_from_string, value is the index of a string whose expanded
// text is the decimal number; otherwise value is the number.
struct registry_number {
    DWORD value;
    BYTE kind;
};

// A row of the binary table: with kind registry_from_string, size is the index of a string of hexadecimal
// digits (two per byte, high half first); otherwise data and size are the bytes.
struct registry_binary {
    const BYTE* data;
    DWORD size;
    BYTE kind;
};

// One program with its tables. Every index an instruction holds must lie inside its table.
struct registry_program {
    std::span<const DWORD> code;
    std::span<const registry_string> strings;
    std::span<const registry_number> numbers = {};
    std::span<const registry_binary> binaries = {};
};

} // namespace ATL
