// Arbitrary bytes as the settings text, held in memory: the whole-file load into every owner
// keeps values in range; what a save writes, a fresh start (new owners) reads back to the very
// same values; and load → save → load → save is a fixed point, in the encoding and with the line
// ends the text came in.
#include <cstddef>
#include <cstdint>
#include <string>

#include <qr7platform/log.h>

#include "SettingsFuzzOwners.h"

using settingsfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qr7::setLogSink([](const std::string&) {});
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string saved;
    std::string valuesRead;
    {
        settingsfuzz::Owners first;
        SettingsFile file(first.owners, "unused");
        SettingsObject text(SettingsObject::fromBytes, input);
        const SettingsText::Encoding encoding = text.text().encoding();
        file.loadFrom(text);
        first.checkRanges();
        file.saveInto(text, true);
        saved = text.bytes();
        check(text.text().encoding() == encoding);
        valuesRead = first.values(file);
    }
    {
        // A restart: fresh owners read the saved text, and lose nothing the first load read.
        settingsfuzz::Owners second;
        SettingsFile file(second.owners, "unused");
        SettingsObject text(SettingsObject::fromBytes, saved);
        file.loadFrom(text);
        check(second.values(file) == valuesRead);
        file.saveInto(text, true);
        check(text.bytes() == saved);
    }
    return 0;
}
