#include "settings/SettingsObject.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <system_error>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/wfstream.h>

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

bool parseDouble(const wxString& text, double* out)
{
    const std::string s = text.ToStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    if (begin < end && *begin == '+') ++begin;
    if (begin == end) return false;
    double v = 0;
    auto res = std::from_chars(begin, end, v);
    // The whole text must be the number: "12abc" does not parse. "nan" and "inf" do; owners
    // that take floating values clamp them.
    if (res.ec != std::errc() || res.ptr != end) return false;
    *out = v;
    return true;
}
} // namespace

SettingsObject::SettingsObject(const std::string& path)
    : path_(path)
{
    // A hand-edited line without a key ("=1") trips an internal check of the configuration
    // class while it parses; the line is harmless (no key of ours can match it), so the check
    // must not reach the user as an assertion dialog. Parsing runs on the GUI thread only.
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    config_ = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxString::FromUTF8(path),
                                             wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    wxSetAssertHandler(previous);
    config_->SetExpandEnvVars(false);
    // Written only by flush(): a failed write is not retried (and logged again) on destruction.
    config_->DisableAutoSave();
}

SettingsObject::~SettingsObject() = default;

bool SettingsObject::has(const std::string& key) const
{
    return config_->HasEntry(wxString::FromUTF8(key));
}

bool SettingsObject::readLong(const std::string& key, long* value) const
{
    wxString text;
    if (!config_->Read(wxString::FromUTF8(key), &text)) return false;
    // Parsed as 64 bits whatever the width of long (32 bits on Windows), then held to long's
    // range, so a huge value saturates the same way on every system.
    wxLongLong_t v = 0;
    if (text.Trim(true).Trim(false).ToLongLong(&v)) {
        if (v > LONG_MAX) v = LONG_MAX;
        if (v < LONG_MIN) v = LONG_MIN;
        *value = static_cast<long>(v);
        return true;
    }
    double d = 0;
    if (parseDouble(text, &d) && d > -2147483648.0 && d < 2147483648.0) {
        *value = static_cast<long>(d);
        return true;
    }
    return false;
}

bool SettingsObject::readInt(const std::string& key, int* value) const
{
    long v = *value;
    if (!readLong(key, &v)) return false;
    // Saturate rather than wrap: a huge value must not come back as a small one in range.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return true;
}

bool SettingsObject::readDouble(const std::string& key, double* value) const
{
    wxString text;
    if (!config_->Read(wxString::FromUTF8(key), &text)) return false;
    return parseDouble(text, value);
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

void SettingsObject::writeLong(const std::string& key, long value)
{
    config_->Write(wxString::FromUTF8(key), wxString::Format("%ld", value));
}

void SettingsObject::writeDouble(const std::string& key, double value)
{
    config_->Write(wxString::FromUTF8(key), wxString::FromUTF8(formatG(value)));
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
    // The configuration class writes a temporary file beside the target and renames it over
    // the target, so a read-only file in a writable folder would silently be replaced. Both the
    // file and its folder must be writable, by permission and by read-only attribute (no write
    // bit at all), which a privileged user's access check would not see.
    std::error_code ec;
    const fs::path file(path);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";

    const fs::file_status folderStatus = fs::status(folder, ec);
    if (ec || !fs::is_directory(folderStatus)) return "its folder does not exist";
    if (!hasWriteBit(folderStatus) || !wxFileName::IsDirWritable(wxString::FromUTF8(folder.string())))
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
    const std::string reason = whyUnwritable(path_);
    if (!reason.empty()) {
        qr7::logError("can't write settings file '" + path_ + "': " + reason);
        return false;
    }
    if (config_->Flush()) return true;
    qr7::logError("can't write settings file '" + path_ + "'");
    return false;
}
