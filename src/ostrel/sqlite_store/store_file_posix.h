// The store's file and its folders as the operating system sees them, before
// SQLite opens the file: they are made, looked at and synced here, and the
// name SQLite is given for the file is built here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sqlite_store {

std::string folderOf(const std::string& path);

// Creates each missing folder on the way down, like mkdir -p (mode 0700,
// made by root the owner of the folder that holds it); `created` receives
// the folders it made, outermost first.
bool createFolders(const std::string& folder, std::vector<std::string>& created,
                   std::string& reason);

// What the file says of itself before SQLite opens it.
struct FileFacts {
    bool exists = false;
    bool empty = true;
    bool wal = false;  // the header marks a database in WAL mode
};

// Looks at the file before SQLite does, so that nothing that is not an SQLite
// database ever reaches it. A missing or empty file is a new store.
bool inspectFile(const std::string& path, FileFacts& facts, std::string& reason);

// A new store is its owner's alone, whatever the folder it lies in: mode
// 0600 (SQLite gives its WAL and index the same mode), and, made by root, the
// owner of the folder that holds it; folders are made 0700, theirs alike.
// Another first run that has just made it is as good. `createdIn` receives
// the folder that lists the file this run created, if any.
bool createPrivateFile(const std::string& path, std::string& createdIn, std::string& reason);

// Syncs `folder`, so that the names it lists are on disk.
bool syncFolder(const std::string& folder, std::string& reason);

// The file and the folders a run created, which are on disk once the folders
// that hold them list them: synced after the run's first commit.
class CreatedPlaces {
  public:
    // `fileFolder`: the folder that lists the file the run created; empty
    // when it created none.
    CreatedPlaces(std::string fileFolder, std::vector<std::string> folders)
        : fileFolder_(std::move(fileFolder)), folders_(std::move(folders)) {}

    // False, with the first failure's reason, when a folder's sync failed:
    // the new names may not be on disk.
    bool sync(std::string& reason);

  private:
    std::string fileFolder_;
    std::vector<std::string> folders_;
    bool synced_ = false;
};

// SQLite reads a name that starts with "file:" as a URI, whatever it was
// built with; a relative path therefore always starts with "./", so that
// every name is a file's.
std::string plainFileName(const std::string& path);

// The URI that opens `path` for reading only, with its WAL index, when it
// has none, built in memory rather than created (see vfs_posix.cpp). Every
// byte outside the unreserved set is escaped, so nothing in the path can add
// a parameter.
std::string readOnlyUri(const std::string& path);

// A WAL store that lacks its WAL or its index is opened for reading only, so
// that a run which only reads creates neither; a run that may change it opens
// it again for writing (see UnitOfWork::begin).
bool opensReadOnly(const std::string& path, const FileFacts& facts);
// Whether the store at `path` has both its WAL and its index.
bool walAndIndexExist(const std::string& path);

}  // namespace sqlite_store
