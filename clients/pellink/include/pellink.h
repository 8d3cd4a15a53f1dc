/*
 * pellink: relays the 20-byte touch messages of the sibling touch product into the
 * application.
 *
 * Use: run startSDKEngine() on a thread of its own; wait until isPipeReady() is true; then read
 * 20-byte messages from the descriptor getHandle() returns. The library passes the product's
 * messages on unchanged and never splits or merges them.
 *
 * The product connects to the local pipe "testpipe" (a Unix domain stream socket in the user's
 * object folder, /run/user/<uid>/qr7 or, for a user without a runtime folder, /dev/shm/qr7-<uid>;
 * QR7_NAMESPACE=TAG moves it to qr7-TAG beside it). Progress goes to "DVRDebug.log"
 * in the working directory.
 *
 * On Windows the pipes are \\.\pipe\testpipe and \\.\pipe\thepipe, and getHandle() gives the
 * reading end's handle carried in an int: convert it with (HANDLE)(intptr_t) and read it with
 * ReadFile.
 */
#ifndef PELLINK_H
#define PELLINK_H

#include <stdbool.h>

#if defined(_WIN32)
#define PELLINK_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define PELLINK_EXPORT __attribute__((visibility("default")))
#else
#define PELLINK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the application pipe and "testpipe", waits for the product and relays its messages
 * on the calling thread. Returns 0 when the product disconnects or a transfer fails, -1 when
 * the application pipe cannot be set up, 1 when "testpipe" cannot be created. */
PELLINK_EXPORT int startSDKEngine(void);

/* True once the application pipe is set up and getHandle() returns its reading end. */
PELLINK_EXPORT bool isPipeReady(void);

/* The reading end of the application pipe; -1 before it is set up. The library keeps it open
 * for the whole process. */
PELLINK_EXPORT int getHandle(void);

#ifdef __cplusplus
}
#endif

#endif
