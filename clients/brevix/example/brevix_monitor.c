/* Prints the controller's touch messages as they arrive, one line each.
 * Usage: brevix-monitor [count]   (count: stop after that many messages; default: until the
 * controller closes) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "brevix.h"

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
    long limit = argc > 1 ? strtol(argv[1], NULL, 10) : -1;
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
