#include "velmarin/platform/sql_storage.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "velmarin/common/files.h"

namespace velmarin::platform::sql {

struct Connection::Impl {
  SQLite::Database database;
};

struct Query::Impl {
  SQLite::Statement statement;
};

namespace {

// Whether this process may enter (search) `folder`, judged by its effective
// ids as the opens that follow are.
bool can_enter(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// The first folder on the way to `folder` (itself included) that may not be
// entered, for a folder that could not be resolved for want of permission.
std::string first_closed_folder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string above = folder.substr(0, slash);
    if (!can_enter(above)) return above;
  }
  return folder;
}

// The path SQLite is given, once every file it may open there was looked at.
// SQLite opens its files by name and without O_NONBLOCK: a FIFO would block it
// for ever, so the database and the journals beside it must be regular files
// or missing. The folder is resolved (a linked home folder is common) and the
// file name is not, so that SQLITE_OPEN_NOFOLLOW refuses a link at the name, or
// one put on the way after this. (A FIFO swapped in between this look and
// SQLite's open would still block it; only someone who can already write the
// user's private container could do that.) A failure names what it is about
// as `path` does: that is the path the user knows.
std::string checked_database_path(const std::string& path, Access access) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw StorageFailure(Failure::cannot_open, path, "no database file is named in " + path);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    if (error == ENOENT) throw StorageFailure(Failure::missing, folder, "the folder " + folder + " does not exist");
    if (error == EACCES) {
      const std::string closed = first_closed_folder(folder);
      throw StorageFailure(Failure::folder_denied, closed, "the folder " + closed + " may not be entered");
    }
    if (error == EIO) throw StorageFailure(Failure::io_error, folder, "the folder " + folder + " cannot be read");
    throw StorageFailure(Failure::not_a_folder, folder, "the folder " + folder + " cannot be resolved");
  }
  std::string checked = resolved;
  std::free(resolved);
  struct stat info {};
  if (::stat(checked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw StorageFailure(Failure::not_a_folder, folder, folder + " is not a folder");
  // Else every name in it fails to be looked at, and would read as a special file.
  if (!can_enter(checked)) throw StorageFailure(Failure::folder_denied, folder, folder + " may not be entered");
  if (checked.back() != '/') checked += '/';
  checked += name;
  const FileKind database = file_kind(checked);
  if (database == FileKind::other) throw StorageFailure(Failure::not_a_file, path, checked + " is not a regular file");
  // Read-only, SQLite would say no more than that it cannot open the file.
  if (database == FileKind::missing && access == Access::read_only)
    throw StorageFailure(Failure::missing, path, checked + " does not exist");
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (file_kind(checked + suffix) == FileKind::other)
      throw StorageFailure(Failure::journal_blocked, path + suffix, checked + suffix + " is not a regular file");
  }
  return checked;
}

// The first bytes of a rollback journal whose header was written; a journal
// whose header was not yet written, or was zeroed by a commit, is no
// unfinished write.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

bool holds_unfinished_journal(const std::string& journal) {
  const UniqueFd file = open_regular_file(journal);
  unsigned char head[sizeof(kJournalMagic)] = {};
  return file && ::read(file.get(), head, sizeof(head)) == static_cast<ssize_t>(sizeof(head)) &&
         std::memcmp(head, kJournalMagic, sizeof(head)) == 0;
}

// Extended result codes that say more than their primary code, each about a
// journal beside the database.
struct ExtendedRow {
  int code;
  Failure failure;
  const char* journal;  // the suffix of the journal's name
};
constexpr ExtendedRow kExtendedCodes[] = {
    // A read-only connection may neither roll a hot journal back nor recover a WAL.
    {SQLITE_READONLY_ROLLBACK, Failure::unfinished_write, "-journal"},
    {SQLITE_READONLY_RECOVERY, Failure::unfinished_write, "-wal"},
};

// From SQLite's result code: an extended one of the table above, else its
// primary code (the low byte).
Cause classify_result(int code, const std::string& path) {
  for (const ExtendedRow& row : kExtendedCodes) {
    if (row.code == code) return {row.failure, path + row.journal};
  }
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {Failure::locked, path};
    case SQLITE_NOTADB:
      return {Failure::not_a_database, path};
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return {Failure::damaged, path};
    case SQLITE_ERROR:
      // The statements are this program's literals: what fails is the file's schema.
      return {Failure::wrong_tables, path};
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return {Failure::no_permission, path};
    case SQLITE_IOERR:
      return {Failure::io_error, path};
    case SQLITE_FULL:
      return {Failure::disk_full, path};
    case SQLITE_NOMEM:
      return {Failure::no_memory, path};
    case SQLITE_CANTOPEN: {
      // SQLite keeps no errno for an open that failed; the path says it now.
      if (::access(path.c_str(), R_OK) == 0) {
        // A writer that may not open a hot journal for writing cannot roll it back.
        const std::string journal = path + "-journal";
        return holds_unfinished_journal(journal) ? Cause{Failure::unfinished_write, journal}
                                                 : Cause{Failure::cannot_open, path};
      }
      const int error = errno;
      if (error == ENOENT || error == ENOTDIR) return {Failure::missing, path};
      const bool denied = error == EACCES || error == EPERM || error == EROFS;
      return {denied ? Failure::no_permission : Failure::cannot_open, path};
    }
    default:
      return {Failure::unknown, path};
  }
}

}  // namespace

Cause classify_failure(const std::exception& e, const std::string& path) {
  if (const auto* found = dynamic_cast<const StorageFailure*>(&e)) return found->cause();
  if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e)) {
    // An exception made from a connection keeps the extended code apart.
    const int code = sqlite->getExtendedErrorCode() >= 0 ? sqlite->getExtendedErrorCode() : sqlite->getErrorCode();
    if (code >= 0) return classify_result(code, path);
  }
  return {Failure::unknown, path};
}

Connection::Connection(const std::string& path, Access access)
    : impl_(std::make_unique<Impl>(Impl{SQLite::Database(
          checked_database_path(path, access),
          (access == Access::read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) |
              SQLite::OPEN_NOFOLLOW,
          kBusyTimeoutMs)})) {}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Query Connection::query(Sql sql) {
  return Query(std::make_unique<Query::Impl>(Query::Impl{SQLite::Statement(impl_->database, std::string(sql.text()))}));
}

void Connection::execute(Sql sql) { impl_->database.exec(std::string(sql.text())); }

Query::Query(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Query::Query(Query&&) noexcept = default;
Query::~Query() = default;

Query& Query::bind(int index, std::int64_t value) {
  impl_->statement.bind(index, value);
  return *this;
}

Query& Query::bind(int index, std::string_view value) {
  // Copied: the statement may run after the caller's text is gone.
  impl_->statement.bind(index, std::string(value));
  return *this;
}

Query& Query::bind(int index, std::span<const std::uint8_t> value) {
  // A null pointer would bind NULL; an empty blob is still a blob.
  static constexpr std::uint8_t kNoBytes = 0;
  impl_->statement.bind(index, value.empty() ? &kNoBytes : value.data(), static_cast<int>(value.size()));
  return *this;
}

bool Query::step() { return impl_->statement.executeStep(); }

int Query::run() { return impl_->statement.exec(); }

void Query::reset() { impl_->statement.reset(); }

std::int64_t Query::get_int64(int column) const { return impl_->statement.getColumn(column).getInt64(); }

std::string Query::get_text(int column) const { return impl_->statement.getColumn(column).getString(); }

std::vector<std::uint8_t> Query::get_blob(int column) const {
  const SQLite::Column value = impl_->statement.getColumn(column);
  const auto* data = static_cast<const std::uint8_t*>(value.getBlob());
  return data == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + value.getBytes());
}

namespace {

// SQLite's storage class of each ColumnType, in its order.
constexpr int kStorageClasses[] = {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_BLOB};
static_assert(std::size(kStorageClasses) == static_cast<std::size_t>(ColumnType::blob) + 1);

}  // namespace

bool Query::holds_declared_types(const Table& table) const {
  const SQLite::Statement& statement = impl_->statement;
  for (int i = 0; i < statement.getColumnCount(); ++i) {
    const std::string_view name = statement.getColumnName(i);
    for (const Column& column : table.columns) {
      if (column.name.text() != name) continue;
      const int stored = statement.getColumn(i).getType();
      if (stored == SQLITE_NULL ? !column.nullable : stored != kStorageClasses[static_cast<std::size_t>(column.type)])
        return false;
    }
  }
  return true;
}

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.execute("BEGIN"); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.execute("ROLLBACK");
  } catch (...) {
    // The failure that brought us here is the one the caller reports.
  }
}

void Transaction::commit() {
  connection_.execute("COMMIT");
  open_ = false;
}

namespace {

// Identifiers are quoted: the film catalogue has a column named "index".
void append_name(std::string& sql, Name name) {
  sql += '"';
  sql += name.text();
  sql += '"';
}

const char* type_text(ColumnType type) {
  switch (type) {
    case ColumnType::integer:
      return "INTEGER";
    case ColumnType::text:
      return "TEXT";
    case ColumnType::blob:
      return "BLOB";
  }
  return "";
}

std::string create_table_sql(const Table& table, std::string_view prefix = {}) {
  std::string sql = "CREATE TABLE \"";
  sql += prefix;
  sql += table.name.text();
  sql += "\" (";
  bool first = true;
  for (const Column& column : table.columns) {
    if (!first) sql += ", ";
    first = false;
    append_name(sql, column.name);
    sql += ' ';
    sql += type_text(column.type);
    if (column.key == Key::primary) sql += " PRIMARY KEY";
    if (!column.nullable) sql += " NOT NULL";
    if (!column.default_value.empty()) {
      sql += " DEFAULT (";
      sql += column.default_value.text();
      sql += ')';
    }
  }
  sql += ')';
  return sql;
}

std::string create_index_sql(const Index& index) {
  std::string sql = index.unique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
  append_name(sql, index.name);
  sql += " ON ";
  append_name(sql, index.table);
  sql += " (";
  bool first = true;
  for (const Name& column : index.columns) {
    if (!first) sql += ", ";
    first = false;
    append_name(sql, column);
  }
  sql += ')';
  return sql;
}

// A column as the file declares it.
struct StoredColumn {
  std::string name;
  std::string type;
  bool not_null;
  bool has_default;
  std::string default_value;
  bool primary_key;
};

std::vector<StoredColumn> stored_columns(SQLite::Database& database, Name table) {
  SQLite::Statement query(database,
                          "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, ifnull(dflt_value, ''), pk "
                          "FROM pragma_table_info(?)");
  query.bind(1, std::string(table.text()));
  std::vector<StoredColumn> columns;
  while (query.executeStep()) {
    columns.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                       query.getColumn(2).getInt() != 0, query.getColumn(3).getInt() != 0,
                       query.getColumn(4).getString(), query.getColumn(5).getInt() != 0});
  }
  return columns;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool matches(const Column& wanted, const StoredColumn& stored) {
  return same_text_ignoring_case(type_text(wanted.type), stored.type) && wanted.nullable != stored.not_null &&
         (wanted.key == Key::primary) == stored.primary_key && wanted.default_value.empty() != stored.has_default &&
         (!stored.has_default || stored.default_value == wanted.default_value.text());
}

const StoredColumn* find(const std::vector<StoredColumn>& columns, Name name) {
  for (const StoredColumn& column : columns) {
    if (column.name == name.text()) return &column;
  }
  return nullptr;
}

bool has_rows(SQLite::Database& database, const Table& table) {
  std::string sql = "SELECT EXISTS (SELECT 1 FROM ";
  append_name(sql, table.name);
  sql += ')';
  SQLite::Statement query(database, sql);
  return query.executeStep() && query.getColumn(0).getInt() != 0;
}

constexpr std::string_view kRebuildPrefix = "velmarin_rebuild_";

// Rebuilds `table` keeping the values of the columns it shares with the file.
void rebuild(SQLite::Database& database, const Table& table, const std::vector<StoredColumn>& stored) {
  database.exec(create_table_sql(table, kRebuildPrefix));
  std::string names;
  for (const Column& column : table.columns) {
    if (find(stored, column.name) == nullptr) continue;
    if (!names.empty()) names += ", ";
    append_name(names, column.name);
  }
  if (!names.empty()) {
    std::string copy = "INSERT INTO \"";
    copy += kRebuildPrefix;
    copy += table.name.text();
    copy += "\" (" + names + ") SELECT " + names + " FROM ";
    append_name(copy, table.name);
    database.exec(copy);
  }
  std::string drop = "DROP TABLE ";
  append_name(drop, table.name);
  database.exec(drop);
  std::string rename = "ALTER TABLE \"";
  rename += kRebuildPrefix;
  rename += table.name.text();
  rename += "\" RENAME TO ";
  append_name(rename, table.name);
  database.exec(rename);
}

}  // namespace

std::vector<std::string> schema_ddl(const Schema& schema) {
  std::vector<std::string> statements;
  for (const Table& table : schema.tables) statements.push_back(create_table_sql(table));
  for (const Index& index : schema.indexes) statements.push_back(create_index_sql(index));
  return statements;
}

bool sync_schema(Connection& connection, const Schema& schema) {
  SQLite::Database& database = connection.impl_->database;
  Transaction transaction(connection);
  for (const Table& table : schema.tables) {
    const std::vector<StoredColumn> stored = stored_columns(database, table.name);
    if (stored.empty()) {
      database.exec(create_table_sql(table));
      continue;
    }
    bool differs = stored.size() != table.columns.size();
    bool unfillable = false;
    for (const Column& column : table.columns) {
      const StoredColumn* match = find(stored, column.name);
      if (match == nullptr) {
        differs = true;
        unfillable = unfillable || (!column.nullable && column.default_value.empty());
      } else if (!matches(column, *match)) {
        differs = true;
      }
    }
    if (!differs) continue;
    // Rows cannot get a value for a new NOT NULL column without a default;
    // dropping them is not ours to decide.
    if (unfillable && has_rows(database, table)) {
      throw std::runtime_error("table " + std::string(table.name.text()) +
                               " lacks a NOT NULL column without default and holds rows");
    }
    rebuild(database, table, stored);
  }
  for (const Index& index : schema.indexes) database.exec(create_index_sql(index));
  transaction.commit();
  return true;
}

namespace {

struct PathSync {
  std::mutex mutex;  // guards synced
  bool synced = false;
};

// Lock order: the map's mutex is released before a path's own is taken.
std::mutex& sync_map_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::shared_ptr<PathSync>>& sync_map() {
  static std::map<std::string, std::shared_ptr<PathSync>> map;  // guarded by sync_map_mutex()
  return map;
}

}  // namespace

bool sync_schema_once(const std::string& path, const Schema& schema) {
  std::shared_ptr<PathSync> entry;
  {
    std::lock_guard lock(sync_map_mutex());
    std::shared_ptr<PathSync>& slot = sync_map()[path];
    if (!slot) slot = std::make_shared<PathSync>();
    entry = slot;
  }
  std::lock_guard lock(entry->mutex);
  if (entry->synced) return true;
  try {
    Connection connection(path, Access::read_write);
    entry->synced = sync_schema(connection, schema);
  } catch (const std::exception&) {
    // Not synced: the next open tries again.
  }
  return entry->synced;
}

}  // namespace velmarin::platform::sql
