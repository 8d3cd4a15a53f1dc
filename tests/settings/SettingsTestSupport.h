// A private working directory with every owner of the settings file at its defaults, and the
// error log captured.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qr7platform/log.h>

#include "TempDir.h"
#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "output/JitterData.h"
#include "settingsfile/ConfigFrameCore.h"
#include "settingsfile/SettingsFile.h"

namespace settingstest {

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's entries as (key, value) in file order; lines without '=' are left out.
inline std::vector<std::pair<std::string, std::string>> entries(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        // A Windows build writes the system's line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

inline std::string valueOf(const std::string& path, const std::string& key)
{
    for (const auto& e : entries(path))
        if (e.first == key) return e.second;
    return "<absent>";
}

// Every owner of the settings file, as a fresh start of the controller builds them (with a
// mode word and an edge stretch of their own, at their defaults).
struct OwnerSet {
    OwnerSet()
    {
        owners = bindSettingsOwners(config, panel, processing, calibration, window, stretch, jitter1, jitter2,
                                    global);
    }
    OwnerSet(const OwnerSet&) = delete;
    OwnerSet& operator=(const OwnerSet&) = delete;

    Global_Data global;
    Edge_Stretch stretch;
    CalibrationShared shared;
    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore processing{shared};
    Calibrate calibration{shared, global};
    XCalibFrameCore window{shared, global};
    JitterData jitter1{global};
    JitterData jitter2{global};
    SettingsOwners owners;
};

class SettingsFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        previousCwd = buf;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        previousSink = qr7::setLogSink([this](const std::string& m) { errors.push_back(m); });
        owners = bindSettingsOwners(config, panel, processing, calibration, window,
                                    edgeStretch, jitter1, jitter2, globalData);
    }
    void TearDown() override
    {
        qr7::setLogSink(previousSink);
        std::error_code ec;
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        if (!previousCwd.empty()) {
            EXPECT_EQ(chdir(previousCwd.c_str()), 0);
        }
    }

    // Members are public: table cases check them through the fixture.
    std::string file() const { return dir.file(SettingsFile::kFileName); }
    Global_Data& global() { return globalData; }
    Edge_Stretch& stretch() { return edgeStretch; }

    qr7test::TempDir dir;
    std::string previousCwd;
    qr7::LogSink previousSink;
    std::vector<std::string> errors;

    // The fixture's own mode word, edge stretch and calibration records.
    Global_Data globalData;
    Edge_Stretch edgeStretch;
    CalibrationShared shared;
    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore processing{shared};
    Calibrate calibration{shared, globalData};
    XCalibFrameCore window{shared, globalData};
    JitterData jitter1{globalData};
    JitterData jitter2{globalData};
    SettingsOwners owners;
};

} // namespace settingstest
