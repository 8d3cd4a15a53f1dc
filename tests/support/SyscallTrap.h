// Cuts a process short at an exact point, as a crash or a power cut would: a seccomp filter
// that ends the calling process the moment it makes one of the given system calls (the call is
// not made). For a forked child only; the filter cannot be taken back.
#pragma once
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace qr7test {

#if defined(__x86_64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kAuditArch = 0;  // no trap on this architecture
#endif

// Where to end the process.
enum class CutAt {
    FileFlush,     // fsync, fdatasync
    Rename,        // rename, renameat, renameat2
    FolderOpen,    // opening a folder (O_DIRECTORY), as a folder is opened to be synced
};

// True when the filter is in place; from then on the process dies (SIGSYS) at that call.
inline bool cutShortAt(CutAt at)
{
    if (kAuditArch == 0) return false;
    using Insn = sock_filter;
    std::vector<Insn> f;
    const auto load = [&](std::size_t offset) { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offset))); };
    const auto killIfNr = [&](long nr) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    };
    load(offsetof(seccomp_data, arch));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    load(offsetof(seccomp_data, nr));
    switch (at) {
    case CutAt::FileFlush:
        killIfNr(SYS_fsync);
        killIfNr(SYS_fdatasync);
        break;
    case CutAt::Rename:
#ifdef SYS_rename
        killIfNr(SYS_rename);
#endif
        killIfNr(SYS_renameat);
        killIfNr(SYS_renameat2);
        break;
    case CutAt::FolderOpen:
        // openat(dirfd, path, flags, mode): ends the process when flags hold O_DIRECTORY.
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4));
        load(offsetof(seccomp_data, args[2]));
        f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_DIRECTORY));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_DIRECTORY, 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        break;
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

} // namespace qr7test
