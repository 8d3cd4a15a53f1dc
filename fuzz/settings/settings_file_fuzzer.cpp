// Arbitrary text as the settings file on disk, through the real file path: the whole-file load
// into every owner, then a save and a second load, which must be a fixed point (what a save
// writes, the next load reads back unchanged). Values must stay in their owners' ranges whatever
// the file says. settings_text_fuzzer checks the same and more from memory, much faster.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <qr7platform/log.h>

#include "SettingsFuzzOwners.h"

namespace {

// One private folder for the whole run, removed when the process ends.
struct Folder {
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qr7fuzz-settings-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        path = made;
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

const std::string& folder()
{
    static const Folder made;
    return made.path;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

using settingsfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qr7::setLogSink([](const std::string&) {});
    const std::string path = folder() + "/QR7-64W.INI";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    settingsfuzz::Owners owners;
    SettingsFile file(owners.owners, path);

    file.load();
    owners.checkRanges();

    check(file.save());
    const std::string first = readText(path);
    const int32_t mode = owners.global.mode();
    file.load();
    check(owners.global.mode() == mode);
    check(file.save());
    check(readText(path) == first);
    return 0;
}
