// What both backends share of the files by UTF-8 name.
#include <qr7platform/file.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace qr7 {

// The conversions throw on text that is not UTF-8 (on Windows): such a name names no file.
std::filesystem::path filePath(const std::string& path)
{
    try {
        return std::filesystem::u8path(path);
    } catch (const std::exception&) {
        return {};
    }
}

std::string pathText(const std::filesystem::path& path)
{
    try {
        return path.u8string();
    } catch (const std::exception&) {
        return {};
    }
}

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error)
{
    bytes->clear();
    std::error_code ec;
    if (std::filesystem::is_directory(filePath(path), ec)) {
        if (error != nullptr) *error = "it is a folder";
        return false;
    }
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        bytes->clear();
        if (error != nullptr) *error = "read error";
        return false;
    }
    return true;
}

} // namespace qr7
