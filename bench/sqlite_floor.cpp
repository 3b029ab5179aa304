// The process benchmark's SQLite floors, for the runs that open the store:
// the least a program does with SQLite to give a run's outcome and output.
// Linked as the tool is (a static PIE with the same SQLite built in), it sets
// the user's locale, works on the store, makes the stack probe of the
// report's two stack rows (a socket of each family and its seven options),
// and writes the text it is given a line at a time, one write at every line
// end, as the c_floor program does. What the tool takes beyond it is the
// tool's own share.
//
//   sqlite_floor read STORE TEXT
//     opens the store read-only, as an administrator's sqlite3 -readonly
//     does, which leaves its WAL and the WAL's index in place, and reads the
//     19 services' overrides with one statement
//   sqlite_floor change STORE TEXT VARIANT
//     changes 18 of them in one transaction with the tool's durability: the
//     WAL kept between runs and not copied back at close, synchronous=FULL,
//     one commit, and the WAL copied back (a TRUNCATE checkpoint) once a
//     commit leaves more than 32 frames in it; VARIANT (0 or 1) says which of
//     two values the records get, so that every run changes them
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

namespace {

constexpr char kSelect[] =
    "SELECT service, record FROM overrides WHERE system = '' AND service IN "
    "('0','1','2','3','4','5','6','7','8','9','10','11','12','13','14','15','16','17','18')";
constexpr int kChangedRecords = 18;
constexpr int kCheckpointFrames = 32;

int readOverrides(const char* store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* stmt = nullptr;
    int rows = 0;
    if (sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) rows += sqlite3_column_bytes(stmt, 1) == 60;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows > 0 ? 0 : 1;
}

int noteFrames(void* frames, sqlite3*, const char*, int count) {
    *static_cast<int*>(frames) = count;
    return SQLITE_OK;
}

// Reads the records and writes 18 of them back with the variant's value in
// their first field, within one transaction.
bool changeRecords(sqlite3* db, int variant) {
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    bool ok = sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "UPDATE overrides SET record = ?1 WHERE system = '' AND "
                                 "service = ?2",
                                 -1, &update, nullptr) == SQLITE_OK;
    for (int changed = 0; ok && changed < kChangedRecords && sqlite3_step(select) == SQLITE_ROW;
         ++changed) {
        unsigned char record[60];
        if (sqlite3_column_bytes(select, 1) != sizeof record) return false;
        std::memcpy(record, sqlite3_column_blob(select, 1), sizeof record);
        std::memset(record, variant != 0 ? 0x40 : 0x20, 4);
        sqlite3_bind_blob(update, 1, record, sizeof record, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                          -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(update) == SQLITE_DONE && sqlite3_reset(update) == SQLITE_OK;
    }
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    return ok;
}

int changeOverrides(const char* store, int variant) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    int frames = 0;
    sqlite3_wal_hook(db, noteFrames, &frames);
    bool ok = sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr,
                           nullptr) == SQLITE_OK &&
              changeRecords(db, variant) &&
              sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && frames > kCheckpointFrames)
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(db);
    return ok ? 0 : 1;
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

// Writes the line, in as many writes as the pipe takes it.
int writeLine(const char* line, size_t length) {
    while (length > 0) {
        const ssize_t n = write(1, line, length);
        if (n <= 0) return 1;
        line += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int writeText(const char* text) {
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - text) + 1 : std::strlen(text);
        if (writeLine(text, length) != 0) return 1;
        text += length;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 4) return 2;
    const bool change = std::strcmp(argv[1], "change") == 0;
    if (change && argc < 5) return 2;
    if ((change ? changeOverrides(argv[2], argv[4][0] == '1') : readOverrides(argv[2])) != 0)
        return 1;
    probeStack(AF_INET);
    probeStack(AF_INET6);
    return writeText(argv[3]);
}
