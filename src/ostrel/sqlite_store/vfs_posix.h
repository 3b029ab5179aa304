// SQLite's set-up for the store: the connections' threading, and the
// layer between SQLite and the operating system that the store's
// connections open their files through.
#pragma once

#include <string>

namespace sqlite_store {

// The name of the store's layer (see vfs_posix.cpp) for sqlite3_open_v2.
constexpr char kVfsName[] = "dravolin";

// One thread uses the store, and names are never URIs; both are settled
// before SQLite starts. A process that has started SQLite already (a test
// with a connection of its own) keeps SQLite's defaults, which are as safe.
void configureSqlite();

// The first failed sync of a folder in which the layer created a WAL or a
// rollback journal, since the last call; empty when there was none.
std::string takeFolderSyncFailure();

}  // namespace sqlite_store
