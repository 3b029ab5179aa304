// Keeps every run that may write TCP keepalive values away from the
// machine's own, whatever the code under test does with VELOCAN_SYSROOT:
// such a run goes into a private network namespace, whose
// /proc/sys/net/ipv4 values are its own, and a private mount namespace with
// a fresh tmpfs (or a folder the test names) over /etc/sysctl.d. Where
// namespaces cannot be made, root runs it as nobody, who cannot write the
// machine's values; a user who cannot write them runs it as it is.
//
// The test runner applies it to every run it starts that may write them;
// the benchmark enters the namespace itself. POSIX only.
#pragma once

enum class KeepaliveGuard {
    None,        // this user cannot write the machine's values
    Namespace,   // private network and mount namespaces
    Nobody,      // root without namespaces: the run is made as nobody
    Impossible,  // the user can write them and nothing can keep a run away
};

constexpr unsigned kNobodyId = 65534;

// The guard of this machine and user, found once. DRAVOLIN_KEEPALIVE_GUARD
// ("nobody") asks for the fallback where namespaces could be made, to check
// it.
KeepaliveGuard keepaliveGuard();

// Leaves the network and mount namespaces of the caller and puts a fresh
// tmpfs over /etc/sysctl.d (`sysctlFolder` null), or `sysctlFolder`; then
// checks that both happened. Only system calls: safe between fork and exec.
bool enterPrivateKeepaliveNamespace(const char* sysctlFolder);

// Enters `guard` in a child between fork and exec; false (with a line on
// standard error) when the run must not go on.
bool enterKeepaliveGuard(KeepaliveGuard guard, const char* sysctlFolder);
