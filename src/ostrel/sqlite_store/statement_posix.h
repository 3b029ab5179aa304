// One SQLite statement of the store.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace sqlite_store {

// One statement, prepared on its first use (a run needs only a few of them)
// and reset and unbound after every use.
class Statement {
  public:
    explicit Statement(const char* sql) : sql_(sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepare(sqlite3* db) {
        if (stmt_ != nullptr) return SQLITE_OK;
        return sqlite3_prepare_v3(db, sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
    sqlite3_stmt* get() const { return stmt_; }
    void bindText(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindBlob(int index, const void* data, size_t size) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_STATIC);
    }
    int step() { return sqlite3_step(stmt_); }
    void done() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace sqlite_store
