// The open settings file that the load and save operations hand to each owner of persistent
// values. One flat group of keys; integers in decimal, floating values as "%g", booleans 1/0.
// Reads leave the caller's value alone when a key is absent or does not parse.
#pragma once
#include <memory>
#include <string>

class wxFileConfig;

class SettingsObject {
public:
    // Opens `path` (relative paths resolve against the working directory).
    explicit SettingsObject(const std::string& path);
    virtual ~SettingsObject();
    SettingsObject(const SettingsObject&) = delete;
    SettingsObject& operator=(const SettingsObject&) = delete;

    bool has(const std::string& key) const;
    // True when the key was present and parsed; *value is unchanged otherwise.
    bool readLong(const std::string& key, long* value) const;
    bool readInt(const std::string& key, int* value) const;
    bool readDouble(const std::string& key, double* value) const;
    bool readFloat(const std::string& key, float* value) const;
    // Any non-zero number reads as true.
    bool readBool(const std::string& key, bool* value) const;

    void writeLong(const std::string& key, long value);
    void writeDouble(const std::string& key, double value);
    void writeBool(const std::string& key, bool value);

    // Writes the file if anything changed; nothing is written without it. False (and a line in
    // the error log) when the file could not be written; the old file is then left as it was.
    // A read-only file or folder is refused before anything is written.
    bool flush();

    // Why `path` could not be written (read-only file or folder, a folder by that name), or
    // empty when it can.
    static std::string whyUnwritable(const std::string& path);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<wxFileConfig> config_;
};
