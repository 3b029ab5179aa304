// The sysctl configuration file in which the registry values keep the
// machine's keepalive pair across a reboot, and how a line of such a file
// names the key it sets (sysctl.d(5)). The registry values write the file;
// the boot-order warnings name the files that win over it.
#pragma once

#include <string>

constexpr char kSysctlPersistFolder[] = "/etc/sysctl.d";
constexpr char kSysctlPersistName[] = "60-velocan-keepalive.conf";
constexpr char kKeepAliveTimeKey[] = "net.ipv4.tcp_keepalive_time";
constexpr char kKeepAliveIntervalKey[] = "net.ipv4.tcp_keepalive_intvl";

// The key that a line sets, in its dotted form; empty for a comment or a
// line without one. Blanks may stand around it, a leading "-" only asks to
// ignore a failure, and a key may be written with "/" for its separators
// (then dots and slashes swap).
std::string sysctlKeyOfLine(const std::string& line);
