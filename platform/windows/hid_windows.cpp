// HID devices through HID.DLL and SETUPAPI.DLL, both loaded at run time from the system folder
// only (never from the program's or the working folder, where anyone who can write there could
// put a library of the same name): the program starts where they are missing and then simply
// finds no device. Each wrapper loads its
// library on first use, looks its function up by name at every call and reports failure (0)
// when either is missing. Transfers are overlapped, each direction with its own manual-reset
// event, and results are asked for without waiting.
#include "win_object.h"

#include <qr7platform/hid.h>

#include <hidsdi.h> // brings hidusage.h and hidpi.h in the order they need
#include <setupapi.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace qr7 {
namespace {

// --- run-time binding ------------------------------------------------------------------------

class DynamicLibrary {
public:
    explicit DynamicLibrary(const char* name) : name_(name) {}
    ~DynamicLibrary() { release(); }
    // The function `symbol`, loading the library on first use; nullptr when either is missing.
    FARPROC lookUp(const char* symbol)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (module_ == nullptr) module_ = LoadLibraryExA(name_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module_ == nullptr) return nullptr;
        return GetProcAddress(module_, symbol);
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }

private:
    const char* name_;
    HMODULE module_ = nullptr;
    std::mutex mutex_;
};

DynamicLibrary& hidLibrary()
{
    // Built on the first call and destroyed at program exit, which frees the library; the
    // initialisation is thread-safe.
    static DynamicLibrary library("HID.DLL");
    return library;
}

DynamicLibrary& setupLibrary()
{
    static DynamicLibrary library("SETUPAPI.DLL");
    return library;
}

// The casts drop all type checking, so Fn must match the exported function's parameters and
// calling convention exactly. A missing symbol stays null through them, and each caller tests for
// that before calling.
template <typename Fn>
Fn bind(DynamicLibrary& library, const char* symbol)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(library.lookUp(symbol)));
}

// The function itself returns nothing, so TRUE means only that it was found and called.
BOOL wrapHidD_GetHidGuid(GUID* guid)
{
    auto fn = bind<void(WINAPI*)(LPGUID)>(hidLibrary(), "HidD_GetHidGuid");
    if (fn == nullptr) return FALSE;
    fn(guid);
    return TRUE;
}

BOOL wrapHidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes)
{
    auto fn = bind<BOOLEAN(WINAPI*)(HANDLE, PHIDD_ATTRIBUTES)>(hidLibrary(), "HidD_GetAttributes");
    return fn != nullptr && fn(device, attributes);
}

BOOL wrapHidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data)
{
    auto fn = bind<BOOLEAN(WINAPI*)(HANDLE, PHIDP_PREPARSED_DATA*)>(hidLibrary(), "HidD_GetPreparsedData");
    return fn != nullptr && fn(device, data);
}

BOOL wrapHidP_GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS* caps)
{
    auto fn = bind<NTSTATUS(WINAPI*)(PHIDP_PREPARSED_DATA, PHIDP_CAPS)>(hidLibrary(), "HidP_GetCaps");
    // HIDP_STATUS_SUCCESS is not zero, and neither are the error codes, so the status has to be
    // compared and can't be used as a truth value.
    return fn != nullptr && fn(data, caps) == HIDP_STATUS_SUCCESS;
}

BOOL wrapHidD_FreePreparsedData(PHIDP_PREPARSED_DATA data)
{
    auto fn = bind<BOOLEAN(WINAPI*)(PHIDP_PREPARSED_DATA)>(hidLibrary(), "HidD_FreePreparsedData");
    return fn != nullptr && fn(data);
}

BOOL wrapHidD_SetOutputReport(HANDLE device, void* report, ULONG length)
{
    auto fn = bind<BOOLEAN(WINAPI*)(HANDLE, PVOID, ULONG)>(hidLibrary(), "HidD_SetOutputReport");
    return fn != nullptr && fn(device, report, length);
}

HDEVINFO wrapSetupDiGetClassDevsA(const GUID* guid, DWORD flags)
{
    auto fn = bind<HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD)>(setupLibrary(), "SetupDiGetClassDevsA");
    // INVALID_HANDLE_VALUE is also what the real function returns on failure, so callers see a
    // missing library and a failed call alike.
    return fn == nullptr ? INVALID_HANDLE_VALUE : fn(guid, nullptr, nullptr, flags);
}

BOOL wrapSetupDiEnumDeviceInterfaces(HDEVINFO set, const GUID* guid, DWORD index, SP_DEVICE_INTERFACE_DATA* data)
{
    auto fn = bind<BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA)>(
        setupLibrary(), "SetupDiEnumDeviceInterfaces");
    // FALSE also marks the end of the list, which is how enumerate() knows to stop.
    return fn != nullptr && fn(set, nullptr, guid, index, data);
}

// With a null `detail` and size 0 this is a size query: it returns FALSE yet still fills
// `required`, so the caller goes by the size and not by the result.
BOOL wrapSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                         SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* required)
{
    auto fn = bind<BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD,
                                 PDWORD, PSP_DEVINFO_DATA)>(setupLibrary(), "SetupDiGetDeviceInterfaceDetailA");
    return fn != nullptr && fn(set, data, detail, size, required, nullptr);
}

BOOL wrapSetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    auto fn = bind<BOOL(WINAPI*)(HDEVINFO)>(setupLibrary(), "SetupDiDestroyDeviceInfoList");
    return fn != nullptr && fn(set);
}

// --- one open device --------------------------------------------------------------------------

// One handle for one direction, opened for overlapped transfers, with its manual-reset event.
class WinHidDevice final : public HidDevice {
public:
    // Takes ownership of both handles; the destructor closes them.
    WinHidDevice(HANDLE handle, HANDLE event) : handle_(handle), event_(event) {}
    ~WinHidDevice() override
    {
        // Has to come before the handles are closed: until the transfer has ended the system may
        // still write to overlapped_ and to the caller's buffer.
        cancel();
        CloseHandle(handle_);
        CloseHandle(event_);
    }

    HidIo startRead(uint8_t* buffer, std::size_t length, std::size_t* transferred) override
    {
        // The buffer must stay valid until the read is reported Done or Failed, or cancelRead()
        // returns. The byte count pointer is null because the count is taken from the overlapped
        // result in poll().
        return start(ReadFile(handle_, buffer, static_cast<DWORD>(length), nullptr, arm()), transferred);
    }
    HidIo pollRead(std::size_t* transferred) override { return poll(transferred); }
    void cancelRead() override { cancel(); }

    HidIo startWrite(const uint8_t* report, std::size_t length) override
    {
        // The system reads from this member copy while the write is pending, so the caller may
        // reuse its own buffer at once. Another startWrite must wait until this one has ended,
        // because assign() may move or overwrite the bytes.
        writeCopy_.assign(report, report + length);
        return start(WriteFile(handle_, writeCopy_.data(), static_cast<DWORD>(length), nullptr, arm()), nullptr);
    }
    HidIo pollWrite() override { return poll(nullptr); }
    void cancelWrite() override { cancel(); }

    bool setOutputReport(const uint8_t* report, std::size_t length) override
    {
        // The wrapper takes a non-const pointer, hence the copy. This path uses neither
        // overlapped_ nor inFlight_.
        std::vector<uint8_t> copy(report, report + length);
        return wrapHidD_SetOutputReport(handle_, copy.data(), static_cast<ULONG>(length)) != FALSE;
    }

private:
    // Prepares the single overlapped record for a new transfer. It runs as an argument of ReadFile
    // or WriteFile, so before the transfer starts, and it wipes the previous result; no earlier
    // transfer may still be using the record.
    OVERLAPPED* arm()
    {
        ResetEvent(event_);
        std::memset(&overlapped_, 0, sizeof overlapped_);
        overlapped_.hEvent = event_;
        // Set before the outcome is known; start() takes it back if the call fails outright.
        inFlight_ = true;
        return &overlapped_;
    }

    HidIo start(BOOL ok, std::size_t* transferred)
    {
        // The error code must be read before any other system call can replace it. Pending leaves
        // inFlight_ set, which is what cancel() relies on.
        if (!ok && GetLastError() == ERROR_IO_PENDING) return HidIo::Pending;
        if (!ok) {
            inFlight_ = false;
            return HidIo::Failed;
        }
        // Done at once: the result is in the overlapped record already.
        return poll(transferred);
    }

    // The overlapped result without waiting.
    HidIo poll(std::size_t* transferred)
    {
        DWORD n = 0;
        if (GetOverlappedResult(handle_, &overlapped_, &n, FALSE)) {
            inFlight_ = false;
            ResetEvent(event_);
            if (transferred != nullptr) *transferred = n;
            return HidIo::Done;
        }
        // Still running, so inFlight_ stays set and the caller polls again. Any other error means
        // the transfer has ended.
        if (GetLastError() == ERROR_IO_INCOMPLETE) return HidIo::Pending;
        inFlight_ = false;
        return HidIo::Failed;
    }

    // Cancels the handle's transfers and waits for the cancellation to finish, so the buffer
    // is never written after the caller took it back.
    void cancel()
    {
        // Without a transfer in flight there is nothing to wait for, so repeated calls, and the
        // one from the destructor, return at once.
        if (inFlight_) {
            // CancelIo reaches only transfers started by the calling thread, so cancelling belongs
            // on the thread that started the transfer; from another one, the wait below lasts
            // until the transfer ends by itself.
            CancelIo(handle_);
            DWORD n = 0;
            // TRUE makes this wait. The result is ignored because the transfer may have completed
            // just before the cancellation; its bytes are then dropped.
            GetOverlappedResult(handle_, &overlapped_, &n, TRUE);
            inFlight_ = false;
        }
        ResetEvent(event_);
    }

    HANDLE handle_;
    HANDLE event_;
    // The system holds this record's address during a transfer, so the object must stay in place
    // while one is pending.
    OVERLAPPED overlapped_{};
    // True from arm() until poll() sees an end, start() fails or cancel() has finished waiting.
    bool inFlight_ = false;
    std::vector<uint8_t> writeCopy_;
};

// --- enumeration ------------------------------------------------------------------------------

class WinHidBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> found;
        GUID guid{};
        if (!wrapHidD_GetHidGuid(&guid)) return found;
        // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
        HDEVINFO set = wrapSetupDiGetClassDevsA(&guid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        // Both values are tested, and in either case there is no set to destroy.
        if (set == INVALID_HANDLE_VALUE || set == nullptr) return found;
        for (DWORD i = 0;; ++i) {
            SP_DEVICE_INTERFACE_DATA data{};
            // The call checks this size, so it is set before each one.
            data.cbSize = sizeof data;
            if (!wrapSetupDiEnumDeviceInterfaces(set, &guid, i, &data)) break;
            HidDeviceInfo info;
            // An interface that can't be described, for instance because it refuses to open, is
            // skipped and the walk goes on.
            if (describe(set, &data, &info)) found.push_back(info);
        }
        wrapSetupDiDestroyDeviceInfoList(set);
        return found;
    }

    std::unique_ptr<HidDevice> open(const std::string& path, HidAccess access) override
    {
        // Each handle serves one direction. Sharing both ways lets a second handle to the same
        // path be open for the other one.
        HANDLE handle = CreateFileA(path.c_str(), access == HidAccess::Read ? GENERIC_READ : GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr); // manual reset, not signalled
        if (event == nullptr) {
            CloseHandle(handle);
            return nullptr;
        }
        return std::make_unique<WinHidDevice>(handle, event);
    }

private:
    // The device path, ids, report lengths and usage of interface `data`; false to skip it.
    static bool describe(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, HidDeviceInfo* info)
    {
        DWORD required = 0;
        // Asks only for the size; the failure it returns is expected.
        wrapSetupDiGetDeviceInterfaceDetailA(set, data, nullptr, 0, &required);
        // Also catches a query that failed altogether, which leaves `required` at 0.
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
        // The path runs on past the end of the declared structure, so the record lives in a byte
        // buffer of the size asked for.
        std::vector<unsigned char> buffer(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // This is the size of the fixed structure, not of the buffer; the call rejects any other
        // value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!wrapSetupDiGetDeviceInterfaceDetailA(set, data, detail, required, nullptr)) return false;
        // Filled in before the device is known to be usable; on a false return the caller drops
        // the whole record.
        info->path = detail->DevicePath;

        // For queries only: no read or write access.
        HANDLE query = CreateFileA(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (query == INVALID_HANDLE_VALUE) return false;
        bool ok = false;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (wrapHidD_GetAttributes(query, &attributes)) {
            info->vendorId = attributes.VendorID;
            info->productId = attributes.ProductID;
            PHIDP_PREPARSED_DATA preparsed = nullptr;
            if (wrapHidD_GetPreparsedData(query, &preparsed)) {
                HIDP_CAPS caps{};
                if (wrapHidP_GetCaps(preparsed, &caps)) {
                    // These lengths count the leading report ID byte: a device with 64-byte
                    // reports gives 65.
                    info->inputReportLength = caps.InputReportByteLength;
                    info->outputReportLength = caps.OutputReportByteLength;
                    info->usagePage = caps.UsagePage;
                    info->usage = caps.Usage;
                    ok = true;
                }
                // Freed whether or not the capabilities could be read.
                wrapHidD_FreePreparsedData(preparsed);
            }
        }
        CloseHandle(query);
        return ok;
    }
};

} // namespace

// One backend shared by all callers; it has no fields, and each opened device carries its own
// state.
HidBackend& systemHidBackend()
{
    static WinHidBackend backend;
    return backend;
}

} // namespace qr7
