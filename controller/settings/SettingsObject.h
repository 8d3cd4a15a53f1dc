// The open settings file that the load and save operations hand to each owner of persistent
// values. One flat group of keys; integers in decimal, floating values as "%g", booleans 1/0.
// Reads leave the caller's value alone when a key is absent or does not parse. The file's
// lines, encoding and line ends are kept (SettingsText).
#pragma once
#include <string>

#include "settings/SettingsText.h"

class SettingsObject {
public:
    // Reads `path` (relative paths resolve against the working directory); a file that is
    // absent or cannot be read gives no keys.
    explicit SettingsObject(const std::string& path);
    // A settings text held in memory, as a file with these bytes would give; flush() is then
    // refused, bytes() gives what a save would write.
    static constexpr struct FromBytes {
    } fromBytes{};
    SettingsObject(FromBytes, const std::string& bytes);
    virtual ~SettingsObject();
    SettingsObject(const SettingsObject&) = delete;
    SettingsObject& operator=(const SettingsObject&) = delete;

    bool has(const std::string& key) const;
    // True when the key was present and parsed; *value is unchanged otherwise. Integer reads
    // take a decimal number truncated toward zero and bring a number beyond the 32-bit range
    // (also "1e10", or more digits than any integer type holds) to the nearest 32-bit limit;
    // "nan" does not parse for them.
    bool readLong(const std::string& key, long* value) const;
    bool readInt(const std::string& key, int* value) const;
    bool readDouble(const std::string& key, double* value) const;
    bool readFloat(const std::string& key, float* value) const;
    // Any non-zero number reads as true.
    bool readBool(const std::string& key, bool* value) const;
    // The text without surrounding blanks (an empty value is read as empty).
    bool readString(const std::string& key, std::string* value) const;

    void writeLong(const std::string& key, long value);
    void writeDouble(const std::string& key, double value);
    void writeBool(const std::string& key, bool value);
    void writeString(const std::string& key, const std::string& value);

    // What a save writes: every line, in the encoding and with the line ends the file came in.
    std::string bytes() const { return text_.bytes(); }
    const SettingsText& text() const { return text_; }

    // Writes the file if anything changed; nothing is written without it. False (and a line in
    // the error log) when the file could not be written; the old file is then left as it was.
    // A read-only file or folder is refused before anything is written.
    bool flush();

    // Why `path` could not be written (read-only file or folder, a folder by that name), or
    // empty when it can.
    static std::string whyUnwritable(const std::string& path);

    const std::string& path() const { return path_; }

private:
    const std::string* value(const std::string& key) const { return text_.find(key); }

    std::string path_;
    bool inMemory_ = false;
    bool fileRead_ = false;  // the file existed and was read
    std::string read_;       // its bytes as read
    SettingsText text_;
};
