// A stand-in for the machine's TCP keepalive parameters that the tool is
// pointed at through VELOCAN_SYSROOT, so tests never touch the real ones.
// POSIX: a folder with proc/sys/net/ipv4/ holding the kernel's defaults and
// an empty etc/sysctl.d/. Windows: a fresh key under HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/tool_runner.h"

class KeepaliveSysroot {
  public:
    KeepaliveSysroot();
    ~KeepaliveSysroot();
    KeepaliveSysroot(const KeepaliveSysroot&) = delete;
    KeepaliveSysroot& operator=(const KeepaliveSysroot&) = delete;

    // The value for VELOCAN_SYSROOT.
    const std::string& root() const { return root_; }
    // Options of a run of the tool on this stand-in.
    ToolOptions runOptions() const {
        ToolOptions options;
        options.env["VELOCAN_SYSROOT"] = root_;
        return options;
    }
    // Milliseconds held for "KeepAliveTime" or "KeepAliveInterval"; nullopt
    // when the value is absent.
    std::optional<uint32_t> stored(const std::string& valueName) const;
    void store(const std::string& valueName, uint32_t milliseconds);
    // Holds `text` for the value where a number belongs (POSIX: the kernel's
    // file; Windows: a string value).
    void storeText(const std::string& valueName, const std::string& text);
    // Leaves no value at all (POSIX: no kernel file).
    void remove(const std::string& valueName);
    // The persisted sysctl.d file (POSIX only); nullopt when absent.
    std::optional<std::string> persisted() const;
    void persist(const std::string& text);
    // A folder that holds etc/sysctl.d's contents (POSIX only).
    std::string persistFolder() const;
    // Makes the parameters read-only for anyone but root (POSIX only).
    void denyWrites();
    // Makes one value read-only for anyone but root (POSIX only).
    void denyWrite(const std::string& valueName);
    // Gives the whole stand-in to the user `uid`, so that a run as that user
    // may change what it is not denied (POSIX only).
    void handOver(uint32_t uid);

    // Where the values are, as a run names them while it waits for their
    // lock: the persisted folder (POSIX) or the key (Windows).
    std::string lockedPlace() const;

  private:
    std::string root_;
};

// The lock that every run takes for its change of the values of `sysroot`,
// held by the test while this object lives (POSIX: the flock of the
// persisted folder; Windows: the named mutex of the key, so it must go in
// the thread that took it).
class KeepaliveLock {
  public:
    explicit KeepaliveLock(const KeepaliveSysroot& sysroot);
    ~KeepaliveLock();
    KeepaliveLock(const KeepaliveLock&) = delete;
    KeepaliveLock& operator=(const KeepaliveLock&) = delete;

  private:
    intptr_t handle_;
};

bool runningAsRoot();
// Whether the test runner makes every keepalive run as nobody already (root
// where private namespaces cannot be had; POSIX only).
bool keepaliveRunsAsNobody();
