#include "settings/SettingsObject.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <wx/filename.h>

#include <qr7platform/file.h>
#include <qr7platform/log.h>

namespace {
// Locale-independent "%g": the GUI toolkit may switch the process to a locale with a decimal
// comma, and the file must read the same everywhere.
std::string formatG(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

// Moves [*begin, *end) in past the blanks around a value: spaces and tabs before it, spaces,
// tabs and a carriage return after it.
void trimBlanks(const char** begin, const char** end)
{
    while (*begin < *end && (**begin == ' ' || **begin == '\t')) ++*begin;
    while (*end > *begin && ((*end)[-1] == ' ' || (*end)[-1] == '\t' || (*end)[-1] == '\r')) --*end;
}

// The whole text, apart from surrounding blanks, is one decimal number. A number beyond the
// double range reads as the infinity (or zero) it tends to. "nan" and "inf" parse; owners that
// take floating values clamp them.
bool parseDouble(const std::string& s, double* out)
{
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    trimBlanks(&begin, &end);
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && (*begin == '+' || *begin == '-')) return false;
    }
    if (begin == end) return false;
    double v = 0;
    auto res = std::from_chars(begin, end, v);
    if (res.ptr != end) return false;  // "12abc"
    if (res.ec == std::errc::result_out_of_range) {
        const bool negative = *begin == '-';
        const char* e = begin;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        const bool tiny = e < end && e + 1 < end && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) v = -v;
    } else if (res.ec != std::errc()) {
        return false;
    }
    *out = v;
    return true;
}
} // namespace

SettingsObject::SettingsObject(const std::string& path)
    : path_(path)
{
    fileRead_ = qr7::readWholeFile(path, &read_);
    text_.parse(read_);
}

SettingsObject::SettingsObject(FromBytes, const std::string& bytes)
    : inMemory_(true), fileRead_(true), read_(bytes)
{
    text_.parse(read_);
}

SettingsObject::~SettingsObject() = default;

bool SettingsObject::has(const std::string& key) const
{
    return value(key) != nullptr;
}

bool SettingsObject::readLong(const std::string& key, long* value) const
{
    double d = 0;
    if (!readDouble(key, &d) || std::isnan(d)) return false;
    if (d <= -2147483648.0)
        *value = INT32_MIN;
    else if (d >= 2147483647.0)
        *value = INT32_MAX;
    else
        *value = static_cast<long>(d);
    return true;
}

bool SettingsObject::readInt(const std::string& key, int* value) const
{
    long v = *value;
    if (!readLong(key, &v)) return false;
    *value = static_cast<int>(v);
    return true;
}

bool SettingsObject::readDouble(const std::string& key, double* value) const
{
    const std::string* text = this->value(key);
    return text != nullptr && parseDouble(*text, value);
}

bool SettingsObject::readFloat(const std::string& key, float* value) const
{
    double v = *value;
    if (!readDouble(key, &v)) return false;
    *value = static_cast<float>(v);
    return true;
}

bool SettingsObject::readBool(const std::string& key, bool* value) const
{
    double v = 0;
    if (!readDouble(key, &v)) return false;
    *value = v != 0;
    return true;
}

bool SettingsObject::readString(const std::string& key, std::string* out) const
{
    const std::string* v = value(key);
    if (v == nullptr) return false;
    const char* begin = v->data();
    const char* end = v->data() + v->size();
    trimBlanks(&begin, &end);
    out->assign(begin, end);
    return true;
}

void SettingsObject::writeString(const std::string& key, const std::string& value)
{
    text_.set(key, value);
}

void SettingsObject::writeLong(const std::string& key, long value)
{
    text_.set(key, std::to_string(value));
}

void SettingsObject::writeDouble(const std::string& key, double value)
{
    text_.set(key, formatG(value));
}

void SettingsObject::writeBool(const std::string& key, bool value)
{
    writeLong(key, value ? 1 : 0);
}

namespace {
namespace fs = std::filesystem;

bool hasWriteBit(const fs::file_status& status)
{
    constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (status.permissions() & anyWrite) != fs::perms::none;
}
} // namespace

std::string SettingsObject::whyUnwritable(const std::string& path)
{
    // A save writes a temporary file beside the target and renames it over the target, so a
    // read-only file in a writable folder would silently be replaced. Both the file and its
    // folder must be writable, by permission and by read-only attribute (no write bit at all),
    // which a privileged user's access check would not see.
    std::error_code ec;
    const fs::path file = qr7::filePath(path);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";

    const fs::file_status folderStatus = fs::status(folder, ec);
    if (ec || !fs::is_directory(folderStatus)) return "its folder does not exist";
    if (!hasWriteBit(folderStatus) || !wxFileName::IsDirWritable(wxString::FromUTF8(qr7::pathText(folder))))
        return "its folder is read-only";

    const fs::file_status fileStatus = fs::status(file, ec);
    if (ec || !fs::exists(fileStatus)) return {};
    if (!fs::is_regular_file(fileStatus)) return "it is not a regular file";
    if (!hasWriteBit(fileStatus) || !wxFileName::IsFileWritable(wxString::FromUTF8(path)))
        return "it is read-only";
    return {};
}

bool SettingsObject::flush()
{
    if (inMemory_) return false;
    const std::string data = text_.bytes();
    if (fileRead_ && data == read_) return true;  // nothing changed
    const std::string reason = whyUnwritable(path_);
    if (!reason.empty()) {
        qr7::logError("can't write settings file '" + qr7::fullPath(path_) + "': " + reason);
        return false;
    }
    // The old file stays whole until the new one is, on the disk (a save follows every slider
    // step, and a crash or power cut must not cost the calibration).
    std::string why;
    if (qr7::replaceFile(path_, data, &why)) {
        read_ = data;
        fileRead_ = true;
        return true;
    }
    qr7::logError("can't write settings file '" + qr7::fullPath(path_) + "': " + why);
    return false;
}
