#include <qr7platform/log.h>
#include <qr7platform/file.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace qr7 {
namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink& sinkSlot()
{
    static LogSink sink;
    return sink;
}
} // namespace

void logError(const std::string& message)
{
    LogSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkMutex());
        // Copied so the sink runs without the mutex; one that logs or replaces the sink would
        // otherwise deadlock.
        sink = sinkSlot();
    }
    if (sink) {
        sink(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

void logOrStore(const std::string& message, std::string* error)
{
    if (error != nullptr)
        *error = message;
    else
        logError(message);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> guard(sinkMutex());
    LogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

std::string fullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(filePath(path), ec);
    if (ec || path.empty()) return path;
    return pathText(full.lexically_normal());
}

} // namespace qr7
