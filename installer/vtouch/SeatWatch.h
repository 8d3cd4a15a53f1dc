// The active session of a seat, as systemd-logind publishes it in its seat file
// (/run/systemd/seats/seat0: "ACTIVE=<session id>" while a session is in the foreground), and a
// watch on that file's folder, so a switch of the active session is seen as it happens.
// logind replaces the file whole (a new file renamed over the old), so the folder is watched,
// not the file.
#pragma once
#include <string>

namespace qr7vtouch {

// The value of the "ACTIVE=" line of a seat file's text; empty when there is none.
std::string activeSessionOf(const std::string& seatFileText);

class SeatWatch {
public:
    static constexpr const char* kDefaultSeatFile = "/run/systemd/seats/seat0";

    SeatWatch() = default;
    ~SeatWatch();
    SeatWatch(const SeatWatch&) = delete;
    SeatWatch& operator=(const SeatWatch&) = delete;

    // Starts watching the folder of `seatFile`. False with the errno in *error when the folder
    // cannot be watched (no logind on this machine); the seat is then taken as never changing.
    bool open(const std::string& seatFile, int* error);
    // The descriptor to wait on (readable when the folder changed); -1 when not watching.
    int fd() const { return fd_; }
    // Takes what the folder's watch has to say; true when the seat file may have changed.
    bool drain();
    // The active session now (read from the file); empty when none is active or no file.
    std::string activeSession() const;
    const std::string& seatFile() const { return seatFile_; }

private:
    int fd_ = -1;
    std::string seatFile_;
    std::string fileName_;
};

} // namespace qr7vtouch
