// Arbitrary text as the settings file: the whole-file load into every owner, then a save and a
// second load, which must be a fixed point (what a save writes, the next load reads back
// unchanged). Values must stay in their owners' ranges whatever the file says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <wx/log.h>

#include <qr7platform/log.h>

#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "output/Global_Data.h"
#include "processing/DualPageCore.h"
#include "processing/JitterData.h"
#include "settings/ConfigFrameCore.h"
#include "settings/SettingsFile.h"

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

void check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;  // the configuration class's own warnings about odd lines
    qr7::setLogSink([](const std::string&) {});
    const std::string path = folder() + "/QR7-64W.INI";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    Global_Data::instance().resetForTest();
    Edge_Stretch::instance().resetToDefaults();
    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore processing;
    Calibrate calibration;
    XCalibFrameCore window;
    JitterData jitter1;
    JitterData jitter2;
    const SettingsOwners owners =
        bindSettingsOwners(config, panel, processing, calibration, window, Edge_Stretch::instance(),
                           jitter1, jitter2, Global_Data::instance());
    SettingsFile file(owners, path);

    file.load();
    check(panel.threshold.Get() >= 1 && panel.threshold.Get() <= 40);
    check(panel.sensitivity.Get() >= 2 && panel.sensitivity.Get() <= 50);
    check(config.EdgePreScale() >= 0 && config.EdgePreScale() <= 15);
    check(config.PointerSelection() >= 0 && config.PointerSelection() <= 1);
    check(config.ShowSelection() >= 0 && config.ShowSelection() <= 2);
    for (int i = 0; i < 3; ++i) {
        const CalibrationPoint& p = calibration.point(i);
        check(p.SA >= 0.0f && p.SA <= 1.0f && p.SB >= 0.0f && p.SB <= 1.0f);
        check(p.SX >= 0.0f && p.SX <= 1.0f && p.SY >= 0.0f && p.SY <= 1.0f);
    }
    check((Global_Data::instance().mode() & ~0x05B) == (1 & ~0x05B));

    check(file.save());
    const std::string first = readText(path);
    const int32_t mode = Global_Data::instance().mode();
    file.load();
    check(Global_Data::instance().mode() == mode);
    check(file.save());
    check(readText(path) == first);
    return 0;
}
