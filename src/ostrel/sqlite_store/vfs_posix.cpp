#include "vfs_posix.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "store_file_posix.h"

namespace sqlite_store {

namespace {

// The operating system's layer of SQLite as it is, but for the things
// below: the opens of a WAL that exists, a connection that only reads, the
// creation of a WAL or rollback journal (see createListedFile), the WAL
// restarted in place (see restartWal) and its syncs (see syncWal).
//
// The unix layer syncs a WAL's folder at the first sync after every open that
// may create the file, because a new file's name must reach the disk with it.
// A WAL that exists already is opened without leave to create it, so a
// commit makes the one sync of the WAL alone; should the WAL vanish in
// between (an sqlite3 session closing last deletes it), the open is made as
// SQLite makes it.
//
// A connection opened for reading only (readonly_shm) creates no file: its
// WAL is opened as it is, or, when there is none, as an empty one (the
// database file then holds everything); and an index that it can neither
// open nor create is, to SQLite, one it cannot initialise, so SQLite builds
// it in its own memory from the WAL, which it reads whole. Nothing is read
// as unchanging (immutable), which would ignore the WAL.
constexpr char kEmptyWal[] = "/dev/null";

sqlite3_vfs* baseVfs() {
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    return base;
}

const sqlite3_io_methods* baseMethods = nullptr;

// What the layer keeps beside the unix layer's own record of an open file.
struct FileState {
    bool indexAbsent;  // a database opened for reading only found no index
    bool walUnsynced;  // a WAL open for writing: written since its last sync
};

FileState& stateOf(sqlite3_file* file) {
    return *reinterpret_cast<FileState*>(reinterpret_cast<char*>(file) + baseVfs()->szOsFile);
}

int mapIndex(sqlite3_file* file, int page, int size, int extend, void volatile** memory) {
    const int rc = baseMethods->xShmMap(file, page, size, extend, memory);
    if (rc != SQLITE_CANTOPEN) return rc;
    stateOf(file).indexAbsent = true;
    return SQLITE_READONLY_CANTINIT;
}

// An index that does not exist is shared with nobody: its locks are this
// connection's alone.
int lockIndex(sqlite3_file* file, int offset, int count, int flags) {
    if (stateOf(file).indexAbsent) return SQLITE_OK;
    return baseMethods->xShmLock(file, offset, count, flags);
}

// The methods of a database opened for reading only: the unix layer's, with
// the index's map and locks above.
const sqlite3_io_methods* readOnlyMethods(const sqlite3_io_methods* methods) {
    static sqlite3_io_methods copy;
    if (baseMethods == nullptr) {
        baseMethods = methods;
        copy = *methods;
        copy.xShmMap = mapIndex;
        copy.xShmLock = lockIndex;
    }
    return methods == baseMethods ? &copy : methods;
}

// The unix layer syncs the folder of a WAL or rollback journal that an open
// creates, so that its name reaches the disk with it, but ignores a failure
// of that sync. Such a file is created here instead, its folder synced and
// a failure kept, which the run says as its store's durability unconfirmed;
// the unix layer then opens it as a file that exists and gives it the
// database's mode and, for root, its owner, as it does every WAL and journal.
std::string& folderSyncFailure() {
    static std::string failure;
    return failure;
}

bool createsListedFile(const char* name, int flags) {
    return name != nullptr && (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0 &&
           (flags & SQLITE_OPEN_CREATE) != 0 && access(name, F_OK) != 0;
}

// False when the file cannot be created here: the open is then the unix
// layer's own, and fails or succeeds as it would.
bool createListedFile(const char* name) {
    const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    std::string reason;
    if (!syncFolder(folderOf(name), reason) && folderSyncFailure().empty())
        folderSyncFailure() = reason;
    return true;
}

int openListedFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                   int* outFlags) {
    const int existing = flags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
    return baseVfs()->xOpen(vfs, name, file, existing, outFlags);
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = baseVfs();
    const bool readOnly = name != nullptr && sqlite3_uri_boolean(name, "readonly_shm", 0);
    if (readOnly && (flags & SQLITE_OPEN_WAL)) {
        const int reading =
            (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        return base->xOpen(vfs, access(name, F_OK) == 0 ? name : kEmptyWal, file, reading,
                           outFlags);
    }
    if (readOnly && (flags & SQLITE_OPEN_MAIN_DB)) {
        const int rc = base->xOpen(vfs, name, file, flags, outFlags);
        stateOf(file).indexAbsent = false;
        if (rc == SQLITE_OK && file->pMethods != nullptr && file->pMethods->iVersion >= 2)
            file->pMethods = readOnlyMethods(file->pMethods);
        return rc;
    }
    if (createsListedFile(name, flags) && createListedFile(name))
        return openListedFile(vfs, name, file, flags, outFlags);
    const bool existingWal =
        (flags & SQLITE_OPEN_WAL) && name != nullptr && access(name, F_OK) == 0;
    if (existingWal) {
        const int rc = base->xOpen(vfs, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
        if (rc != SQLITE_CANTOPEN) return rc;
    }
    return base->xOpen(vfs, name, file, flags, outFlags);
}

// A WAL copied back whole is started again where it begins, not cut to
// nothing. At the end of a TRUNCATE checkpoint every frame is in the
// database, which is synced, and SQLite cuts the WAL to nothing; the next
// commit then appends to an empty file, and on ext4 a sync that appends costs
// more than one that overwrites, since it records the file's new size as well
// (up to twice as much). Instead the WAL's header is zeroed: like an
// empty file it gives recovery no frame, and the next commit writes a new
// header, with salts of its own, syncs it and overwrites the frames in place.
// Frames left from before carry the old salts and end recovery, as for any
// WAL that SQLite restarts. Like the truncation, the zeroing is not synced:
// should it not reach the disk, the old header and frames are all already in
// the database, and replaying them writes what it holds. A WAL grown larger
// than the usual few dozen frames (a large /CLR) is cut as SQLite cuts it.
constexpr sqlite3_int64 kWalHeaderBytes = 32;
constexpr sqlite3_int64 kLargestKeptWal = 1 << 20;

const sqlite3_io_methods* walBaseMethods = nullptr;

// A WAL's sync is skipped when nothing was written to it since its last
// sync that succeeded. A commit syncs the frames it wrote; the copy back
// that follows it then begins with a sync of the WAL, which would find
// nothing new. A WAL just opened counts as written, since what an earlier
// run left unsynced is not known, and a sync that failed leaves the WAL as
// written, so that the next sync is made. Frames that another connection
// commits are its own to sync: every run of the tool syncs its commit, as
// SQLite does by default.
int writeWal(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    stateOf(file).walUnsynced = true;
    return walBaseMethods->xWrite(file, data, amount, offset);
}

int syncWal(sqlite3_file* file, int flags) {
    FileState& state = stateOf(file);
    if (!state.walUnsynced) return SQLITE_OK;
    const int rc = walBaseMethods->xSync(file, flags);
    if (rc == SQLITE_OK) state.walUnsynced = false;
    return rc;
}

int restartWal(sqlite3_file* file, sqlite3_int64 size) {
    stateOf(file).walUnsynced = true;
    sqlite3_int64 current = 0;
    if (size != 0 || walBaseMethods->xFileSize(file, &current) != SQLITE_OK ||
        current < kWalHeaderBytes || current > kLargestKeptWal)
        return walBaseMethods->xTruncate(file, size);
    static const char zeros[kWalHeaderBytes] = {};
    return walBaseMethods->xWrite(file, zeros, sizeof zeros, 0);
}

const sqlite3_io_methods* walMethods(const sqlite3_io_methods* methods) {
    static sqlite3_io_methods copy;
    if (walBaseMethods == nullptr) {
        walBaseMethods = methods;
        copy = *methods;
        copy.xWrite = writeWal;
        copy.xTruncate = restartWal;
        copy.xSync = syncWal;
    }
    return methods == walBaseMethods ? &copy : methods;
}

// Every file as openFile opens it; a WAL open for writing is restarted in
// place (see restartWal) and synced only when written (see syncWal).
int openKeepingWal(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                   int* outFlags) {
    const int rc = openFile(vfs, name, file, flags, outFlags);
    const bool writable = outFlags == nullptr || (*outFlags & SQLITE_OPEN_READONLY) == 0;
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && writable && file->pMethods != nullptr) {
        file->pMethods = walMethods(file->pMethods);
        stateOf(file).walUnsynced = true;
    }
    return rc;
}

void registerVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs copy = *baseVfs();
        copy.szOsFile = baseVfs()->szOsFile + static_cast<int>(sizeof(FileState));
        copy.zName = kVfsName;
        copy.xOpen = openKeepingWal;
        return copy;
    }();
    sqlite3_vfs_register(&vfs, 0);
}

}  // namespace

std::string takeFolderSyncFailure() {
    std::string failure;
    failure.swap(folderSyncFailure());
    return failure;
}

void configureSqlite() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_config(SQLITE_CONFIG_URI, 0);
        registerVfs();
        return true;
    }();
    (void)configured;
}

}  // namespace sqlite_store
