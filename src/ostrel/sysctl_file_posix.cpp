/*
 * Finds the key that a line of a sysctl file sets, working on the text before the first equals
 * sign.
 */
#include "sysctl_file_posix.h"

namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

std::string sysctlKeyOfLine(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return {};
    std::string key = trimmed(line.substr(0, equals));
    if (key.empty() || key[0] == '#' || key[0] == ';') return {};
    if (key[0] == '-') key = trimmed(key.substr(1));
    // The first separator decides the form: "net/ipv4/conf/eth0.1/x" becomes
    // "net.ipv4.conf.eth0/1.x", while "net.ipv4.x" stays as it is.
    const size_t separator = key.find_first_of("./");
    if (separator != std::string::npos && key[separator] == '/')
        for (char& c : key) c = c == '/' ? '.' : c == '.' ? '/' : c;
    return key;
}
