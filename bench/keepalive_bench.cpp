// /MKA against `sysctl -w` setting the same two kernel values, paired round
// by round. Both change the kernel's keepalive timing and the tool writes
// /etc/sysctl.d, so the benchmark first moves itself into a private network
// namespace and a private mount namespace with a temporary folder mounted
// over /etc/sysctl.d, as `unshare -n -m` and `mount --bind` would; the
// machine's own settings are never touched (support/keepalive_guard.h). Needs
// root.
//
//   keepalive_bench [rounds]     (the tool beside it)
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "process_timing.h"
#include "support/keepalive_guard.h"

namespace {

// Leaves the machine's network and mount namespaces and puts `folder` over
// /etc/sysctl.d, as the tests' keepalive guard does; it checks that both
// really happened.
bool enterPrivateSettings(const std::string& folder) {
    if (enterPrivateKeepaliveNamespace(folder.c_str())) return true;
    std::cerr << "keepalive_bench: cannot enter private network and mount namespaces (needs root): "
              << std::strerror(errno) << std::endl;
    return false;
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// `goal`: of the paired ratio on a quiet machine; 0 for none.
void printRow(const char* what, const std::vector<double>& seconds,
              const std::vector<double>& ratios, double goal) {
    std::cout << std::left << std::setw(72) << what << std::right << std::fixed
              << std::setprecision(3) << std::setw(9) << median(seconds) * 1000 << " ms"
              << std::setprecision(2) << std::setw(9) << median(ratios) << "x";
    if (goal > 0) std::cout << std::setw(7) << goal << "x goal";
    std::cout << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    char folderTemplate[] = "/tmp/dravolin-sysctl-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return 2;
    const std::string folder = folderTemplate;
    if (!enterPrivateSettings(folder)) {
        std::filesystem::remove_all(folder);
        return 2;
    }
    unsetenv("VELOCAN_SYSROOT");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string dravolin = folderOfThisProgram() + "dravolin";
    auto sysctl = [](int interval, int time) {
        return std::vector<std::string>{"sysctl", "-q", "-w",
                                        "net.ipv4.tcp_keepalive_time=" + std::to_string(time),
                                        "net.ipv4.tcp_keepalive_intvl=" + std::to_string(interval)};
    };
    auto mka = [&](int interval, int time) {
        return std::vector<std::string>{
            dravolin, "/MKA:" + std::to_string(interval) + "," + std::to_string(time)};
    };
    // Each round: the same pair again (nothing new to persist), then the
    // other pair and back (the file rewritten and synced both times).
    struct Series {
        std::vector<double> tool, sysctl, ratios;
    } same, alternating;
    auto pair = [&](Series& s, int interval, int time) {
        const TimedRun a = timeRun(mka(interval, time), "/dev/null");
        const TimedRun b = timeRun(sysctl(interval, time), "/dev/null");
        if (a.exitCode != 0 || b.exitCode != 0) {
            std::cerr << "keepalive_bench: /MKA exited " << a.exitCode << ", sysctl exited "
                      << b.exitCode << std::endl;
            std::exit(1);
        }
        s.tool.push_back(a.seconds);
        s.sysctl.push_back(b.seconds);
        s.ratios.push_back(a.seconds / b.seconds);
    };
    timeRun(mka(5, 600), "/dev/null");
    for (int i = 0; i < rounds; ++i) {
        pair(same, 5, 600);
        pair(alternating, 6, 601);
        pair(alternating, 5, 600);
    }
    // Both really set the kernel's values, and the tool persisted them.
    const std::string time = readFirstLine("/proc/sys/net/ipv4/tcp_keepalive_time");
    const std::string interval = readFirstLine("/proc/sys/net/ipv4/tcp_keepalive_intvl");
    std::ifstream persisted("/etc/sysctl.d/60-velocan-keepalive.conf");
    std::stringstream file;
    file << persisted.rdbuf();
    if (time != "600" || interval != "5" ||
        file.str().find("net.ipv4.tcp_keepalive_time = 600") == std::string::npos) {
        std::cerr << "keepalive_bench: the values in force are " << time << " and " << interval
                  << std::endl;
        return 1;
    }
    std::filesystem::remove_all(folder);
    std::cout << rounds << " rounds in a private network namespace; medians of time and of the "
              << "paired ratio to sysctl -w" << std::endl;
    printRow("sysctl -w tcp_keepalive_time=600 tcp_keepalive_intvl=5", same.sysctl,
             std::vector<double>(same.sysctl.size(), 1.0), 0);
    printRow("dravolin /MKA:5,600, the pair already in force", same.tool, same.ratios, 1.0);
    printRow("dravolin /MKA alternating 5,600 and 6,601 (persists, syncs)", alternating.tool,
             alternating.ratios, 1.8);
    return 0;
}
