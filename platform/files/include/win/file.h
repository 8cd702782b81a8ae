// Files and folders: opening with Windows access and sharing rules, reading, writing, seeking, listing,
// moving, deleting and temporary files. Paths follow the rule of krx/platform/path.h. Failures set the
// last error to the Win32 code.
//
// Sharing is enforced per open handle, between the handles of this process and those of other processes
// alike. Opens are only released by closing the handle (or the end of the process): a process that forks
// without exec keeps its parent's opens alive in the child.
#pragma once

#include <win/handle.h>
#include <win/time.h>
#include <win/types.h>

// Access rights specific to files (GENERIC_READ, GENERIC_WRITE, GENERIC_ALL and DELETE are in win/types.h).
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
inline constexpr ACCESS_MASK FILE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x01FF;

inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Every write reaches the disk before WriteFile returns.
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
// The file's name is removed when this handle is closed.
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
// A symbolic link as the last component of the path is not followed: a link has no data of its own to
// open, so the open fails with ERROR_ACCESS_DENIED.
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Opens or creates a file. The dispositions: CREATE_NEW fails with ERROR_FILE_EXISTS on an existing file;
// CREATE_ALWAYS empties an existing file and OPEN_ALWAYS keeps it, both then leaving ERROR_ALREADY_EXISTS
// as the last error (0 when the file was created); OPEN_EXISTING and TRUNCATE_EXISTING (which needs write
// access) fail with ERROR_FILE_NOT_FOUND on a missing file. An open that the sharing of another open (or
// its own share mode against another open's access) forbids fails with ERROR_SHARING_VIOLATION and changes
// nothing. Folders cannot be opened (ERROR_ACCESS_DENIED). Security attributes and the template file are
// ignored; FILE_ATTRIBUTE_READONLY makes a new file read-only.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous only: a non-null OVERLAPPED fails with ERROR_INVALID_PARAMETER. Reading at the end of the
// file succeeds with 0 bytes; a write is complete unless it fails (the bytes written are still reported).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped);

// With distanceHigh the distance is 64 bits (high:low) and the new position's high half is stored there;
// without it the distance is the signed 32-bit value and the new position must fit 32 bits. Returns the
// new position's low half; INVALID_SET_FILE_POINTER with the last error set on failure
// (ERROR_NEGATIVE_SEEK, ERROR_INVALID_PARAMETER). The last error is 0 after a success.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);

// Ends the file at the current position. A file mapped in this process is not shortened
// (ERROR_USER_MAPPED_FILE).
BOOL SetEndOfFile(HANDLE file);

// The file's data and size are on disk when it returns. Needs write access.
BOOL FlushFileBuffers(HANDLE file);

// GetFileSize returns the low half (high half through sizeHigh); INVALID_FILE_SIZE with the last error on
// failure, and the last error is 0 after a success.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// An open without FILE_SHARE_DELETE keeps the file from being deleted or moved (ERROR_SHARING_VIOLATION).
BOOL DeleteFileW(LPCWSTR fileName);
// Renames a file or folder; never replaces an existing target (ERROR_ALREADY_EXISTS).
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);

BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security);
// ERROR_DIR_NOT_EMPTY for a folder that holds anything, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryW(LPCWSTR pathName);

// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (the owner may not write) or FILE_ATTRIBUTE_NORMAL;
// INVALID_FILE_ATTRIBUTES with the last error set for a missing path.
DWORD GetFileAttributesW(LPCWSTR fileName);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Lists the entries of a folder whose names match the last component of `fileName`: '*' stands for any
// run of characters, '?' for one, "*.*" for every name; letters match ignoring case. Folders are listed
// too (FILE_ATTRIBUTE_DIRECTORY), "." and ".." are not. The entries are read when the search starts and
// come in the order of their case-folded names. No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND;
// a missing folder: ERROR_PATH_NOT_FOUND. FindNextFileW fails with ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);

// The folder for temporary files: $TMPDIR, or /tmp/, always ending with '/'. Returns the characters
// written without the terminator, or, when the buffer is too small, the size needed with it.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// The space of the file system that holds `directoryName`: free to this process, in all, and free in
// all. Any of the three may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);

// Builds "<path>/<up to 3 characters of prefix><hex number>.tmp" into `tempFileName` (MAX_PATH characters).
// With unique 0 it picks a number whose file does not exist yet, creates the file empty and returns the
// number; with any other unique it only builds the name and returns unique. 0 on failure. The file is
// created readable and writable by its owner only (temporary files hold copies of private data); a later
// CREATE_ALWAYS of the same name keeps that mode.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);
