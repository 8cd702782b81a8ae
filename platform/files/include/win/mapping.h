// Memory-mapped files: a mapping of an open file (grown to the mapping's size), views of it, and a flush
// of a byte range that is on disk when it returns.
#pragma once

#include <win/handle.h>
#include <win/types.h>

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD SEC_COMMIT = 0x08000000;

inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// A mapping of `file` of the given size (high:low; 0 means the file's size, and an empty file then fails
// with ERROR_FILE_INVALID). A PAGE_READWRITE mapping grows a shorter file to the size, with its disk space
// allocated; it needs a file opened for reading and writing, PAGE_READONLY one opened for reading
// (ERROR_ACCESS_DENIED otherwise, also for a read-only mapping beyond the end of the file). Mappings are
// unnamed: a name fails with ERROR_NOT_SUPPORTED. Returns null on failure. The mapping keeps the file's
// data reachable after the file's handle is closed; views keep the mapping's after its handle is closed.
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);

// A view of `bytes` bytes (0: up to the mapping's end) from the offset (high:low, a multiple of the page
// size, else ERROR_MAPPED_ALIGNMENT). FILE_MAP_WRITE and FILE_MAP_ALL_ACCESS need a PAGE_READWRITE
// mapping. A view beyond the mapping's size fails with ERROR_ACCESS_DENIED. Null on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes);

// Writes the pages holding [address, address + bytes) (0: to the end of the view) to the file and waits
// until they are on disk. ERROR_INVALID_ADDRESS for an address outside every view; ERROR_INVALID_PARAMETER
// for a range that runs past the end of its view.
BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes);

// Takes the base address MapViewOfFile returned (ERROR_INVALID_ADDRESS otherwise).
BOOL UnmapViewOfFile(LPCVOID baseAddress);
