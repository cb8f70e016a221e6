// The definitions a file's table list holds, read from their statement texts by the repair without
// handing the texts to SQLite: a table's columns (name, declared type, whether it is the key), and an
// index's table and first column. Only the statements that define a table or an index are read; any
// other text, or one that does not parse, defines nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace localdb::detail::schema {

struct Column {
  std::string name;
  std::string type;  // as declared, e.g. "JET_TEXT JET_ZL VARCHAR(64)"
  bool key = false;  // part of the table's primary key
  // False for a generated column computed as it is read (VIRTUAL, the default of "AS (...)"): the stored
  // record has no place for it. A STORED one is in the record like any other column.
  bool stored = true;
};

// The columns of "CREATE TABLE name (...)"; nothing for a virtual table, a table without row numbers,
// one made from a query, or a text that is no such statement.
std::optional<std::vector<Column>> TableColumns(std::string_view sql);

// The first column "CREATE [UNIQUE] INDEX name ON table (column, ...)" names; nothing when it is an
// expression or the text is no such statement.
std::optional<std::string> IndexFirstColumn(std::string_view sql);

}  // namespace localdb::detail::schema
