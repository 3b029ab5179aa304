// The store's file and its folders as the operating system sees them, before
// SQLite opens the file: they are made, looked at and synced here, and the
// name SQLite is given for the file is built here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sqlite_store {

std::string folderOf(const std::string& path);

// Creates each missing folder on the way down, like mkdir -p; `created`
// receives the folders it made, outermost first.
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

// A new store is the user's own, whatever the folder it lies in: only its
// owner may read it (SQLite gives its WAL and index the same mode). Another
// first run that has just made it is as good.
bool createPrivateFile(const std::string& path, std::string& reason);

// The file and the folders a run created, which are on disk once the folders
// that hold them list them: synced after the run's first commit.
class CreatedPlaces {
  public:
    CreatedPlaces(bool file, std::vector<std::string> folders)
        : file_(file), folders_(std::move(folders)) {}

    void sync(const std::string& path);

  private:
    bool file_;  // the file did not exist before this run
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

}  // namespace sqlite_store
