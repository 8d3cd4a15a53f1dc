// Arbitrary bytes as the settings text, held in memory: the whole-file load into every owner
// keeps values in range; what a save writes, a fresh start (new owners) reads back to the very
// same values; and load → save → load → save is a fixed point, in the encoding and with the line
// ends the text came in.
#include <cstddef>
#include <cstdint>
#include <string>

#include <qr7platform/log.h>

#include "SettingsFuzzOwners.h"

void qr7fuzz::checkSettingsText(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    static const bool quiet = [] {
        qr7::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    verdict.accept();

    std::string saved;
    {
        settingsfuzz::Owners first;
        SettingsFile file(first.owners, "unused");
        SettingsObject text(SettingsObject::fromBytes,
                            std::string(reinterpret_cast<const char*>(data), size));
        const SettingsText::Encoding encoding = text.text().encoding();
        file.loadFrom(text);
        first.checkRanges(verdict);
        file.saveInto(text, true);
        saved = text.bytes();
        verdict.require(text.text().encoding() == encoding, "a save keeps the text's encoding");
    }
    {
        // A restart: fresh owners read the saved text and save into it. Every save writes every
        // key, each on its own line, so the same bytes mean the restart read exactly the values
        // the first load read, and that load → save → load → save is a fixed point.
        settingsfuzz::Owners second;
        SettingsFile file(second.owners, "unused");
        SettingsObject text(SettingsObject::fromBytes, saved);
        file.loadFrom(text);
        second.checkRanges(verdict);
        file.saveInto(text, true);
        verdict.require(text.bytes() == saved, "a restart reads what was saved: load, save, load, save is a fixed point");
    }
}
