// Files by UTF-8 name on Windows: every name goes to the system's wide calls. The whole-file
// replacement through a flushed temporary file and MoveFileEx with write-through.
#include "temporary_name.h"
#include "utf8.h"
#include "win_object.h"

#include <qr7platform/file.h>

#include <algorithm>

namespace qr7 {

std::FILE* openFile(const std::string& path, const char* mode)
{
    return _wfopen(win::widen(path).c_str(), win::widen(mode).c_str());
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string* error)
{
    common::TemporaryNames names;
    std::string shown;
    std::wstring temporary;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < common::TemporaryNames::kAttempts && h == INVALID_HANDLE_VALUE &&
                          code == ERROR_FILE_EXISTS;
         ++attempt) {
        shown = names.next(path);
        temporary = win::widen(shown);
        h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) code = GetLastError();
    }
    if (h == INVALID_HANDLE_VALUE) return win::fail(error, "can't create a temporary file beside it", code);
    const std::wstring target = win::widen(path);
    const auto abandon = [&](const std::string& what, DWORD err) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        DeleteFileW(temporary.c_str());
        return win::fail(error, what, err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return abandon("can't write the temporary file '" + shown + "'", GetLastError());
        done += written;
    }
    if (!FlushFileBuffers(h)) return abandon("can't flush the temporary file '" + shown + "'", GetLastError());
    if (!CloseHandle(h)) {
        h = INVALID_HANDLE_VALUE;
        return abandon("can't write the temporary file '" + shown + "'", GetLastError());
    }
    h = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return abandon("can't move the temporary file over it", GetLastError());
    return true;
}

} // namespace qr7
