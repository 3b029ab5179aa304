// The second yardstick of the process benchmark, for the runs that open the
// store: the least a program can do to give a report's output from it. Linked
// as the tool is (a static PIE with the same SQLite built in), it sets the
// user's locale, opens the store read-only, reads the overrides of the 19
// services with one statement, makes the stack probe of the report's two
// stack rows (a socket of each family and its seven options), and writes the
// given file's bytes, a line at a time with a flush at every line end. What
// the tool takes beyond it is the tool's own share.
//
//   sqlite_floor STORE OUTPUT
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int readOverrides(const char* store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* stmt = nullptr;
    int rows = 0;
    if (sqlite3_prepare_v2(db,
                           "SELECT service, record FROM overrides WHERE system = '' AND service IN "
                           "('0','1','2','3','4','5','6','7','8','9','10','11','12','13','14',"
                           "'15','16','17','18')",
                           -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) rows += sqlite3_column_bytes(stmt, 1) == 60;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows > 0 ? 0 : 1;
}

void probeStack(int family) {
    const int socket = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (socket < 0) return;
    const int options[][2] = {{IPPROTO_TCP, TCP_NODELAY}, {SOL_SOCKET, SO_LINGER},
                              {SOL_SOCKET, SO_SNDBUF},    {SOL_SOCKET, SO_RCVBUF},
                              {SOL_SOCKET, SO_KEEPALIVE}, {SOL_SOCKET, SO_SNDTIMEO},
                              {SOL_SOCKET, SO_RCVTIMEO}};
    for (const auto& option : options) {
        char value[16];
        socklen_t length = sizeof value;
        getsockopt(socket, option[0], option[1], value, &length);
    }
    close(socket);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 3) return 2;
    if (readOverrides(argv[1]) != 0) return 1;
    probeStack(AF_INET);
    probeStack(AF_INET6);
    std::ifstream in(argv[2], std::ios::binary);
    std::string line;
    while (std::getline(in, line)) std::cout << line << std::endl;
    return 0;
}
