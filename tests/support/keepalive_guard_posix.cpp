/*
 * Chooses a guard and then applies it, in two separate steps. keepaliveGuard() finds out what this
 * user can write and tries the namespaces in a throwaway child, so the calling process stays where
 * it is. enterKeepaliveGuard() changes the process that calls it, and reports success only after
 * the change has been checked.
 */
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/keepalive_guard.h"

namespace {

constexpr char kSysctlFolder[] = "/etc/sysctl.d";
constexpr char kLiveTime[] = "/proc/sys/net/ipv4/tcp_keepalive_time";
constexpr long kTmpfsMagic = 0x01021994;

bool machineWritable() {
    // Either path being writable calls for a guard. AT_EACCESS tests the effective ids, which
    // govern real writes.
    return faccessat(AT_FDCWD, kLiveTime, W_OK, AT_EACCESS) == 0 ||
           faccessat(AT_FDCWD, kSysctlFolder, W_OK, AT_EACCESS) == 0;
}

// The inode of a namespace, which tells one namespace from another.
ino_t namespaceOf(const char* link) {
    struct stat st;
    // 0 stands for a failed lookup, so callers must not take it for a namespace.
    return stat(link, &st) == 0 ? st.st_ino : 0;
}

bool namespacesAllowed() {
    const pid_t pid = fork();
    if (pid < 0) return false;
    // Entering changes the whole process, so a child tries it and answers by exit status. _exit
    // skips the exit handlers and unflushed stdio buffers copied from the parent.
    if (pid == 0) _exit(enterPrivateKeepaliveNamespace(nullptr) ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool becomeNobody() {
    // The user id goes last: once it is no longer root's, the groups could not be changed.
    return setgroups(0, nullptr) == 0 && setresgid(kNobodyId, kNobodyId, kNobodyId) == 0 &&
           setresuid(kNobodyId, kNobodyId, kNobodyId) == 0 && !machineWritable();
}

void say(const char* text) {
    if (write(2, text, strlen(text)) < 0) return;
}

}  // namespace

bool enterPrivateKeepaliveNamespace(const char* sysctlFolder) {
    // Read before unshare, as afterwards the link names the new namespace.
    const ino_t machineNet = namespaceOf("/proc/self/ns/net");
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
    // Mounts made here must not reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const int mounted = sysctlFolder == nullptr
                            ? mount("tmpfs", kSysctlFolder, "tmpfs",
                                    MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=256k,mode=0755")
                            : mount(sysctlFolder, kSysctlFolder, nullptr, MS_BIND, nullptr);
    if (mounted != 0) return false;
    struct statfs folder;
    struct stat inside, given;
    if (statfs(kSysctlFolder, &folder) != 0 || stat(kSysctlFolder, &inside) != 0) return false;
    // A fresh tmpfs is known by its file system type, a bind mount by sharing inode and device
    // with its source.
    const bool replaced = sysctlFolder == nullptr
                              ? folder.f_type == kTmpfsMagic
                              : stat(sysctlFolder, &given) == 0 && given.st_ino == inside.st_ino &&
                                    given.st_dev == inside.st_dev;
    const ino_t ownNet = namespaceOf("/proc/self/ns/net");
    return replaced && machineNet != 0 && ownNet != 0 && ownNet != machineNet;
}

KeepaliveGuard keepaliveGuard() {
    static const KeepaliveGuard guard = [] {
        if (!machineWritable()) return KeepaliveGuard::None;
        const char* asked = getenv("DRAVOLIN_KEEPALIVE_GUARD");
        const bool nobodyAsked = asked != nullptr && strcmp(asked, "nobody") == 0;
        if (!nobodyAsked && namespacesAllowed()) return KeepaliveGuard::Namespace;
        return geteuid() == 0 ? KeepaliveGuard::Nobody : KeepaliveGuard::Impossible;
    }();
    return guard;
}

bool enterKeepaliveGuard(KeepaliveGuard guard, const char* sysctlFolder) {
    // Only the namespace guard can mount a folder, so the others refuse a run that names one.
    const bool entered =
        guard == KeepaliveGuard::Namespace ? enterPrivateKeepaliveNamespace(sysctlFolder)
        : guard == KeepaliveGuard::Nobody  ? sysctlFolder == nullptr && becomeNobody()
        : guard == KeepaliveGuard::None    ? sysctlFolder == nullptr
                                           : false;
    if (!entered)
        say("test runner: cannot keep this run away from the machine's keepalive values\n");
    return entered;
}
