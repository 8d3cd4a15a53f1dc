// Arbitrary text as the settings file on disk, through the real file path: the whole-file load
// into every owner, then a save and a second load, which must be a fixed point (what a save
// writes, the next load reads back unchanged). Values must stay in their owners' ranges whatever
// the file says. settings_text_fuzzer checks the same and more from memory, much faster.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <qr7platform/log.h>

#include "SettingsFuzzOwners.h"

namespace {

// One private folder for the whole run, removed when the process ends; in memory (/dev/shm)
// where the system has it, so the run costs no disk writes.
std::filesystem::path baseFolder()
{
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    if (std::filesystem::is_directory(shm, ec)) return shm;
    return std::filesystem::temp_directory_path();
}

struct Folder {
    Folder()
    {
        std::string pattern = (baseFolder() / "qr7fuzz-settings-XXXXXX").string();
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
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

bool writeText(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace

void qr7fuzz::checkSettingsFile(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    static const std::string path = [] {
        qr7::setLogSink([](const std::string&) {});
        return folder() + "/QR7-64W.INI";
    }();
    verdict.require(writeText(path, data, size), "the input is written as the settings file");
    verdict.accept();

    settingsfuzz::Owners owners;
    SettingsFile file(owners.owners, path);

    file.load();
    owners.checkRanges(verdict);

    verdict.require(file.save(), "the file saves");
    const std::string first = readText(path);
    const int32_t mode = owners.global.mode();
    file.load();
    verdict.require(owners.global.mode() == mode, "loading what was saved keeps the mode word");
    verdict.require(file.save(), "the file saves again");
    verdict.require(readText(path) == first, "save, load, save is a fixed point");
}
