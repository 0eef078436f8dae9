// Reading the SQL texts that terminals send to the head office: the string
// literals a statement holds, and the T-SQL stored-procedure call form
//   EXEC[UTE] name arg, arg, ...
// whose arguments are string literals ('it''s': a doubled quote stands for
// one) or numbers.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace headoffice {

// A statement that has the form of a procedure call but cannot be read as one.
class SqlSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values of the statement's single-quoted string literals, in order, with
// doubled quotes undone. An unterminated literal runs to the end of the text.
std::vector<std::string> StringLiterals(std::string_view sql);

struct ProcedureArgument {
  bool is_text = false;  // a string literal; otherwise a number
  std::string value;     // the literal's value, or the number as written
};

struct ProcedureCall {
  std::string name;
  std::vector<ProcedureArgument> arguments;
};

// The call when the statement begins (after blanks) with the word EXEC or
// EXECUTE, in any letter case; nullopt for any other statement. Blanks may
// surround every token, and one ";" may end the statement. Throws
// SqlSyntaxError when the rest is not a name followed by comma-separated
// arguments.
std::optional<ProcedureCall> ParseProcedureCall(std::string_view sql);

}  // namespace headoffice
