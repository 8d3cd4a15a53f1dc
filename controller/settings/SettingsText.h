// The text of the settings file as lines, with the root group's entries found in it. It keeps
// every line it does not write and the file's encoding (UTF-8 with or without a byte-order mark,
// other 8-bit text byte for byte, UTF-16 LE or BE with a mark) and line ends (CR LF, LF or CR,
// the first one in the file), so the editor that wrote the file still opens it after a save and
// what a save writes reads back the same.
//
// Lines: blanks, comments (';' or '#'), group headers "[name]" and entries "Key=Value". Only
// entries of the root group count (before any group header, or after "[]"); keys compare without
// regard to case; of a key given twice the last one counts. A backslash in a key takes the next
// character as it is; a value may be quoted ("...") and knows the escapes \n \r \t \\ \".
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class SettingsText {
public:
    enum class Encoding { Bytes, Utf8Mark, Utf16LE, Utf16BE };

    // Replaces everything with the lines of a file's bytes.
    void parse(const std::string& bytes);
    // The file's bytes: every line followed by the line end, in the encoding it came in.
    std::string bytes() const;

    // The value of a root-group entry, unquoted and unescaped; null when the key is absent.
    const std::string* find(const std::string& key) const;
    // Rewrites the key's line as "Key=value" (the key spelt as the file spells it), or adds the
    // line after the root group's last entry (at the top when it has none).
    void set(const std::string& key, const std::string& value);

    Encoding encoding() const { return encoding_; }
    const std::string& lineEnd() const { return lineEnd_; }
    std::size_t lineCount() const { return lines_.size(); }

private:
    struct Entry {
        std::string keyText;  // as the file spells it (the index holds the key as it compares)
        std::string value;
        std::size_t line;
    };
    void parseLine(std::size_t index, bool* inRoot);
    Entry* entry(const std::string& key);
    const Entry* entry(const std::string& key) const;

    std::vector<std::string> lines_;  // UTF-8 (surrogates of bad UTF-16 kept as such), or bytes
    std::vector<Entry> entries_;
    // Keys hash and compare without regard to ASCII case, so a look-up makes no folded copy.
    struct FoldedHash {
        std::size_t operator()(const std::string& key) const;
    };
    struct FoldedEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::unordered_map<std::string, std::size_t, FoldedHash, FoldedEqual> index_;  // key → entries_
    std::size_t afterLastEntry_ = 0;                      // where a new key's line goes
    Encoding encoding_ = Encoding::Bytes;
    std::string lineEnd_ = "\n";
    std::string tail_;  // the odd last byte of a UTF-16 file
};
