/*
 * Stores media library items in an SQLite file: one `items` row per source URL, and one
 * `attributes` row per name/value pair, removed by cascade when their item goes. Each public
 * `MediaLibrary` call opens its own `Db`, creates the schema if needed, runs its statements and
 * closes the connection when the `Db` leaves scope, so no connection or statement outlives a call.
 * `Add` replaces any item with the same source URL inside one immediate transaction. `Items` and
 * `Query` first pick ids and then hand them to `LoadItems`, which fills each item's attribute map.
 * Results are the `kLibrary` codes that `Open` and `Exec` return.
 */
#include "player/media_library.h"

#include <sqlite3.h>

#include <system_error>

#include "platform/folders.h"

namespace player {

std::filesystem::path PlayerDataFolder() {
    const std::filesystem::path local = plat::LocalAppDataFolder();
    // An empty result means there is no local application data folder; callers pass the empty path
    // on rather than building a relative one.
    if (local.empty()) {
        return {};
    }
    return local / "Microsoft" / "Media Player";
}

std::filesystem::path DefaultLibraryFile() {
    const std::filesystem::path folder = PlayerDataFolder();
    // An empty folder stays an empty path, which `Db::Open` turns into `kLibraryNoFolder` instead
    // of opening a file relative to the working folder.
    return folder.empty() ? folder : folder / kLibraryFileName;
}

// A missing name gives an empty string, so an absent attribute and one stored empty look the same;
// `Add` relies on this to reject an item with no source URL.
std::string LibraryItem::Get(std::string_view name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
}

namespace {

// One connection for one call: the file may be moved or deleted between calls.
class Db {
  public:
    // Statements are finalized before the connection is closed, because `sqlite3_close` will not
    // close a connection that still has unfinalized statements.
    ~Db() {
        for (sqlite3_stmt* s : statements_) {
            sqlite3_finalize(s);
        }
        if (db_ != nullptr) {
            sqlite3_close(db_);
        }
    }

    int Open(const std::filesystem::path& file) {
        if (file.empty()) {
            return kLibraryNoFolder;
        }
        std::error_code ec;
        // The parent folders are created first, since SQLite creates the file but not the folders
        // it sits in.
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            return kLibraryNoFolder;
        }
        // A link in the library's place is not followed: what it points at lies outside the
        // player's folder and is not the player's to change.
        if (sqlite3_open_v2(file.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle in `db_`, which the destructor closes.
            return kLibraryError;
        }
        // A step that meets another connection's lock on the same file waits up to five seconds
        // before failing with busy.
        sqlite3_busy_timeout(db_, 5000);
        // A rollback journal beside the file, synced in full: a crash mid-change rolls it
        // back on the next open. No WAL files, so the library stays one file to move aside.
        const char* setup =
            "PRAGMA journal_mode=DELETE;"
            "PRAGMA synchronous=FULL;"
            "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " source_url TEXT NOT NULL UNIQUE);"
            "CREATE TABLE IF NOT EXISTS attributes(item INTEGER NOT NULL REFERENCES items(id)"
            " ON DELETE CASCADE, name TEXT NOT NULL, value BLOB NOT NULL,"
            " PRIMARY KEY(item, name));"
            "CREATE INDEX IF NOT EXISTS attributes_by_value ON attributes(name, value);"
            "PRAGMA foreign_keys=ON;";
        // All of setup runs on every open; IF NOT EXISTS makes the creates no-ops after the first.
        // `foreign_keys` is a per-connection setting, so it is set on every open; without it,
        // deleting an item would leave its attribute rows behind.
        return Exec(setup);
    }

    int Exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? kLibraryOk
                                                                              : kLibraryError;
    }

    // A length of -1 makes SQLite read the SQL up to its terminator. Each prepared statement is
    // recorded so the destructor finalizes it; a null return means prepare failed and nothing is
    // recorded.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            return nullptr;
        }
        statements_.push_back(s);
        return s;
    }

    sqlite3* Get() { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// `SQLITE_TRANSIENT` makes SQLite copy the bytes at bind time, so the `string_view` need not
// outlive the statement.
void BindText(sqlite3_stmt* s, int index, std::string_view text) {
    // Values are bytes in the ANSI code page, not necessarily UTF-8: kept as blobs.
    sqlite3_bind_blob(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    // The blob pointer is fetched before the byte count, the order SQLite needs for the count to
    // match. A NULL or empty value gives a null pointer and so an empty string.
    const void* p = sqlite3_column_blob(s, column);
    const int n = sqlite3_column_bytes(s, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Items whose id the statement yields (one column), with their attributes.
int LoadItems(Db& db, sqlite3_stmt* ids, std::vector<LibraryItem>* out) {
    // The output is cleared first, so after a failure part way through it holds only the items
    // loaded before the error.
    out->clear();
    sqlite3_stmt* attrs = db.Prepare("SELECT name, value FROM attributes WHERE item = ?");
    if (attrs == nullptr) {
        return kLibraryError;
    }
    int rc;
    while ((rc = sqlite3_step(ids)) == SQLITE_ROW) {
        LibraryItem item;
        item.id = sqlite3_column_int64(ids, 0);
        // One attribute statement serves every id: reset rewinds it so it can be stepped again
        // with the next id bound.
        sqlite3_reset(attrs);
        sqlite3_bind_int64(attrs, 1, item.id);
        int arc;
        while ((arc = sqlite3_step(attrs)) == SQLITE_ROW) {
            item.attributes[ColumnText(attrs, 0)] = ColumnText(attrs, 1);
        }
        if (arc != SQLITE_DONE) {
            return kLibraryError;
        }
        out->push_back(std::move(item));
    }
    // `rc` ends as `SQLITE_DONE` only when every id row was read; any other step result, such as
    // busy, gives `kLibraryError`.
    return rc == SQLITE_DONE ? kLibraryOk : kLibraryError;
}

}  // namespace

MediaLibrary::MediaLibrary(std::filesystem::path file) : file_(std::move(file)) {}

// Example: adding an item whose source URL is already stored deletes the old row, and its
// attributes by cascade, then inserts a new one. The item therefore gets a new id rather than
// keeping the old one, and AUTOINCREMENT keeps the old id from being handed out again.
int MediaLibrary::Add(const LibraryItem& item, int64_t* id) {
    const std::string url = item.Get(kAttrSourceUrl);
    if (url.empty()) {
        return kLibraryBadItem;
    }
    Db db;
    int rc = db.Open(file_);
    if (rc != kLibraryOk) {
        return rc;
    }
    // BEGIN IMMEDIATE takes the write lock before the first statement, so the delete, the insert
    // and the attribute rows land together or not at all.
    if (db.Exec("BEGIN IMMEDIATE") != kLibraryOk) {
        return kLibraryError;
    }
    sqlite3_stmt* del = db.Prepare("DELETE FROM items WHERE source_url = ?");
    sqlite3_stmt* ins = db.Prepare("INSERT INTO items(source_url) VALUES(?)");
    sqlite3_stmt* attr = db.Prepare("INSERT INTO attributes(item, name, value) VALUES(?, ?, ?)");
    bool ok = del && ins && attr;
    if (ok) {
        BindText(del, 1, url);
        ok = sqlite3_step(del) == SQLITE_DONE;
    }
    if (ok) {
        BindText(ins, 1, url);
        ok = sqlite3_step(ins) == SQLITE_DONE;
    }
    // Read on the same connection right after the insert. When `ok` is already false, the loop
    // below never uses it.
    const int64_t newId = sqlite3_last_insert_rowid(db.Get());
    for (auto it = item.attributes.begin(); ok && it != item.attributes.end(); ++it) {
        sqlite3_reset(attr);
        sqlite3_bind_int64(attr, 1, newId);
        BindText(attr, 2, it->first);
        BindText(attr, 3, it->second);
        ok = sqlite3_step(attr) == SQLITE_DONE;
    }
    // A failed step or commit rolls back, so a half-written item never stays in the file.
    if (!ok || db.Exec("COMMIT") != kLibraryOk) {
        db.Exec("ROLLBACK");
        return kLibraryError;
    }
    if (id != nullptr) {
        *id = newId;
    }
    return kLibraryOk;
}

int MediaLibrary::Items(std::vector<LibraryItem>* out) const {
    Db db;
    int rc = db.Open(file_);
    if (rc != kLibraryOk) {
        return rc;
    }
    // With AUTOINCREMENT ids, ordering by id gives the order in which items were added.
    sqlite3_stmt* ids = db.Prepare("SELECT id FROM items ORDER BY id");
    return ids ? LoadItems(db, ids, out) : kLibraryError;
}

int MediaLibrary::Query(std::string_view name, std::string_view value,
                        std::vector<LibraryItem>* out) const {
    Db db;
    int rc = db.Open(file_);
    if (rc != kLibraryOk) {
        return rc;
    }
    sqlite3_stmt* ids =
        db.Prepare("SELECT item FROM attributes WHERE name = ? AND value = ? ORDER BY item");
    if (ids == nullptr) {
        return kLibraryError;
    }
    BindText(ids, 1, name);
    BindText(ids, 2, value);
    return LoadItems(db, ids, out);
}

int MediaLibrary::Remove(int64_t id) {
    Db db;
    int rc = db.Open(file_);
    if (rc != kLibraryOk) {
        return rc;
    }
    sqlite3_stmt* del = db.Prepare("DELETE FROM items WHERE id = ?");
    if (del == nullptr) {
        return kLibraryError;
    }
    // An unknown id deletes no rows and still returns `kLibraryOk`.
    sqlite3_bind_int64(del, 1, id);
    return sqlite3_step(del) == SQLITE_DONE ? kLibraryOk : kLibraryError;
}

int MediaLibrary::Clear() {
    Db db;
    int rc = db.Open(file_);
    if (rc != kLibraryOk) {
        return rc;
    }
    // Attribute rows go with their items through the cascade, so one DELETE empties both tables.
    return db.Exec("BEGIN IMMEDIATE; DELETE FROM items; COMMIT;");
}

}  // namespace player
