// brevix.dll and pellink.dll as an application uses them: loaded with LoadLibrary by file name,
// their C functions found by their plain names, handles read with ReadFile.
#include <qr7platform/local_pipe.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Loads each DLL at run time and plays the other end of its pipes, so both are tested through the
// C functions and the integer handles an application gets. In the first test the test itself
// serves "TouchPipe" and getHandle() connects to it. In the second the DLL's engine runs on its
// own thread, and bytes written to "testpipe" must come out of the application's handle. Both
// tests compare 40 bytes, two 20-byte messages, then end the writing side and look for the log
// file in the current folder.
constexpr ULONGLONG kWaitMs = 20000;

class Library {
public:
    explicit Library(const char* name) : module_(LoadLibraryA(name)) {}
    ~Library()
    {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    bool loaded() const { return module_ != nullptr; }
    template <typename Fn>
    Fn function(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// The DLLs return handles as int. Going through intptr_t sign-extends on 64-bit Windows, so -1
// would become INVALID_HANDLE_VALUE and not a large positive number.
HANDLE asHandle(int h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

// Writes exactly 20 bytes at fixed offsets 0, 4, 8, 12 and 16 in the machine's byte order, so a
// second message starts at out + 20.
void makeMessage(uint8_t* out, int32_t counter, int32_t status, float x, float y, int32_t finger)
{
    std::memcpy(out, &counter, 4);
    std::memcpy(out + 4, &status, 4);
    std::memcpy(out + 8, &x, 4);
    std::memcpy(out + 12, &y, 4);
    std::memcpy(out + 16, &finger, 4);
}

// A pipe read may return less than was asked, so the loop goes on until all bytes are in: 40
// wanted and 7 received leaves 33. A failed read or one of zero bytes gives false.
bool readExactly(HANDLE h, uint8_t* data, DWORD size)
{
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(h, data, size, &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

TEST(WindowsDll, BrevixGetHandleConnectsToTheTouchPipe)
{
    Library brevix("brevix.dll");
    ASSERT_TRUE(brevix.loaded()) << "LoadLibrary failed: " << GetLastError();
    auto getHandle = brevix.function<int (*)()>("getHandle");
    ASSERT_NE(getHandle, nullptr);

    // The server has to exist before getHandle() runs, since that call is the client that
    // connects.
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_NE(server, nullptr);
    const int handle = getHandle();
    ASSERT_NE(handle, -1);
    auto connection = server->accept(5000);
    ASSERT_NE(connection, nullptr);

    uint8_t out[40], in[40];
    makeMessage(out, 12, 2, 1000.0f, 2000.0f, 1);
    makeMessage(out + 20, 12, 1, 0.0f, 0.0f, 2);
    ASSERT_TRUE(connection->writeAll(out, sizeof out));
    ASSERT_TRUE(readExactly(asHandle(handle), in, sizeof in));
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);
    // The server leaves: the application's read ends.
    connection.reset();
    DWORD got = 0;
    // Either a failed read or a successful one of zero bytes counts as the end of the stream.
    EXPECT_FALSE(ReadFile(asHandle(handle), in, 20, &got, nullptr) && got > 0);
    CloseHandle(asHandle(handle));

    std::FILE* log = std::fopen("QR7Debug.log", "r");
    EXPECT_NE(log, nullptr);
    if (log != nullptr) std::fclose(log);
    std::remove("QR7Debug.log");
}

TEST(WindowsDll, PellinkRelaysTheProductsMessagesToTheApplicationHandle)
{
    Library pellink("pellink.dll");
    ASSERT_TRUE(pellink.loaded()) << "LoadLibrary failed: " << GetLastError();
    auto startSDKEngine = pellink.function<int (*)()>("startSDKEngine");
    auto isPipeReady = pellink.function<bool (*)()>("isPipeReady");
    auto getHandle = pellink.function<int (*)()>("getHandle");
    ASSERT_NE(startSDKEngine, nullptr);
    ASSERT_NE(isPipeReady, nullptr);
    ASSERT_NE(getHandle, nullptr);
    EXPECT_FALSE(isPipeReady());
    EXPECT_EQ(getHandle(), -1);

    // A start value other than 0, so the check after the join shows that the engine's result was
    // really stored.
    int engineResult = -100;
    // startSDKEngine() doesn't return until the product has left, so it needs its own thread.
    std::thread engine([&] { engineResult = startSDKEngine(); });

    // Both waiting loops count from this start and so share the 20 seconds.
    const ULONGLONG start = GetTickCount64();
    while (!isPipeReady() && GetTickCount64() - start < kWaitMs) Sleep(5);
    ASSERT_TRUE(isPipeReady());
    const int handle = getHandle();
    ASSERT_NE(handle, -1);

    // The product connects to "testpipe" once the engine serves it.
    std::unique_ptr<qr7::PipeConnection> product;
    while (!(product = qr7::pipeConnect("testpipe")) && GetTickCount64() - start < kWaitMs) Sleep(5);
    ASSERT_NE(product, nullptr);
    uint8_t out[40], in[40];
    makeMessage(out, 1, 2, 10.0f, 20.0f, 1);
    makeMessage(out + 20, 1, 2, 30.0f, 40.0f, 2);
    // Written in pieces: the application still gets whole messages in order.
    ASSERT_TRUE(product->writeAll(out, 7));
    // The cut at 7 falls inside the first message; these 33 bytes complete both.
    ASSERT_TRUE(product->writeAll(out + 7, 33));
    ASSERT_TRUE(readExactly(asHandle(handle), in, sizeof in));
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);

    product.reset(); // the product ends: the engine returns
    engine.join();
    EXPECT_EQ(engineResult, 0);

    std::FILE* log = std::fopen("DVRDebug.log", "r");
    ASSERT_NE(log, nullptr);
    char text[2048] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    EXPECT_NE(std::string(text, n).find("ReadFile failed -- probably EOF"), std::string::npos);
    std::remove("DVRDebug.log");
}

} // namespace
