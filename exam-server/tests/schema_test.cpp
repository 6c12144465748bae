// The two storages' tables, as a new SQLite file and a new PostgreSQL database (after every
// upgrade step) have them: the same tables, the same columns of the same kind, nullability and
// primary keys. A column added to one storage and not the other fails here.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "store/store.h"

using namespace examtest;

namespace {

// Where the storages differ on purpose: table -> why.
const std::map<std::string, std::string> kOnlyInPostgres = {
    // An attachment is written and read in pieces; SQLite does so within the answer's own blob.
    {"answer_pieces", "attachments in pieces"},
};

// What a column's declared type holds, in words both storages share.
std::string KindOf(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "text") return "text";
  if (type == "blob" || type == "bytea") return "bytes";
  if (type == "integer" || type == "bigint") return "integer";
  return "unknown type " + type;
}

// One line per column: "table.column kind [not null] [key]".
std::string ColumnLine(const std::string& table, const std::string& column, const std::string& type,
                       bool notNull, bool key) {
  return table + "." + column + " " + KindOf(type) + (notNull || key ? " not null" : "") +
         (key ? " key" : "");
}

std::set<std::string> SqliteColumns(const std::string& file) {
  std::set<std::string> out;
  OtherConnection db(file);
  for (const auto& r : db.rows("SELECT m.name, p.name, p.type, p.\"notnull\", p.pk"
                               " FROM sqlite_master m, pragma_table_info(m.name) p"
                               " WHERE m.type = 'table'"))
    out.insert(ColumnLine(r[0], r[1], r[2], r[3] != "0", r[4] != "0"));
  return out;
}

std::set<std::string> PostgresColumns(const std::string& uri) {
  std::set<std::string> out;
  OtherConnection db(uri);
  const char* sql =
      "SELECT c.table_name, c.column_name, c.data_type, c.is_nullable = 'NO',"
      " EXISTS(SELECT 1 FROM information_schema.table_constraints t"
      "   JOIN information_schema.key_column_usage k"
      "     ON k.constraint_schema = t.constraint_schema AND k.constraint_name = t.constraint_name"
      "   WHERE t.constraint_type = 'PRIMARY KEY' AND t.table_schema = c.table_schema"
      "     AND t.table_name = c.table_name AND k.column_name = c.column_name)"
      " FROM information_schema.columns c WHERE c.table_schema = current_schema()";
  for (const auto& r : db.rows(sql)) {
    if (kOnlyInPostgres.count(r[0])) continue;
    out.insert(ColumnLine(r[0], r[1], r[2], r[3] == "t", r[4] == "t"));
  }
  return out;
}

std::string Missing(const std::set<std::string>& from, const std::set<std::string>& in) {
  std::string out;
  for (const std::string& line : from)
    if (!in.count(line)) out += "  " + line + "\n";
  return out;
}

TEST(StorageSchemas, SqliteAndPostgresqlHoldTheSameTablesAndColumns) {
  auto dir = MakeTempDir();
  const std::string file = (dir / "d.db").string();
  const std::string uri = PgCluster::get().createDatabase();
  examserver::OpenStore(file);
  examserver::OpenStore(uri);
  const auto sqlite = SqliteColumns(file), postgres = PostgresColumns(uri);
  ASSERT_TRUE(sqlite.count("candidates.password_hash text not null")) << "the catalogue is read";
  ASSERT_TRUE(postgres.count("candidates.password_hash text not null")) << "the catalogue is read";
  EXPECT_TRUE(sqlite == postgres) << "only in SQLite:\n"
                                  << Missing(sqlite, postgres) << "only in PostgreSQL:\n"
                                  << Missing(postgres, sqlite);
  // A difference kept on purpose still stands; once gone, its line above goes too.
  for (const auto& [table, why] : kOnlyInPostgres) {
    EXPECT_TRUE(OtherConnection(uri)
                    .rows("SELECT 1 FROM information_schema.tables WHERE "
                          "table_schema = current_schema() AND table_name = '" +
                          table + "'")
                    .size() == 1)
        << table << " (" << why << ")";
  }
}

}  // namespace
