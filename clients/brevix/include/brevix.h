/*
 * brevix: connects an application to the QR7 controller's touch pipe.
 *
 * One call, getHandle(), blocks until the controller's pipe "TouchPipe" accepts the
 * connection and returns a connected file descriptor. The caller owns it: it reads the touch
 * messages from it and closes it when done. A broken connection shows as a failed or empty
 * read; call getHandle() again to reconnect.
 *
 * The pipe is a Unix domain stream socket "TouchPipe" in the user's object folder:
 * /run/user/<uid>/qr7, or /dev/shm/qr7-<uid> for a user without a runtime folder (qr7-TAG in
 * their place when QR7_NAMESPACE=TAG is set, as for the controller). When that folder is refused
 * (another user made it first), the reason goes to the log and, once, to standard error, and
 * the call goes on waiting.
 *
 * On Windows the pipe is \\.\pipe\TouchPipe and the result is the pipe's handle, carried in
 * an int: convert it with (HANDLE)(intptr_t) and read it with ReadFile; close it with
 * CloseHandle.
 *
 * Messages arrive back to back, 20 bytes each, little-endian:
 *
 *   offset  type     field
 *   0       int32    frame counter of the finger
 *   4       int32    status: 1 no finger, 2 finger down, 999 controller closed
 *   8       float32  x, 0 .. 65535 across the screen (whole numbers; 999.0 when closed)
 *   12      float32  y, 0 .. 65535 down the screen (whole numbers; 999.0 when closed)
 *   16      int32    finger: 1 or 2 (0 when closed)
 *
 * (The controller's output/TouchWire.h defines this layout; brevix checks the struct below
 * against it when it is built.)
 *
 * Each published frame sends finger 1 then finger 2. When the controller ends it sends the
 * closing message {999, 999, 999.0, 999.0, 0}.
 *
 * Each call rewrites the progress log "QR7Debug.log" in the working directory.
 */
#ifndef BREVIX_H
#define BREVIX_H

#include <stdint.h>

#if defined(_WIN32)
#define BREVIX_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define BREVIX_EXPORT __attribute__((visibility("default")))
#else
#define BREVIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One touch message as it travels on the pipe (20 bytes, little-endian). */
typedef struct BrevixTouchMessage {
    int32_t frameCounter;
    int32_t status;
    float x;
    float y;
    int32_t finger;
} BrevixTouchMessage;

/* Blocks until connected to the controller's touch pipe; returns the connected descriptor,
 * which the caller owns. Never returns an invalid descriptor. */
BREVIX_EXPORT int getHandle(void);

#ifdef __cplusplus
}
#endif

#endif
