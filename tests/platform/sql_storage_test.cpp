/*
 * Tests the SQL layer: compile-time checks that statements and names come only from literals,
 * schema syncing, bound parameters, read-only opens, failure classification and checks of row
 * types. A small constexpr schema, one items table of three columns with one index, is compared
 * against tables written by hand through raw SQLiteCpp. Each case sets up an old layout, runs the
 * sync through a Connection, then reads sqlite_master and the rows directly. The fixture gives
 * each test its own folder, named from the process id and test name and removed in TearDown.
 */
#include "velmarin/platform/sql_storage.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <type_traits>

#include <unistd.h>

namespace velmarin::platform::sql {
namespace {

namespace fs = std::filesystem;

// Only literals become statements.
static_assert(!std::is_constructible_v<Sql, std::string>);
// A const char* variable is refused too, so text built at runtime cannot reach Sql through a
// pointer either.
static_assert(!std::is_constructible_v<Sql, const char*>);
// Name, used here for column and index names, follows the same rule.
static_assert(!std::is_constructible_v<Name, std::string>);

// Each column gives a name, a type, a key and a default written as SQL text; value defaults to 7,
// note to the empty string '', and id has no default.
constexpr Column kColumns[] = {
    {"id", ColumnType::text, Key::primary},
    {"value", ColumnType::integer, Key::none, "7"},
    {"note", ColumnType::text, Key::none, "''"},
};
constexpr Table kTables[] = {{"items", kColumns}};
constexpr Name kValue[] = {"value"};
// The one index is on value; tests find it by its name idx_items_value in sqlite_master.
constexpr Index kIndexes[] = {{"idx_items_value", "items", kValue}};
constexpr Schema kSchema{kTables, kIndexes};

// The same table with a NOT NULL column that has no default.
constexpr Column kUnfillableColumns[] = {
    {"id", ColumnType::text, Key::primary},
    {"value", ColumnType::integer, Key::none, "7"},
    {"note", ColumnType::text, Key::none, "''"},
    {"owner", ColumnType::text},
};
constexpr Table kUnfillableTables[] = {{"items", kUnfillableColumns}};
// The indexes match kSchema, so the owner column is the only difference.
constexpr Schema kUnfillableSchema{kUnfillableTables, kIndexes};

class SchemaSync : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmarin_sql_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // OPEN_CREATE lets the first statement also create the file.
  static void exec(const std::string& path, const std::string& sql) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
  }
  static std::string table_sql(const std::string& path) {
    // SQLiteCpp opens read-only by default, so these checks write nothing.
    SQLite::Database db(path);
    SQLite::Statement q(db, "SELECT sql FROM sqlite_master WHERE name = 'items'");
    // Returns an empty string when there is no items table, which is how tests see a table that is
    // gone.
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  }
  // Rows are flattened as id:value:note; sorted by id; a NULL reads as empty, e.g. "b::;" for a
  // NULL value.
  static std::string rows(const std::string& path) {
    SQLite::Database db(path);
    SQLite::Statement q(db, "SELECT id, value, note FROM items ORDER BY id");
    std::string text;
    while (q.executeStep()) {
      text += q.getColumn(0).getString() + ":" + q.getColumn(1).getString() + ":" + q.getColumn(2).getString() + ";";
    }
    return text;
  }
  static bool has_index(const std::string& path) {
    SQLite::Database db(path);
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE name = 'idx_items_value'");
    return q.executeStep();
  }

  fs::path dir_;
};

TEST_F(SchemaSync, DifferingTablesAreRebuiltWithTheirRows) {
  struct Case {
    const char* name;
    const char* old_table;  // empty: no table
    const char* expected_rows;
  };
  // Old rows hold only id and value, so after each rebuild note shows the '' default, e.g.
  // "a:1:;".
  const Case cases[] = {
      {"a missing table is created", "", ""},
      {"a missing column with a default",
       "CREATE TABLE items (id TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL DEFAULT (7))", "a:1:;b:2:;"},
      {"a changed default", "CREATE TABLE items (id TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL DEFAULT 3, "
                            "note TEXT NOT NULL DEFAULT '')",
       "a:1:;b:2:;"},
      {"a column that was nullable",
       "CREATE TABLE items (id TEXT PRIMARY KEY NOT NULL, value INTEGER DEFAULT 7, note TEXT NOT NULL DEFAULT '')",
       "a:1:;b:2:;"},
      {"a key that moved",
       "CREATE TABLE items (id TEXT NOT NULL, value INTEGER PRIMARY KEY NOT NULL DEFAULT 7, "
       "note TEXT NOT NULL DEFAULT '')",
       "a:1:;b:2:;"},
      {"a column the schema dropped",
       "CREATE TABLE items (id TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL DEFAULT 7, "
       "note TEXT NOT NULL DEFAULT '', gone INTEGER)",
       "a:1:;b:2:;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = path("case.db");
    fs::remove(db);
    // An empty old_table means the file starts with no table at all.
    if (*c.old_table != 0) {
      exec(db, c.old_table);
      exec(db, "INSERT INTO items (id, value) VALUES ('a', 1), ('b', 2)");
    }
    Connection connection(db, Access::read_write);
    EXPECT_TRUE(sync_schema(connection, kSchema));
    // The stored CREATE text must equal the schema's first DDL statement exactly.
    EXPECT_EQ(table_sql(db), schema_ddl(kSchema)[0]);
    EXPECT_EQ(rows(db), c.expected_rows);
    // The index is recreated in every case, including where the table had to be rebuilt.
    EXPECT_TRUE(has_index(db));
  }
}

TEST_F(SchemaSync, ATableInStepIsLeftAlone) {
  const std::string db = path("same.db");
  for (const std::string& ddl : schema_ddl(kSchema)) exec(db, ddl);
  exec(db, "INSERT INTO items (id) VALUES ('a')");
  // The modification time shows that nothing is written when table and index already match.
  const auto before = fs::last_write_time(db);
  Connection connection(db, Access::read_write);
  EXPECT_TRUE(sync_schema(connection, kSchema));
  // The 7 comes from the column default on the hand insert.
  EXPECT_EQ(rows(db), "a:7:;");
  EXPECT_EQ(fs::last_write_time(db), before);
}

TEST_F(SchemaSync, ANewNotNullColumnWithoutDefaultIsRefusedAndRetriedAtTheNextOpen) {
  const std::string db = path("unfillable.db");
  for (const std::string& ddl : schema_ddl(kSchema)) exec(db, ddl);
  exec(db, "INSERT INTO items (id) VALUES ('a')");
  const std::string before = table_sql(db);
  // Row a has nothing to fill owner with, so the sync is refused, returns false, and leaves table
  // and rows as they were.
  EXPECT_FALSE(sync_schema_once(db, kUnfillableSchema));
  EXPECT_EQ(table_sql(db), before);
  EXPECT_EQ(rows(db), "a:7:;");

  // The failure did not use up the path's once-flag.
  exec(db, "DELETE FROM items");
  // With the table empty the new column needs no values, so this sync succeeds.
  EXPECT_TRUE(sync_schema_once(db, kUnfillableSchema));
  EXPECT_NE(table_sql(db).find("\"owner\""), std::string::npos);
  // Once synced, the path is not looked at again in this process.
  exec(db, "DROP TABLE items");
  // A second sync would recreate the table, so an empty table_sql shows the call did no work.
  EXPECT_TRUE(sync_schema_once(db, kUnfillableSchema));
  EXPECT_EQ(table_sql(db), "");
}

TEST_F(SchemaSync, AFailureMidRebuildRollsEverythingBack) {
  // The rebuild copies the rows, and a NULL that the new NOT NULL column
  // refuses fails it after the new table was made.
  const std::string db = path("rollback.db");
  exec(db, "CREATE TABLE items (id TEXT PRIMARY KEY NOT NULL, value INTEGER, note TEXT NOT NULL DEFAULT '')");
  exec(db, "INSERT INTO items (id, value) VALUES ('a', 1), ('b', NULL)");
  const std::string before = table_sql(db);
  Connection connection(db, Access::read_write);
  // sync_schema reports the failure by throwing, while sync_schema_once returned false above.
  EXPECT_THROW(sync_schema(connection, kSchema), std::exception);
  EXPECT_EQ(table_sql(db), before);
  EXPECT_EQ(rows(db), "a:1:;b::;");
  // The index is rolled back with the table.
  EXPECT_FALSE(has_index(db));
  SQLite::Database check(db);
  // No temporary table with the velmarin_rebuild_ prefix is left behind.
  SQLite::Statement left(check, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'velmarin_rebuild_%'");
  ASSERT_TRUE(left.executeStep());
  EXPECT_EQ(left.getColumn(0).getInt(), 0);
}

TEST_F(SchemaSync, BoundValuesNeverBecomeSql) {
  const std::string db = path("bound.db");
  for (const std::string& ddl : schema_ddl(kSchema)) exec(db, ddl);
  exec(db, "INSERT INTO items (id) VALUES ('a')");
  Connection connection(db, Access::read_write);
  Query q = connection.query("SELECT count(*) FROM items WHERE id = ?1");
  // The text is matched as a literal id, so no row matches and the count is 0.
  q.bind(1, "x' OR '1'='1");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.get_int64(0), 0);
}

TEST_F(SchemaSync, AReadOnlyOpenOfAMissingFileCreatesNothing) {
  const std::string db = path("missing.db");
  EXPECT_THROW(Connection(db, Access::read_only), std::exception);
  // The failed read-only open leaves no file behind.
  EXPECT_FALSE(fs::exists(db));
}

// Each of SQLite's result codes, also inside an extended code, reads as the
// failure a user can act on, naming the file it is about; an open that failed
// is told by what the path and its journal are.
TEST_F(SchemaSync, EngineFailuresAreClassifiedByTheirResultCode) {
  const std::string here = path("here.db");
  exec(here, "CREATE TABLE t (x)");
  // A journal whose header was written, as an interrupted write leaves it.
  exec(path("hot.db"), "CREATE TABLE t (x)");
  std::ofstream(path("hot.db-journal"), std::ios::binary)
      << std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) << std::string(600, '\0');
  // cold.db's journal has the same 608 bytes (8 + 600) but all zero, so only the header written
  // into hot.db's journal separates the unfinished_write case from cannot_open.
  exec(path("cold.db"), "CREATE TABLE t (x)");
  std::ofstream(path("cold.db-journal"), std::ios::binary) << std::string(608, '\0');
  // Extended codes such as SQLITE_BUSY_RECOVERY and SQLITE_IOERR_READ classify as their primary
  // code; the read-only rollback and recovery codes name the -journal and -wal file.
  // SQLITE_CANTOPEN is split by what lies at the path: nothing, a plain database, or one with a
  // written journal.
  const struct {
    int code;
    const char* file;  // the database that failed, in the test's folder
    Failure failure;
    const char* about = "";  // appended to the file's path: what the failure is about
  } cases[] = {
      {SQLITE_BUSY, "here.db", Failure::locked},
      {SQLITE_LOCKED, "here.db", Failure::locked},
      {SQLITE_BUSY_RECOVERY, "here.db", Failure::locked},
      {SQLITE_NOTADB, "here.db", Failure::not_a_database},
      {SQLITE_CORRUPT, "here.db", Failure::damaged},
      {SQLITE_ERROR, "here.db", Failure::wrong_tables},  // no such table or column
      {SQLITE_PERM, "here.db", Failure::no_permission},
      {SQLITE_READONLY, "here.db", Failure::no_permission},
      {SQLITE_READONLY_ROLLBACK, "here.db", Failure::unfinished_write, "-journal"},
      {SQLITE_READONLY_RECOVERY, "here.db", Failure::unfinished_write, "-wal"},
      {SQLITE_AUTH, "here.db", Failure::no_permission},
      {SQLITE_IOERR_READ, "here.db", Failure::io_error},
      {SQLITE_FULL, "here.db", Failure::disk_full},
      {SQLITE_NOMEM, "here.db", Failure::no_memory},
      {SQLITE_CANTOPEN, "gone.db", Failure::missing},  // nothing there
      {SQLITE_CANTOPEN, "here.db", Failure::cannot_open},
      {SQLITE_CANTOPEN, "hot.db", Failure::unfinished_write, "-journal"},  // a writer's open of its journal
      {SQLITE_CANTOPEN, "cold.db", Failure::cannot_open},
      {SQLITE_CONSTRAINT, "here.db", Failure::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.file);
    // The exception carries only a code and fixed text, so the result comes from the code and the
    // state of the path.
    const Cause cause = classify_failure(SQLite::Exception("engine text", c.code), path(c.file));
    EXPECT_EQ(cause.failure, c.failure);
    EXPECT_EQ(cause.subject, path(c.file) + c.about);
  }
  // An exception that is not SQLite's is unknown.
  EXPECT_EQ(classify_failure(std::runtime_error("not the engine's"), here).failure, Failure::unknown);
  // plain is a file, so any path below it has a file where a folder should be.
  std::ofstream(path("plain")) << "a file";
  // Each case really opens a Connection and classifies what it throws; the subject is the part of
  // the path that is wrong, e.g. the missing folder none rather than the database file.
  const struct {
    const char* name;
    const char* file;  // in the test's folder
    std::function<void()> make;
    Access access;
    Failure failure;
    const char* about;  // in the test's folder
  } opens[] = {
      {"no file, read-only", "opened.db", [] {}, Access::read_only, Failure::missing, "opened.db"},
      {"no folder", "none/opened.db", [] {}, Access::read_write, Failure::missing, "none"},
      {"a file at the folder's name", "plain/opened.db", [] {}, Access::read_only, Failure::not_a_folder, "plain"},
      {"a folder below a file", "plain/sub/opened.db", [] {}, Access::read_only, Failure::not_a_folder,
       "plain/sub"},
      {"a folder at the name", "opened.db", [this] { fs::create_directory(path("opened.db")); }, Access::read_only,
       Failure::not_a_file, "opened.db"},
      {"a link at the journal", "opened.db",
       [this] {
         exec(path("opened.db"), "CREATE TABLE t (x)");
         // A symlink stands in the journal's place; the open is classified as journal_blocked and
         // names the journal.
         fs::create_symlink("/dev/zero", path("opened.db-journal"));
       },
       Access::read_only, Failure::journal_blocked, "opened.db-journal"},
  };
  for (const auto& open : opens) {
    SCOPED_TRACE(open.name);
    // Cases share opened.db and its journal, so both are cleared before each one.
    fs::remove_all(path("opened.db"));
    fs::remove_all(path("opened.db-journal"));
    open.make();
    const std::string at = path(open.file);
    try {
      Connection connection(at, open.access);
      // Every case must fail to open; reaching here is itself a test failure.
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      const Cause cause = classify_failure(e, at);
      EXPECT_EQ(cause.failure, open.failure) << e.what();
      EXPECT_EQ(cause.subject, path(open.about));
    }
  }
}

// A row whose value is not of its column's declared type, kept as it came
// because SQLite could not convert it, is told apart from a sound one;
// columns the table does not declare are not judged.
TEST_F(SchemaSync, RowsAreCheckedAgainstTheirDeclaredTypes) {
  // note is nullable (the trailing true), the one column where NULL counts as sound; value and
  // data with NULL do not.
  static constexpr Column kNullableNote[] = {
      {"id", ColumnType::text, Key::primary},
      {"value", ColumnType::integer},
      {"note", ColumnType::text, Key::none, {}, true},
      {"data", ColumnType::blob},
  };
  static constexpr Table kItems{"items", kNullableNote};
  const std::string db = path("typed.db");
  // No NOT NULL here: a file written by another program may hold anything.
  exec(db, "CREATE TABLE items (id TEXT, value INTEGER, note TEXT, data BLOB, extra)");
  // Under column affinity SQLite converts what it can ('12' to 12, 34 to '34'), so only values it
  // keeps in another type fail the check.
  const struct {
    const char* values;
    bool sound;
  } rows[] = {
      {"('sound', 1, 'n', x'00')", true},
      {"('converted', '12', 34, x'00')", true},  // SQLite made them 12 and '34'
      {"('null note', 1, NULL, x'00')", true},
      {"('anything extra', 1, 'n', x'00')", true},
      {"('text value', 'abc', 'n', x'00')", false},
      {"('real value', 1.5, 'n', x'00')", false},
      {"('blob note', 1, x'00ff', x'00')", false},
      {"('text data', 1, 'n', 'plain text')", false},
      {"('number data', 1, 'n', 12345)", false},
      {"('null data', 1, 'n', NULL)", false},
      {"('null value', NULL, 'n', x'00')", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.values);
    exec(db, "DELETE FROM items");
    exec(db, std::string("INSERT INTO items (id, value, note, data) VALUES ") + row.values);
    // extra holds a blob, but kItems does not declare it, so it is not judged.
    exec(db, "UPDATE items SET extra = x'ff'");
    Connection connection(db, Access::read_only);
    // data comes first and again among *, so the check cannot rely on the table's column order.
    Query all = connection.query("SELECT data, * FROM items");
    ASSERT_TRUE(all.step());
    EXPECT_EQ(all.holds_declared_types(kItems), row.sound);
  }
}

}  // namespace
}  // namespace velmarin::platform::sql
