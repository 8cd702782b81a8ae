// The registry: a tree of keys holding typed values, kept in SQLite databases under KRX_ROOT.
//
// Roots: HKEY_LOCAL_MACHINE and HKEY_USERS live in the machine hive ($KRX_ROOT/registry.db, default
// ./var; file mode 0664 and the group of the KRX_ROOT folder, so that the service account and the
// administrators' group may write it); HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\Software\Classes
// (opening it while that key is missing gives ERROR_FILE_NOT_FOUND, creating below it makes it);
// HKEY_CURRENT_USER is the calling Unix user's own hive, mode 0600 in a 0700 folder of theirs
// ($KRX_ROOT/users/<uid>/registry.db when KRX_ROOT is set, otherwise $XDG_CONFIG_HOME/krx/registry.db, or
// ~/.config/krx/registry.db; $KRX_ROOT/users is open to all and sticky, as /tmp, and is made by the
// first process that may write KRX_ROOT). A process that may not write the machine hive reads it, opens its
// keys with any rights, and gets ERROR_ACCESS_DENIED for every change.
//
// Names compare without case and keep their case. Sub-keys enumerate in case-insensitive name order,
// values in creation order (a value that is set again keeps its place). Every call is one transaction,
// durable when it returns, and safe for several threads and processes at once. Results are Win32 codes;
// besides those of each call: ERROR_INVALID_HANDLE for an HKEY that is not open, ERROR_KEY_DELETED for a
// key deleted since it was opened (RegCloseKey still closes it), ERROR_BUSY when another process held the
// hive for more than 30 seconds, ERROR_BADDB for a damaged database, ERROR_REGISTRY_IO_FAILED and
// ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND when a hive's folder cannot be made.
//
// Rights are checked per handle: GENERIC_READ gives KEY_READ, GENERIC_WRITE KEY_WRITE, GENERIC_ALL and
// MAXIMUM_ALLOWED KEY_ALL_ACCESS; the predefined keys have every right. Reading values and
// RegQueryInfoKeyW take KEY_QUERY_VALUE, setting and deleting values KEY_SET_VALUE, enumerating sub-keys
// KEY_ENUMERATE_SUB_KEYS, creating a missing sub-key KEY_CREATE_SUB_KEY, deleting the handle's own key
// (an empty sub-key name) DELETE; opening, and deleting a sub-key, take none. Keys carry no security
// descriptors: security attributes are ignored and RegQueryInfoKeyW reports none.
//
// Sub-key paths have components separated by backslashes, of at most 255 characters each; a leading
// backslash or an empty component is ERROR_BAD_PATHNAME, a trailing backslash is ignored. Value names
// have at most 16383 characters; a null name is the default value, as the empty one.
//
// The connections to the hives do not survive fork(): a child process uses the registry only after exec.
#pragma once

#include <win/time.h>
#include <win/types.h>

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Key access rights. Generic rights map to KEY_READ, KEY_WRITE and KEY_ALL_ACCESS.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyExW.
inline constexpr DWORD REG_OPTION_RESERVED = 0x0000;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0000;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x0001;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x0002;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x0004;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest names, in characters without the terminator.
inline constexpr DWORD KRX_REG_MAX_KEY_NAME = 255;
inline constexpr DWORD KRX_REG_MAX_VALUE_NAME = 16383;

// A null or empty sub-key opens a new handle to the same key. Options are ignored.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Creates every missing component; the class is kept for a key it creates. REG_OPTION_VOLATILE is
// accepted, but the key is stored like any other and outlives a restart; REG_OPTION_CREATE_LINK and
// unknown options are ERROR_INVALID_PARAMETER.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// Sizes in bytes. Without a data buffer the size alone is returned; a buffer that is too small gives
// ERROR_MORE_DATA with the size needed; data without a size pointer is ERROR_INVALID_PARAMETER. The bytes
// are exactly those stored: a REG_SZ carries its terminator only when it was stored with it.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes);
// Stores type and bytes exactly, whatever the type: a REG_DWORD of 3 bytes stays 3 bytes, as a .reg
// file may hold one and a round trip must give it back.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataBytes);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes the key with its values. A key with sub-keys, or a root, is ERROR_ACCESS_DENIED: callers
// delete depth first.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Name and class sizes in characters: on input the buffer, terminator included; on output the text
// without it. A buffer that is too small gives ERROR_MORE_DATA and the length of the text; an index
// past the end ERROR_NO_MORE_ITEMS. Enumerating by index reads the list of the key once per change of
// the hive, not once per index: index 0 and any index out of sequence read the hive as it is; the next
// index in sequence on the same handle comes from the list read for the enumeration, which follows every
// change of this process at once and one of another process within 10 ms.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classChars, PFILETIME lastWriteTime);
// Names as RegEnumKeyExW, data as RegQueryValueExW; enumerating by index as RegEnumKeyExW does (values
// larger than 4 KiB are read from the hive at each index).
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes);
// Lengths of names and classes in characters without the terminator, of data in bytes.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values,
                         LPDWORD maxValueNameChars, LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes,
                         PFILETIME lastWriteTime);
