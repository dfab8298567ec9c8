#pragma once
// The catalogues' typed storage layer over SQLite: constant schemas,
// statements that can only be string literals, values that are always bound,
// and the once-per-path schema synchronisation of writable catalogues.
//
//   constexpr Column kColumns[] = {{"id", ColumnType::text, Key::primary}, ...};
//   constexpr Table kTables[] = {{"profiles", kColumns}};
//   constexpr Schema kSchema{kTables, kIndexes};
//   Connection db(path, Access::read_only);
//   Query q = db.query("SELECT data FROM profiles WHERE hash = ? AND id = ?");
//   q.bind(1, hash).bind(2, id);
//   while (q.step()) use(q.get_blob(0));
//
// No text made at run time ever becomes SQL: `Sql` and `Name` have consteval
// constructors, so only literals compile, and DDL is assembled from names and
// defaults of the constant schema alone. Every failure is an exception derived
// from std::exception (the catalogues turn it into their Error).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin::platform::sql {

// A statement's text: a string literal, nothing else.
class Sql {
 public:
  template <std::size_t N>
  consteval Sql(const char (&text)[N]) : text_(text, N - 1) {}  // NOLINT(google-explicit-constructor)
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// An identifier or a default expression of a schema: a literal, too.
class Name {
 public:
  template <std::size_t N>
  consteval Name(const char (&text)[N]) : text_(text, N - 1) {}  // NOLINT(google-explicit-constructor)
  consteval Name() = default;
  std::string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string_view text_;
};

enum class ColumnType { integer, text, blob };
enum class Key { none, primary };

// Every column of the catalogues is NOT NULL unless `nullable` says otherwise.
struct Column {
  Name name;
  ColumnType type;
  Key key = Key::none;
  // A constant SQL expression (written in parentheses); empty: no default.
  Name default_value = {};
  bool nullable = false;
};

struct Table {
  Name name;
  std::span<const Column> columns;
};

struct Index {
  Name name;
  Name table;
  std::span<const Name> columns;
  bool unique = false;
};

struct Schema {
  std::span<const Table> tables;
  std::span<const Index> indexes;
};

enum class Access {
  read_only,   // never creates or changes the file
  read_write,  // creates the file when missing
};

// How long an open waits for a lock held by another connection (the download
// tool writing a catalogue) before failing.
inline constexpr int kBusyTimeoutMs = 250;

// Why a database could not be used, in terms its user can act on.
enum class Failure {
  missing,           // no file (a read-only open never makes one), or no folder for it
  not_a_file,        // a folder, FIFO, device or link stands at its name
  not_a_folder,      // what stands at the name of its folder is no folder that can be followed
  folder_denied,     // a folder on its way may not be entered
  journal_blocked,   // something that is not a regular file stands at a journal's name beside it
  unfinished_write,  // a journal left by an interrupted write that only a writer can settle
  not_a_database,
  locked,            // another connection holds it (a writer mid-transaction)
  no_permission,
  damaged,
  wrong_tables,      // a database, but without the tables or columns asked for
  io_error,
  disk_full,
  no_memory,
  cannot_open,       // opening failed for another reason of the system's
  unknown,
};

// A failure and the file or folder it is about, named as the caller named
// the database: the database's own path, the path of a journal beside it, or
// a folder on its way.
struct Cause {
  Failure failure;
  std::string subject;
};

// Thrown by Connection for what it finds before SQLite opens the file.
class StorageFailure : public std::runtime_error {
 public:
  StorageFailure(Failure failure, std::string subject, const std::string& what)
      : std::runtime_error(what), cause_{failure, std::move(subject)} {}
  const Cause& cause() const { return cause_; }

 private:
  Cause cause_;
};

// What an exception thrown by this layer for the database at `path` means:
// SQLite's (extended) result code, and for a file it could not open, what the
// system says of the path and its journal now.
Cause classify_failure(const std::exception& e, const std::string& path);

class Query;

// One open database file; nothing is kept between catalogue calls. The file
// and the journals beside it must be regular files (or missing), and a link at
// the file's name is not followed: anything else throws a StorageFailure, as
// does a read-only open of a file that is not there.
class Connection {
 public:
  Connection(const std::string& path, Access access);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  Query query(Sql sql);
  // Runs a statement without result rows and with nothing to bind.
  void execute(Sql sql);

  struct Impl;

 private:
  friend class Transaction;
  friend bool sync_schema(Connection&, const Schema&);
  std::unique_ptr<Impl> impl_;
};

// A prepared statement; parameters are numbered from 1, columns from 0.
class Query {
 public:
  Query(Query&&) noexcept;
  ~Query();

  Query& bind(int index, std::int64_t value);
  Query& bind(int index, std::string_view value);
  Query& bind(int index, std::span<const std::uint8_t> value);
  Query& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Query& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Query& bind(int index, bool value) { return bind(index, std::int64_t{value}); }
  Query& bind(int index, std::int32_t value) { return bind(index, std::int64_t{value}); }
  // 64-bit hashes are stored bit for bit as signed values.
  Query& bind(int index, std::uint64_t value) { return bind(index, static_cast<std::int64_t>(value)); }

  // Advances to the next row; false when there is none.
  bool step();
  // Runs a statement without rows; the number of rows changed.
  int run();
  // Makes the statement runnable again with the same bindings.
  void reset();

  std::int64_t get_int64(int column) const;
  std::string get_text(int column) const;
  std::vector<std::uint8_t> get_blob(int column) const;

  // Whether each column of the current row that `table` declares (matched by
  // the name the row gives it) holds a value of the declared type, NULL only
  // where it is nullable. SQLite keeps a value its column cannot convert (text
  // in an INTEGER column, a number in a BLOB one) as it came: such a row was
  // not written by a catalogue writer and its values mean nothing.
  bool holds_declared_types(const Table& table) const;

  struct Impl;

 private:
  friend class Connection;
  explicit Query(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// BEGIN on construction; rolled back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

// Brings the file's schema to `schema`, keeping rows: missing tables and
// indexes are created; a table whose columns differ in name, type, not-null,
// default or key is rebuilt with the rows of its common columns, all inside
// one transaction. A new NOT NULL column without default cannot be filled, so
// a table with rows that lacks one is left alone and the sync fails. Throws on
// failure, after rolling back.
bool sync_schema(Connection& connection, const Schema& schema);

// sync_schema at most once per path and process: only a success counts, so a
// failed sync is tried again at the next open. Returns whether the file is in
// step; failures are not thrown.
bool sync_schema_once(const std::string& path, const Schema& schema);

// The CREATE statements of a schema (tables, then indexes), for tests.
std::vector<std::string> schema_ddl(const Schema& schema);

}  // namespace velmarin::platform::sql
