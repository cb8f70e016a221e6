// Statement texts of a table list read as SQLite's grammar writes them: words, quoted names ("..",
// `..`, [..]), texts ('..'), parentheses and commas; comments and spaces between them.
#include "schema.h"

#include <cctype>
#include <unordered_set>

#include "internal.h"

namespace localdb::detail::schema {

namespace {

struct Token {
  enum Kind : char { Word, Name, Text, Open, Close, Comma, Other } kind;
  std::string text;   // a quoted name or text without its quotes
  std::size_t begin;  // where it stands in the statement
  std::size_t end;
};

bool WordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// The statement's tokens; nothing when a quote or comment is not closed.
std::optional<std::vector<Token>> Tokens(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 2;
    } else if (c == '"' || c == '`' || c == '\'' || c == '[') {
      const char closer = c == '[' ? ']' : c;
      std::string text;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return std::nullopt;
        if (s[j] == closer) {
          // A quote doubled inside stands for itself (not in brackets).
          if (closer != ']' && j + 1 < s.size() && s[j + 1] == closer) {
            text += closer;
            ++j;
            continue;
          }
          break;
        }
        text += s[j];
      }
      out.push_back({c == '\'' ? Token::Text : Token::Name, std::move(text), i, j + 1});
      i = j + 1;
    } else if (WordByte(c)) {
      std::size_t j = i;
      while (j < s.size() && WordByte(s[j])) ++j;
      out.push_back({Token::Word, std::string(s.substr(i, j - i)), i, j});
      i = j;
    } else {
      const Token::Kind k = c == '(' ? Token::Open : c == ')' ? Token::Close : c == ',' ? Token::Comma : Token::Other;
      if (c == ';') break;  // one statement: what follows is not read
      out.push_back({k, std::string(1, c), i, i + 1});
      ++i;
    }
  }
  return out;
}

bool Is(const Token& t, std::string_view word) { return t.kind == Token::Word && EqualNoCase(t.text, word); }
bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Name || t.kind == Token::Text; }

// Past "CREATE [TEMP|TEMPORARY] <what> [IF NOT EXISTS] [schema.]name": where the name ends, or nothing.
std::optional<std::size_t> PastHead(const std::vector<Token>& t, std::initializer_list<std::string_view> what) {
  std::size_t i = 0;
  if (t.size() < 3 || !Is(t[i++], "CREATE")) return std::nullopt;
  if (Is(t[i], "TEMP") || Is(t[i], "TEMPORARY")) ++i;
  for (auto w : what)
    if (i >= t.size() || !Is(t[i++], w)) return std::nullopt;
  if (i + 2 < t.size() && Is(t[i], "IF") && Is(t[i + 1], "NOT") && Is(t[i + 2], "EXISTS")) i += 3;
  if (i >= t.size() || !IsName(t[i])) return std::nullopt;
  ++i;
  if (i + 1 < t.size() && t[i].kind == Token::Other && t[i].text == "." && IsName(t[i + 1])) i += 2;
  return i;
}

// The words that end a column's type and begin its constraints.
bool ConstraintWord(const Token& t) {
  for (auto w : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE", "REFERENCES",
                 "GENERATED", "AS"})
    if (Is(t, w)) return true;
  return false;
}

}  // namespace

std::optional<std::vector<Column>> TableColumns(std::string_view sql) {
  const auto tokens = Tokens(sql);
  if (!tokens) return std::nullopt;
  const auto& t = *tokens;
  auto at = PastHead(t, {"TABLE"});
  if (!at || *at >= t.size() || t[*at].kind != Token::Open) return std::nullopt;
  // The parts between the outer parentheses, split at the commas between them.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t i = *at + 1, start = i;
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i].kind == Token::Open) ++depth;
    else if (t[i].kind == Token::Close && depth-- == 0) break;
    else if (t[i].kind == Token::Comma && depth == 0) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (i >= t.size()) return std::nullopt;
  parts.emplace_back(start, i);
  // What follows the parentheses: "WITHOUT ROWID" keeps rows on pages of another kind.
  for (std::size_t k = i + 1; k < t.size(); ++k)
    if (Is(t[k], "WITHOUT")) return std::nullopt;
  std::vector<Column> columns;
  std::unordered_set<std::string> keyNames;
  for (auto [from, to] : parts) {
    if (from >= to) return std::nullopt;
    const Token& first = t[from];
    if (first.kind == Token::Word && (Is(first, "CONSTRAINT") || Is(first, "PRIMARY") || Is(first, "UNIQUE") ||
                                      Is(first, "CHECK") || Is(first, "FOREIGN"))) {
      // A constraint of the table: "PRIMARY KEY (a, b)" names its key's columns.
      // Each token is looked at once: the scan goes on after the list it has read.
      for (std::size_t k = from; k + 2 < to; ++k) {
        if (!Is(t[k], "PRIMARY") || !Is(t[k + 1], "KEY") || t[k + 2].kind != Token::Open) continue;
        std::size_t n = k + 3;
        for (; n < to && t[n].kind != Token::Close; ++n)
          if (IsName(t[n]) && (n == k + 3 || t[n - 1].kind == Token::Comma)) keyNames.insert(FoldCase(t[n].text));
        k = n;
      }
      continue;
    }
    if (!IsName(first)) return std::nullopt;
    Column c;
    c.name = first.text;
    std::size_t k = from + 1, typeEnd = 0, typeBegin = 0;
    int inner = 0;
    for (; k < to; ++k) {
      if (inner == 0 && ConstraintWord(t[k])) break;
      if (t[k].kind == Token::Open) ++inner;
      if (t[k].kind == Token::Close) --inner;
      if (!typeEnd) typeBegin = t[k].begin;
      typeEnd = t[k].end;
    }
    if (typeEnd) c.type = std::string(sql.substr(typeBegin, typeEnd - typeBegin));
    // "[GENERATED ALWAYS] AS (expression) [VIRTUAL | STORED]": a column the record lacks unless STORED.
    bool generated = false, stored = false;
    for (int depth = 0; k < to; ++k) {
      if (t[k].kind == Token::Open) ++depth;
      else if (t[k].kind == Token::Close) --depth;
      if (depth != 0) continue;
      if (k + 1 < to && Is(t[k], "PRIMARY") && Is(t[k + 1], "KEY")) c.key = true;
      if (k + 1 < to && Is(t[k], "AS") && t[k + 1].kind == Token::Open) generated = true;
      if (generated && Is(t[k], "STORED")) stored = true;
    }
    c.stored = !generated || stored;
    columns.push_back(std::move(c));
  }
  // By a set of the key's names, so that a statement of many columns and a long key list is read in
  // proportion to its length.
  for (auto& c : columns)
    if (keyNames.count(FoldCase(c.name))) c.key = true;
  if (columns.empty()) return std::nullopt;
  return columns;
}

std::optional<std::string> IndexFirstColumn(std::string_view sql) {
  const auto tokens = Tokens(sql);
  if (!tokens) return std::nullopt;
  const auto& t = *tokens;
  auto at = PastHead(t, {"INDEX"});
  if (!at) at = PastHead(t, {"UNIQUE", "INDEX"});
  if (!at) return std::nullopt;
  std::size_t i = *at;
  if (i + 3 >= t.size() || !Is(t[i], "ON") || !IsName(t[i + 1]) || t[i + 2].kind != Token::Open) return std::nullopt;
  // A bare name, followed by the end of the part (a comma, the closing parenthesis, an order or a
  // collation); anything else is an expression.
  const Token& column = t[i + 3];
  if (!IsName(column) || i + 4 >= t.size()) return std::nullopt;
  const Token& next = t[i + 4];
  if (next.kind == Token::Comma || next.kind == Token::Close || Is(next, "ASC") || Is(next, "DESC") ||
      Is(next, "COLLATE"))
    return column.text;
  return std::nullopt;
}

}  // namespace localdb::detail::schema
