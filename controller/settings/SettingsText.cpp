/*
 * Keeps a settings file as UTF-8 lines beside an index of its root group's entries, so that values
 * can be looked up and changed while the other lines keep their text. parse must come first on new
 * bytes: it works out the encoding and line end, splits the lines and lets parseLine record the
 * root entries. After that find answers from the entries, and set changes an entry and its line
 * together. Entries refer to lines by position, so inserting a line relies on afterLastEntry_
 * lying past all of them. bytes joins the lines again in the encoding that parse found.
 */
#include "settings/SettingsText.h"

#include <cstdint>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// ASCII lower case by table: keys are folded on every look-up, and a table has no branches.
struct LowerTable {
    char map[256];
    constexpr LowerTable() : map()
    {
        // Bytes outside A to Z map to themselves, so accented letters in UTF-8 keys must match
        // exactly.
        for (int i = 0; i < 256; ++i) map[i] = char((i >= 'A' && i <= 'Z') ? i - 'A' + 'a' : i);
    }
};
constexpr LowerTable kLower;

// Plain char may be signed; without the cast a byte such as 0xC3 could become a negative index.
char lower(char c) { return kLower.map[static_cast<unsigned char>(c)]; }


// A backslash takes the next character as it is.
std::string unescapeName(const std::string& text)
{
    if (text.find('\\') == std::string::npos) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // A backslash at the very end has nothing to take and is dropped.
            if (++i == text.size()) break;
        }
        out += text[i];
    }
    return out;
}

// The value from `begin` to the end of `text`.
std::string unescapeValue(const std::string& text, std::size_t begin)
{
    // An opening quote is skipped, and further unescaped quotes are dropped too. In an unquoted
    // value quotes are ordinary characters: a"b stays a"b, while "a\tb" in quotes gives a, a tab
    // and b.
    std::string out;
    if (begin >= text.size()) return out;
    std::size_t i = begin;
    const bool quoted = text[i] == '"';
    if (quoted) ++i;
    if (text.find_first_of("\\\"", i) == std::string::npos) return text.substr(i);
    out.reserve(text.size() - i);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (++i == text.size()) break;
            switch (text[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            default: break;  // an unknown escape stands for nothing
            }
        } else if (c != '"' || !quoted) {
            out += c;
        }
    }
    return out;
}

// "[a/../]" and "[]" lead back to the root group; "." and empty parts are no step.
bool isRootPath(const std::string& name)
{
    // For "a/../" the depth goes to 1, back to 0, and the empty last part leaves it there, so this
    // is the root. A ".." at depth 0 stays at the root.
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (part == "..") {
            if (depth > 0) --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return depth == 0;
}

void putUtf8(std::string& out, uint32_t cp)
{
    // Surrogate values are not refused: a lone 0xD800 takes the three-byte branch and becomes ED
    // A0 80, which toUtf16 turns back into 0xD800.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16 to UTF-8; a surrogate without its partner is kept as a code point of its own, so the
// way back gives the same units.
std::string fromUtf16(const std::string& bytes, std::size_t begin, std::size_t end, bool bigEndian)
{
    std::string out;
    out.reserve(end - begin);
    auto unit = [&](std::size_t at) -> uint32_t {
        const uint8_t a = uint8_t(bytes[at]);
        const uint8_t b = uint8_t(bytes[at + 1]);
        return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    for (std::size_t at = begin; at + 1 < end; at += 2) {
        uint32_t u = unit(at);
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < end) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                // extra step of two skips the low half, which would otherwise be emitted again.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        putUtf8(out, u);
    }
    return out;
}

// The way back from fromUtf16 (and from plain UTF-8: every line is either).
void toUtf16(const std::string& text, bool bigEndian, std::string& out)
{
    auto put = [&](uint32_t u) {
        if (bigEndian) {
            out += char(u >> 8);
            out += char(u & 0xFF);
        } else {
            out += char(u & 0xFF);
            out += char(u >> 8);
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0) {
            n = 4;
            cp = c & 0x07;
        } else if (c >= 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xC0) {
            n = 2;
            cp = c & 0x1F;
        }
        // The size check keeps a sequence cut short at the end of the text from reading beyond it.
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // The reverse of the pairing in fromUtf16: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and whose lower ten bits give DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
}

} // namespace

// Must fold with the same lower() as FoldedEqual: keys that compare equal have to hash equally, or
// a look-up for "show" would miss "Show".
std::size_t SettingsText::FoldedHash::operator()(const std::string& key) const
{
    // FNV-1a over the lower-cased bytes.
    uint64_t h = 14695981039346656037ull;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(lower(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool SettingsText::FoldedEqual::operator()(const std::string& a, const std::string& b) const
{
    // Folding maps one byte to one byte, so keys of different length cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void SettingsText::parse(const std::string& bytes)
{
    lines_.clear();
    entries_.clear();
    index_.clear();
    // With no root entry this stays 0, so the first key set goes to the top of the file, ahead of
    // any group header.
    afterLastEntry_ = 0;
    tail_.clear();
    lineEnd_ = "\n";
    std::string converted;  // the UTF-8 of a UTF-16 file
    const std::string* source = &bytes;
    std::size_t from = 0;
    auto startsWith = [&](const char* mark, std::size_t n) { return bytes.compare(0, n, mark, n) == 0; };
    if (startsWith("\xEF\xBB\xBF", 3)) {
        encoding_ = Encoding::Utf8Mark;
        from = 3;
    } else if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
        encoding_ = bytes[0] == '\xFF' ? Encoding::Utf16LE : Encoding::Utf16BE;
        // An odd last byte is half a unit and cannot be converted. It is held apart so that
        // bytes() can put it back: of 7 bytes, 2 are the mark, 4 are converted and 1 is the tail.
        if (bytes.size() % 2 != 0) tail_ = bytes.substr(bytes.size() - 1);
        converted = fromUtf16(bytes, 2, bytes.size() - tail_.size(), encoding_ == Encoding::Utf16BE);
        source = &converted;
    } else {
        encoding_ = Encoding::Bytes;
    }
    const std::string& text = *source;

    // Lines end at CR LF, LF or CR; the first line end found is the one a save writes.
    bool endSeen = false;
    std::size_t start = from;
    for (std::size_t i = text.find_first_of("\r\n", from); i != std::string::npos;
         i = text.find_first_of("\r\n", start)) {
        // CR LF has to count as one end; taken singly it would add an empty line after each real
        // one.
        const std::size_t endLength = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        if (!endSeen) {
            lineEnd_ = text.substr(i, endLength);
            endSeen = true;
        }
        lines_.emplace_back(text, start, i - start);
        start = i + endLength;
    }
    // A last line without a line end is still a line; a text that finishes with a line end adds no
    // empty one.
    if (start < text.size()) lines_.emplace_back(text, start);

    // Keys before the first header belong to the root. The flag carries from line to line because
    // a header governs what follows it.
    bool inRoot = true;
    for (std::size_t i = 0; i < lines_.size(); ++i) parseLine(i, &inRoot);
}

// Lines that yield no entry simply return here; they remain in lines_ and are written back by
// bytes().
void SettingsText::parseLine(std::size_t index, bool* inRoot)
{
    // Scanned in place: strings are made only for the root group's entries.
    const std::string& line = lines_[index];
    const std::size_t n = line.size();
    std::size_t p = 0;
    while (p < n && isBlank(line[p])) ++p;
    if (p == n || line[p] == ';' || line[p] == '#') return;

    if (line[p] == '[') {
        std::size_t q = p + 1;
        while (q < n && line[q] != ']') {
            // Skipping the escaped character keeps "\]" from closing the header.
            if (line[q] == '\\') ++q;
            ++q;
        }
        if (q >= n) return;  // no closing bracket: not a header, the group stays
        *inRoot = isRootPath(unescapeName(line.substr(p + 1, q - p - 1)));
        return;
    }
    if (!*inRoot) return;

    std::size_t q = p;
    while (q < n && line[q] != '=' && !isBlank(line[q])) {
        if (line[q] == '\\') ++q;
        ++q;
    }
    // A backslash as the last character moves q one past the end.
    if (q > n) q = n;
    const std::size_t keyEnd = q;
    while (q < n && isBlank(line[q])) ++q;
    // Only blanks may stand between key and equals sign: "a b=1" stops at b and gives no entry.
    if (q >= n || line[q] != '=' || keyEnd == p) return;
    ++q;
    while (q < n && isBlank(line[q])) ++q;

    // The spelling in the file is kept beside the unescaped key, since set() writes it back with
    // its escapes.
    std::string keyText = line.substr(p, keyEnd - p);
    std::string key = unescapeName(keyText);
    if (key.empty()) return;
    std::string value = unescapeValue(line, q);
    if (Entry* e = entry(key)) {
        // The last one counts, and a write goes to its line.
        e->keyText = std::move(keyText);
        e->value = std::move(value);
        e->line = index;
    } else {
        index_.emplace(std::move(key), entries_.size());
        entries_.push_back(Entry{std::move(keyText), std::move(value), index});
    }
    afterLastEntry_ = index + 1;
}

SettingsText::Entry* SettingsText::entry(const std::string& key)
{
    const auto it = index_.find(key);
    return it != index_.end() ? &entries_[it->second] : nullptr;
}

const SettingsText::Entry* SettingsText::entry(const std::string& key) const
{
    const auto it = index_.find(key);
    return it != index_.end() ? &entries_[it->second] : nullptr;
}

// Null means the root group has no such key; a key with nothing after its equals sign gives a
// pointer to an empty string. The pointer aims into the entry, so it must not be kept across
// parse().
const std::string* SettingsText::find(const std::string& key) const
{
    const Entry* e = entry(key);
    return e != nullptr ? &e->value : nullptr;
}

void SettingsText::set(const std::string& key, const std::string& value)
{
    if (Entry* e = entry(key)) {
        e->value = value;
        // Rewritten in place: the line's storage is reused.
        std::string& line = lines_[e->line];
        // The key keeps the file's spelling, but blanks around it go: "  Show = 1" set to 2
        // becomes "Show=2".
        line.assign(e->keyText);
        line += '=';
        line += value;
        return;
    }
    // Every root entry lies before this line, so no entry's line moves.
    const std::size_t at = afterLastEntry_;
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line += key;
    line += '=';
    line += value;
    lines_.insert(lines_.begin() + long(at), std::move(line));
    index_.emplace(key, entries_.size());
    entries_.push_back(Entry{key, value, at});
    afterLastEntry_ = at + 1;
}

std::string SettingsText::bytes() const
{
    // The 3 allows for the longest byte order mark.
    std::size_t size = 3 + tail_.size();
    for (const std::string& line : lines_) size += line.size() + lineEnd_.size();
    std::string out;
    // UTF-16 takes at most two bytes for each byte of UTF-8.
    out.reserve(encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE ? 2 * size : size);
    switch (encoding_) {
    case Encoding::Bytes:
    case Encoding::Utf8Mark:
        if (encoding_ == Encoding::Utf8Mark) out = "\xEF\xBB\xBF";
        for (const std::string& line : lines_) {
            out += line;
            // Every line gets the one stored line end, including a last line that came without
            // any.
            out += lineEnd_;
        }
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool big = encoding_ == Encoding::Utf16BE;
        out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const std::string& line : lines_) {
            toUtf16(line, big, out);
            toUtf16(lineEnd_, big, out);
        }
        // The odd byte goes back unconverted, after everything else.
        out += tail_;
        break;
    }
    }
    return out;
}
