// Everything a run reaches outside itself: its standard streams, the
// client library's store and enumeration, the registry values, the socket
// library and the desktop. The program builds one from the machine's own
// services at start-up; tests build one from stand-ins. Every action takes it.
#pragma once

#include <istream>
#include <ostream>

class StoreSession;
class SystemEnumeration;
class RegistryValues;
class SocketApi;
class Desktop;

struct RunContext {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    StoreSession& store;
    SystemEnumeration& systems;
    RegistryValues& registry;
    SocketApi& sockets;
    Desktop& desktop;
};
