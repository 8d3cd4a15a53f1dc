// Keeps one client's byte stream aligned to whole pipe messages over a non-blocking writer that
// may store only part of a message: the rest of a partly stored message is finished before
// anything newer, and messages that find no room are skipped whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

#include "wire/TouchWire.h"

class MessageStream {
public:
    // write(data, size) → bytes stored (0 when full), or < 0 when the client has gone.
    // Returns false when the client has gone.
    template <class Write>
    bool send(Write&& write, const uint8_t* message, long long* written)
    {
        behind_ = true;
        if (pendingLeft_ > 0) {
            const ssize_t n = write(pending_ + pendingOffset_, pendingLeft_);
            if (n < 0) return false;
            *written += n;
            pendingOffset_ += std::size_t(n);
            pendingLeft_ -= std::size_t(n);
            if (pendingLeft_ > 0) return true;  // still busy: this message is skipped
        }
        const ssize_t n = write(message, qr7out::kPipeMessageSize);
        if (n < 0) return false;
        *written += n;
        if (n > 0 && std::size_t(n) < qr7out::kPipeMessageSize) {
            std::memcpy(pending_, message, qr7out::kPipeMessageSize);
            pendingOffset_ = std::size_t(n);
            pendingLeft_ = qr7out::kPipeMessageSize - std::size_t(n);
        }
        behind_ = n == 0 || pendingLeft_ > 0;
        return true;
    }

    void reset()
    {
        pendingOffset_ = pendingLeft_ = 0;
        behind_ = false;
    }
    // Bytes of a partly stored message still to go.
    std::size_t pendingBytes() const { return pendingLeft_; }
    // The latest message found the client's buffer full: it was skipped, or only part of it
    // was stored.
    bool behind() const { return behind_; }

private:
    uint8_t pending_[qr7out::kPipeMessageSize] = {};
    std::size_t pendingOffset_ = 0;
    std::size_t pendingLeft_ = 0;
    bool behind_ = false;
};
