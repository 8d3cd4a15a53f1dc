#include "settingsfile/SettingsFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <qr7platform/file.h>
#include <qr7platform/log.h>

#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "global/Global_Data.h"
#include "processing/DualPageCore.h"
#include "output/JitterData.h"
#include "settingsfile/ConfigFrameCore.h"
#include "settings/SettingsObject.h"

namespace fs = std::filesystem;

namespace {
struct ModeKey {
    const char* key;
    int32_t bit;
};
// Save order, and the order the bits are applied on load.
constexpr ModeKey kModeKeys[5] = {
    {"Win7Touch", Global_Data::Win7Touch},
    {"Mouse", Global_Data::Mouse},
    {"Custom", Global_Data::Custom},
    {"Disable2ndWin7", Global_Data::Disable2ndWin7},
    {"DisableDragWin7", Global_Data::DisableDragWin7},
};

} // namespace

SettingsFile::SettingsFile(const SettingsOwners& owners, std::string path)
    : owners_(owners), path_(std::move(path))
{
}

bool SettingsFile::exists() const
{
    std::error_code ec;
    return fs::exists(qr7::filePath(path_), ec);
}

bool SettingsFile::readable() const
{
    std::error_code ec;
    if (!fs::is_regular_file(qr7::filePath(path_), ec)) return false;
    std::FILE* probe = qr7::openFile(path_, "rb");
    if (probe == nullptr) return false;
    std::fclose(probe);
    return true;
}

void SettingsFile::load()
{
    if (!exists()) return;
    // A file that is there but cannot be read is not a file without keys: reading it as one
    // would clear the mode bits and hand the next save defaults in place of the user's values.
    if (!readable()) {
        qr7::logError("can't read settings file '" + qr7::fullPath(path_) + "'");
        return;
    }
    const SettingsObject settings(path_);
    loadFrom(settings);
}

void SettingsFile::loadFrom(const SettingsObject& settings)
{
    if (owners_.config != nullptr && owners_.threshold != nullptr && owners_.sensitivity != nullptr)
        owners_.config->load(settings, *owners_.threshold, *owners_.sensitivity);
    // The calibration takes the orientation held before this load; the key itself is read with
    // the main panel's keys below.
    if (owners_.calibration != nullptr) owners_.calibration->load(settings);
    if (owners_.calibrationWindow != nullptr) owners_.calibrationWindow->load(settings);
    if (owners_.edgeStretch != nullptr) owners_.edgeStretch->load(settings);
    loadPanelKeys(settings);
    for (JitterData* filter : {owners_.jitter1, owners_.jitter2}) {
        if (filter != nullptr) filter->Load(settings);  // also hands the boundary to the global data
    }
}

void SettingsFile::loadPanelKeys(const SettingsObject& settings)
{
    // All eight are read before any bit changes; an absent mode key reads as 0.
    long mode[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k) settings.readLong(kModeKeys[k].key, &mode[k]);
    if (owners_.orientation != nullptr) {
        int orientation = *owners_.orientation;
        if (settings.readInt("Orientation", &orientation)) *owners_.orientation = orientation;
    }
    if (owners_.graphValue != nullptr) settings.readBool("Graph_Value", owners_.graphValue);
    if (owners_.processing != nullptr) {
        bool off = owners_.processing->DisableSecondTouchJitter();
        if (settings.readBool("DisableSecondTouchJitter", &off))
            owners_.processing->SetDisableSecondTouchJitter(off);
    }
    if (owners_.global != nullptr) {
        for (int k = 0; k < 5; ++k) {
            if (mode[k] != 0)
                owners_.global->setModeBits(kModeKeys[k].bit);
            else
                owners_.global->clearModeBits(kModeKeys[k].bit);
        }
    }
}

bool SettingsFile::save()
{
    // Refused before any owner runs, so that memory stays as it is too.
    const std::string reason = SettingsObject::whyUnwritable(path_);
    if (!reason.empty()) {
        qr7::logError("can't write settings file '" + qr7::fullPath(path_) + "': " + reason);
        return false;
    }
    const bool existed = exists();
    SettingsObject settings(path_);
    const bool graphBefore = owners_.graphValue != nullptr && *owners_.graphValue;
    saveInto(settings, existed);
    if (settings.flush()) return true;
    // The file was not written: the switch stays as it was, like everything else in memory.
    if (owners_.graphValue != nullptr) *owners_.graphValue = graphBefore;
    return false;
}

void SettingsFile::saveInto(SettingsObject& settings, bool existed)
{
    if (owners_.config != nullptr && owners_.threshold != nullptr && owners_.sensitivity != nullptr)
        owners_.config->save(settings, owners_.threshold->Get(), owners_.sensitivity->Get());
    if (owners_.calibration != nullptr) owners_.calibration->save(settings);
    if (owners_.calibrationWindow != nullptr) owners_.calibrationWindow->save(settings, existed);
    if (owners_.edgeStretch != nullptr) owners_.edgeStretch->save(settings);
    for (JitterData* filter : {owners_.jitter1, owners_.jitter2}) {
        if (filter != nullptr) filter->Save(settings);  // takes the boundary from the global data
    }
    if (owners_.graphValue != nullptr) *owners_.graphValue = false;
    savePanelKeys(settings);
}

void SettingsFile::savePanelKeys(SettingsObject& settings)
{
    if (owners_.global != nullptr) {
        for (const ModeKey& m : kModeKeys)
            settings.writeLong(m.key, owners_.global->testModeBits(m.bit) == 1 ? 1 : 0);
    }
    if (owners_.orientation != nullptr) settings.writeLong("Orientation", *owners_.orientation);
    if (owners_.graphValue != nullptr) settings.writeBool("Graph_Value", *owners_.graphValue);
    if (owners_.processing != nullptr)
        settings.writeBool("DisableSecondTouchJitter", owners_.processing->DisableSecondTouchJitter());
}

void SettingsFile::firstRefresh()
{
    if (exists())
        load();
    else
        save();
}

void SettingsFile::orientationChanged()
{
    save();
    load();
}
