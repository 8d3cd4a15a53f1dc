/* Prints the controller's touch messages as they arrive, one line each.
 * Usage: brevix-monitor [count]   (count: stop after that many messages; default: until the
 * controller closes) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "brevix.h"
#include "qr7_version.h"

static const char kUsage[] =
    "Usage: brevix-monitor [COUNT]\n"
    "Prints the controller's touch messages as they arrive on its touch pipe, one line each:\n"
    "finger, status, frame counter, x and y (0 ... 65535). Ends at the controller's closing\n"
    "message, or after COUNT messages.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the suite's version\n";

static int readMessage(int fd, BrevixTouchMessage* msg)
{
    unsigned char buf[20];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n <= 0) return 0;
        got += (size_t)n;
    }
    /* The wire format is little-endian, as is every machine this runs on. */
    memcpy(msg, buf, sizeof buf);
    return 1;
}

int main(int argc, char** argv)
{
    long limit = -1;
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0) {
            printf("brevix-monitor %s\n", QR7_VERSION);
            return 0;
        }
        char* end = NULL;
        limit = strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || limit < 0) {
            fprintf(stderr, "brevix-monitor: COUNT must be a number, not '%s'\n%s", argv[1], kUsage);
            return 2;
        }
    }
    int fd = getHandle();
    BrevixTouchMessage msg;
    long count = 0;
    while ((limit < 0 || count < limit) && readMessage(fd, &msg)) {
        printf("finger %d status %d frame %d x %.0f y %.0f\n", msg.finger, msg.status,
               msg.frameCounter, msg.x, msg.y);
        fflush(stdout);
        ++count;
        if (msg.status == 999) break;
    }
    close(fd);
    return 0;
}
