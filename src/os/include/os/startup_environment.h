// src/os: the operating system's services that the tool and ostrel/ use,
// each as os/x.h with x_posix.cpp and x_win32.cpp (sockets, the desktop,
// text encodings, the process, the named mutex, the lock wait and its limit,
// the start-up environment, standard input, the error line). It uses
// nothing else of ours.
//
// The environment variables the tool heeds, read once at start-up; nothing
// else in the program reads the environment.
#pragma once

#include <optional>
#include <string>

struct StartupEnvironment {
    std::optional<std::string> store;       // VELOCAN_STORE: the override store's file or key
    std::optional<std::string> configHome;  // XDG_CONFIG_HOME
    std::optional<std::string> home;        // HOME
    std::optional<std::string> sysroot;     // VELOCAN_SYSROOT: stands in for the machine
    std::optional<std::string> storeWait;   // VELOCAN_STORE_WAIT: seconds to wait for a lock
    std::optional<std::string> browser;     // BROWSER: the help page's viewer
};

StartupEnvironment readStartupEnvironment();
