// Files by the names the suite is given. Every name is UTF-8 (as the command line gives it on
// Linux, and as the Windows backend turns the wide command line into): on Windows each name is
// handed to the system as its wide form, so a folder with letters outside the ANSI code page
// (accented, Cyrillic, …) is read and written under one and the same name; on Linux the name is
// used as it is.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

namespace qr7 {

// std::fopen by a UTF-8 name; nullptr (errno set) when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// The whole file. False, with the reason, when it cannot be opened or read (a folder by that
// name included); *bytes is then empty.
bool readWholeFile(const std::string& path, std::string* bytes, std::string* error = nullptr);

// Replaces the file `path` by `bytes` so that at every moment either the old or the new file is
// there whole, through a crash or a power cut: the bytes go to a temporary file in the same
// folder ("<name>.XXXXXX"), are flushed to the disk, and the temporary file is renamed over the
// target (Linux: rename, then the folder is synced; Windows: MoveFileEx with replace and
// write-through). An existing file's permissions are kept, a new one gets the process's default
// ones. False, with the reason, when anything fails; the target is then untouched and the
// temporary file removed. (A save cut short by a crash may leave the temporary file behind.)
bool replaceFile(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// The std::filesystem path of a UTF-8 name, and the UTF-8 name of a path; empty for a name
// that is not UTF-8 (on Windows, where it must be turned into wide text).
std::filesystem::path filePath(const std::string& path);
std::string pathText(const std::filesystem::path& path);

} // namespace qr7
