// How the system's paths become Linux paths.
//
// The system builds paths the Windows way: backslash separators, folders that end with a separator, names
// whose case need not match the disk. One rule turns them into Linux paths, and every file, folder, mapping
// and library call of the platform applies it:
//
//  1. The text becomes UTF-8, every '\' becomes '/', and a run of separators becomes one. Nothing else is
//     rewritten: no drive letters, no "." or ".." handling; a trailing separator stays.
//  2. When that path names nothing on disk, each component that does not exist as written is looked up
//     in its folder ignoring case (fold_case). A unique match takes its place; no match or several leave
//     the component as written, so a new last component is created with the caller's spelling and a
//     missing folder fails as missing.
#pragma once

#include <string>
#include <string_view>

namespace krx::platform {

// Step 1 alone: the Linux spelling of a path, without looking at the disk.
std::string linux_path(std::u16string_view path);

// Both steps: the Linux path that a call on `path` uses.
std::string resolve_path(std::u16string_view path);

// Step 2 for a path already in Linux form.
std::string resolve_linux_path(std::string path);

} // namespace krx::platform
