// qr7-evdev-probe: the desktop's view of qr7-vtouch's touch screen in the VM tests. Finds the
// event node by the device's name, checks what the device declares, follows the multi-touch
// protocol B slots frame by frame (each frame printed on standard output) and checks what the
// case asks; ends with "probe: PASS" and status 0, or a "probe: FAIL ..." line per failed check.
//
//   --ms N                  read at most N ms (default 20000)
//   --touch X,Y             some contact was down within 0.02 of (X, Y) (fractions of 65535)
//   --two                   two contacts down at once, in two slots with their own tracking ids
//   --moved D               one contact (one tracking id) moved by more than D
//   --steady X,Y            the contact first seen at (X, Y) stays down, at its tracking id,
//                           while another contact lifts and a new one lands
//   --never X,Y             no contact ever comes down within 0.02 of (X, Y)
//   --kill-on-down PID      SIGKILL to PID once a contact has been down for 300 ms
//   --term-on-down PID      the same with SIGTERM
//   --stop-on-down PID      the same with SIGSTOP (the process stops, its descriptors stay open)
//   --run-on-down COMMAND   the same, running COMMAND with /bin/sh instead of a signal
//   --lift-within MS        after that signal or command, every contact is up within MS (and
//                           before the device goes away)
// Reading ends at the deadline, or once every check is met and nothing is down any more.
#include <linux/input.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// findNode compares this with strcmp, so the device's name has to match it to the letter or the
// search runs out.
constexpr const char* kDeviceName = "QR7 virtual touch";
// Divides raw axis values into the fractions the options use: 32768 / 65535 is about 0.5. The axis
// table in checkProperties spells the same maximum out as a literal, so the two have to change
// together.
constexpr double kFull = 65535.0;
// Allowed on each axis separately, not as a radius: 0.02 * 65535 is 1310.7, so a raw value up to
// 1310 units off still matches.
constexpr double kTolerance = 0.02;

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so setting the wall clock during a run can't stretch or cut a deadline.
// Fractions of a millisecond are dropped.
long msSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Reads bit n from a bitmap laid out in unsigned longs, as the evdev ioctls fill it. With 64-bit
// longs, BTN_TOUCH (330) is bit 10 of word 5. There is no bounds check, so the caller's array has
// to be large enough for n.
bool hasBit(const unsigned long* bits, int n)
{
    constexpr int kBits = 8 * sizeof(unsigned long);
    return (bits[n / kBits] >> (n % kBits)) & 1UL;
}

// Scans the directory again and again until the name turns up or waitMs has passed, so the device
// may appear after the probe has started. Returns an open descriptor that the caller must close,
// or -1, in which case *path is left as it was.
int findNode(long waitMs, std::string* path)
{
    const auto t0 = Clock::now();
    while (msSince(t0) < waitMs) {
        if (DIR* dir = opendir("/dev/input")) {
            while (dirent* e = readdir(dir)) {
                if (std::strncmp(e->d_name, "event", 5) != 0) continue;
                const std::string p = std::string("/dev/input/") + e->d_name;
                // Non-blocking, so that a read with nothing queued returns EAGAIN and can't hold
                // main past its deadline.
                const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                // A node that can't be opened is passed over for now; the next scan tries it
                // again.
                if (fd < 0) continue;
                // Zeroed, and the ioctl is offered one byte less than its size, so the name stays
                // terminated for strcmp.
                char name[256] = {};
                if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 && std::strcmp(name, kDeviceName) == 0) {
                    closedir(dir);
                    *path = p;
                    return fd;
                }
                close(fd);
            }
            closedir(dir);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Failures are collected rather than ending the run, so one run reports everything that went
// wrong. Whether this is empty decides the final line and the exit status.
std::vector<std::string> g_failures;
void check(bool ok, const std::string& what)
{
    if (ok) return;
    // Some checks run on every frame; without this search, one lasting fault would be listed once
    // per frame.
    for (const std::string& f : g_failures)
        if (f == what) return;
    g_failures.push_back(what);
}

void checkProperties(int fd)
{
    // The division rounds down, hence the + 1: with 64-bit longs, KEY_MAX (767) gives 11 + 1 = 12
    // words, room for bits 0 to 767.
    unsigned long props[4] = {}, keys[KEY_MAX / (8 * sizeof(unsigned long)) + 1] = {},
                  abs[ABS_MAX / (8 * sizeof(unsigned long)) + 1] = {};
    check(ioctl(fd, EVIOCGPROP(sizeof props), props) >= 0 && hasBit(props, INPUT_PROP_DIRECT),
          "INPUT_PROP_DIRECT missing");
    check(ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 && hasBit(keys, BTN_TOUCH), "BTN_TOUCH missing");
    check(ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) >= 0, "no absolute axes");
    // A max of -1 means that only the axis's presence is checked, not its range. The slot maximum
    // of 1 stands for slots 0 and 1, which is what main's two-element arrays hold.
    struct Axis {
        int code;
        int max;
        const char* name;
    };
    const Axis axes[] = {{ABS_X, 65535, "ABS_X"},
                         {ABS_Y, 65535, "ABS_Y"},
                         {ABS_MT_SLOT, 1, "ABS_MT_SLOT"},
                         {ABS_MT_POSITION_X, 65535, "ABS_MT_POSITION_X"},
                         {ABS_MT_POSITION_Y, 65535, "ABS_MT_POSITION_Y"},
                         {ABS_MT_TRACKING_ID, -1, "ABS_MT_TRACKING_ID"}};
    for (const Axis& a : axes) {
        input_absinfo info{};
        const bool present = hasBit(abs, a.code) && ioctl(fd, EVIOCGABS(a.code), &info) >= 0;
        check(present, std::string(a.name) + " missing");
        // A missing axis has already been reported and its info is still zero, so comparing the
        // range would only add a misleading second failure.
        if (present && a.max >= 0)
            check(info.minimum == 0 && info.maximum == a.max,
                  std::string(a.name) + " range " + std::to_string(info.minimum) + ".." + std::to_string(info.maximum));
    }
}

// State of one protocol B slot, carried from frame to frame because evdev sends only what changed.
// A trackingId of -1 means nothing is down; x and y keep their old values after a lift, so look at
// trackingId before using them.
struct Slot {
    int trackingId = -1;
    int x = 0, y = 0;
};

bool near(const Slot& s, double x, double y)
{
    return s.trackingId >= 0 && std::fabs(s.x / kFull - x) <= kTolerance && std::fabs(s.y / kFull - y) <= kTolerance;
}

// Both numbers are required: "0.25,0.5" is accepted, while "0.5" reads only one and ends in main's
// "bad option" branch.
bool parsePoint(const char* text, double* x, double* y) { return std::sscanf(text, "%lf,%lf", x, y) == 2; }

} // namespace

int main(int argc, char** argv)
{
    long limitMs = 20000;
    std::vector<std::pair<double, double>> touches;
    std::vector<std::pair<double, double>> never;
    std::string command;
    bool wantTwo = false;
    double moved = -1.0;
    bool wantSteady = false;
    double steadyX = 0, steadyY = 0;
    pid_t killPid = 0;
    int killSignal = SIGKILL;
    long liftWithinMs = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double x = 0, y = 0;
        if (a == "--two") {
            wantTwo = true;
            continue;
        }
        if (v == nullptr) {
            std::fprintf(stderr, "probe: %s needs a value\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--ms") {
            limitMs = std::atol(v);
        } else if (a == "--touch" && parsePoint(v, &x, &y)) {
            touches.emplace_back(x, y);
        } else if (a == "--moved") {
            moved = std::atof(v);
        } else if (a == "--steady" && parsePoint(v, &steadyX, &steadyY)) {
            wantSteady = true;
        } else if (a == "--never" && parsePoint(v, &x, &y)) {
            never.emplace_back(x, y);
        } else if (a == "--kill-on-down" || a == "--term-on-down" || a == "--stop-on-down") {
            killPid = static_cast<pid_t>(std::atol(v));
            killSignal = a == "--kill-on-down" ? SIGKILL : a == "--term-on-down" ? SIGTERM : SIGSTOP;
        } else if (a == "--run-on-down") {
            command = v;
        } else if (a == "--lift-within") {
            liftWithinMs = std::atol(v);
        } else {
            std::fprintf(stderr, "probe: bad option %s %s\n", a.c_str(), v);
            return 2;
        }
    }

    std::string path;
    const int fd = findNode(5000, &path);
    if (fd < 0) {
        std::printf("probe: FAIL no input device named '%s'\n", kDeviceName);
        return 1;
    }
    std::printf("probe: reading %s\n", path.c_str());
    checkProperties(fd);

    Slot slots[2];
    int slot = 0;
    int touch = 0;
    std::vector<bool> touchSeen(touches.size(), false);
    bool twoSeen = false, movedSeen = false;
    // Per tracking id, where it landed.
    int movedId = -1;
    Slot landed[2];
    // The steady contact and what happened while it was down.
    int steadyId = -1;
    bool steadyBroken = false, steadyDone = false, otherLifted = false, otherLanded = false;
    // The kill.
    auto downSince = Clock::time_point{};
    bool killed = false, liftedAfterKill = false;
    auto killedAt = Clock::time_point{};
    long liftMs = -1;

    const auto t0 = Clock::now();
    input_event evs[64];
    for (;;) {
        const bool allChecked = [&] {
            for (bool b : touchSeen) if (!b) return false;
            return (!wantTwo || twoSeen) && (moved < 0 || movedSeen) && (!wantSteady || steadyDone || steadyBroken) &&
                   ((killPid == 0 && command.empty()) || liftedAfterKill);
        }();
        const bool anyDown = slots[0].trackingId >= 0 || slots[1].trackingId >= 0;
        if (allChecked && !anyDown) break;
        const long left = limitMs - msSince(t0);
        if (left <= 0) break;
        if (killed && !liftedAfterKill && liftWithinMs >= 0 &&
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killedAt).count() > liftWithinMs)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) < 0 && errno != EINTR) break;
        if ((killPid != 0 || !command.empty()) && !killed && anyDown && downSince != Clock::time_point{} &&
            Clock::now() - downSince >= std::chrono::milliseconds(300)) {
            if (killPid != 0) {
                kill(killPid, killSignal);
                std::printf("probe: %s to %d at %ld ms with a contact down\n", strsignal(killSignal),
                            static_cast<int>(killPid), msSince(t0));
            } else {
                std::printf("probe: running '%s' at %ld ms with a contact down\n", command.c_str(), msSince(t0));
                std::fflush(stdout);
                const int status = std::system(command.c_str());
                std::printf("probe: '%s' ended with %d at %ld ms\n", command.c_str(), status, msSince(t0));
            }
            killed = true;
            killedAt = Clock::now();
        }
        if (!(p.revents & POLLIN)) continue;
        const ssize_t n = read(fd, evs, sizeof evs);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            std::printf("probe: the device went away at %ld ms\n", msSince(t0));
            break;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(n) / sizeof(input_event); ++k) {
            const input_event& e = evs[k];
            if (e.type == EV_ABS && e.code == ABS_MT_SLOT) slot = e.value < 0 || e.value > 1 ? 0 : e.value;
            if (e.type == EV_ABS && e.code == ABS_MT_TRACKING_ID) {
                const int before = slots[slot].trackingId;
                slots[slot].trackingId = e.value;
                if (e.value >= 0) landed[slot] = Slot{e.value, -1, -1};
                if (steadyId >= 0 && !steadyDone && !steadyBroken) {
                    if (before == steadyId) {
                        // The steady contact ended: fine only when the other one re-landed meanwhile.
                        if (otherLifted && otherLanded) steadyDone = true;
                        else steadyBroken = true;
                    } else if (before >= 0 && e.value < 0) {
                        otherLifted = true;
                    } else if (e.value >= 0 && otherLifted) {
                        otherLanded = true;
                    }
                }
            }
            if (e.type == EV_ABS && e.code == ABS_MT_POSITION_X) slots[slot].x = e.value;
            if (e.type == EV_ABS && e.code == ABS_MT_POSITION_Y) slots[slot].y = e.value;
            if (e.type == EV_KEY && e.code == BTN_TOUCH) touch = e.value;
            if (e.type != EV_SYN || e.code != SYN_REPORT) continue;

            // One whole frame.
            std::printf("frame %ld ms: slot0 %d %d %d slot1 %d %d %d touch %d\n", msSince(t0), slots[0].trackingId,
                        slots[0].x, slots[0].y, slots[1].trackingId, slots[1].x, slots[1].y, touch);
            const bool down = slots[0].trackingId >= 0 || slots[1].trackingId >= 0;
            if (down && downSince == Clock::time_point{}) downSince = Clock::now();
            if (!down) downSince = Clock::time_point{};
            check(down == (touch == 1), "BTN_TOUCH " + std::to_string(touch) + " disagrees with the slots");
            for (std::size_t t = 0; t < touches.size(); ++t)
                for (const Slot& s : slots)
                    if (near(s, touches[t].first, touches[t].second)) touchSeen[t] = true;
            for (const auto& place : never)
                for (const Slot& s : slots)
                    check(!near(s, place.first, place.second), "a contact came down at " + std::to_string(place.first) +
                                                                   "," + std::to_string(place.second));
            if (slots[0].trackingId >= 0 && slots[1].trackingId >= 0) {
                check(slots[0].trackingId != slots[1].trackingId, "two slots share a tracking id");
                twoSeen = true;
            }
            for (int s = 0; s < 2; ++s) {
                if (slots[s].trackingId < 0) continue;
                if (landed[s].x < 0) landed[s] = slots[s];
                if (moved >= 0 && landed[s].trackingId == slots[s].trackingId &&
                    std::hypot((slots[s].x - landed[s].x) / kFull, (slots[s].y - landed[s].y) / kFull) > moved) {
                    movedSeen = true;
                    movedId = slots[s].trackingId;
                }
            }
            if (wantSteady && steadyId < 0)
                for (const Slot& s : slots)
                    if (near(s, steadyX, steadyY)) steadyId = s.trackingId;
            if (wantSteady && steadyId >= 0 && !steadyDone && !steadyBroken) {
                for (const Slot& s : slots)
                    if (s.trackingId == steadyId && !near(s, steadyX, steadyY)) {
                        steadyBroken = true;
                        std::printf("probe: the steady contact left its place: %d %d\n", s.x, s.y);
                    }
            }
            if (killed && !liftedAfterKill && !down) {
                liftedAfterKill = true;
                liftMs = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killedAt).count());
                std::printf("probe: every contact up %ld ms after the kill\n", liftMs);
            }
        }
        std::fflush(stdout);
    }
    (void)movedId;

    for (std::size_t t = 0; t < touches.size(); ++t)
        check(touchSeen[t], "no contact came down at " + std::to_string(touches[t].first) + "," +
                                std::to_string(touches[t].second));
    check(!wantTwo || twoSeen, "never two contacts at once");
    check(moved < 0 || movedSeen, "no contact moved");
    if (wantSteady) {
        check(steadyId >= 0, "no contact at the steady place");
        check(!steadyBroken, "the steady contact was lifted (or moved) while the other finger lifted and landed");
        check(steadyBroken || otherLanded, "the other finger never lifted and landed again");
    }
    if (killPid != 0 || !command.empty()) {
        check(killed, "no contact stayed down long enough for the signal or command");
        check(!killed || liftedAfterKill, "a contact stayed down after the signal or command");
        check(!liftedAfterKill || liftWithinMs < 0 || liftMs <= liftWithinMs, "lift came late");
    }
    const bool anyDown = slots[0].trackingId >= 0 || slots[1].trackingId >= 0;
    check(!anyDown, "a contact is still down at the end");
    for (const std::string& f : g_failures) std::printf("probe: FAIL %s\n", f.c_str());
    if (g_failures.empty()) std::printf("probe: PASS\n");
    close(fd);
    return g_failures.empty() ? 0 : 1;
}
