/*
 * Scans SQL text with a hand-written cursor: each helper takes the text and a position passed by
 * reference, reads one token, and leaves the position just after it. StringLiterals walks the
 * whole text collecting quoted values. ParseProcedureCall reads the keyword, the procedure name,
 * then a comma-separated run of literal or number arguments, and lets only one semicolon and
 * blanks follow. Text that looks like a call but breaks this form raises SqlSyntaxError.
 */
#include "tools/headoffice/SqlText.h"

#include <cctype>

#include "cardbridge/common/Utf.h"

namespace headoffice {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '.', '@' and '#' count as name characters, so a name like dbo.WriteVipAcc or #tmp is read as one
// token.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' ||
         c == '#';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a string literal starting at the opening quote at `pos`; leaves `pos`
// after the closing quote. False when the text ends inside the literal.
bool ReadLiteral(std::string_view sql, size_t& pos, std::string& value) {
  value.clear();
  for (++pos; pos < sql.size(); ++pos) {
    if (sql[pos] != '\'') {
      value += sql[pos];
    } else if (pos + 1 < sql.size() && sql[pos + 1] == '\'') {
      value += '\'';
      ++pos;
    } else {
      ++pos;
      return true;
    }
  }
  return false;
}

// The number as written at `pos` (sign, digits, fraction, exponent), or empty.
std::string ReadNumber(std::string_view sql, size_t& pos) {
  const size_t start = pos;
  auto digits = [&] {
    const size_t from = pos;
    while (pos < sql.size() && IsDigit(sql[pos])) ++pos;
    return pos - from;
  };
  if (pos < sql.size() && (sql[pos] == '-' || sql[pos] == '+')) ++pos;
  // count adds the digits before and after the point, so ".5" and "5." are numbers, while a lone
  // "-" or "." gives empty and restores pos.
  size_t count = digits();
  if (pos < sql.size() && sql[pos] == '.') {
    ++pos;
    count += digits();
  }
  if (count == 0) {
    pos = start;
    return {};
  }
  if (pos < sql.size() && (sql[pos] == 'e' || sql[pos] == 'E')) {
    const size_t mark = pos++;
    if (pos < sql.size() && (sql[pos] == '-' || sql[pos] == '+')) ++pos;
    // For "1e" or "1e+" only "1" is kept, and the 'e' is left for the caller, which then reports a
    // syntax error near it.
    if (digits() == 0) pos = mark;  // not an exponent after all
  }
  return std::string(sql.substr(start, pos - start));
}

void SkipBlanks(std::string_view sql, size_t& pos) {
  while (pos < sql.size() && IsBlank(sql[pos])) ++pos;
}

std::string ReadName(std::string_view sql, size_t& pos) {
  const size_t start = pos;
  while (pos < sql.size() && IsNameChar(sql[pos])) ++pos;
  return std::string(sql.substr(start, pos - start));
}

}  // namespace

std::vector<std::string> StringLiterals(std::string_view sql) {
  std::vector<std::string> literals;
  std::string value;
  for (size_t pos = 0; pos < sql.size();) {
    if (sql[pos] != '\'') {
      ++pos;
      continue;
    }
    // The result is ignored: an unterminated literal keeps what was read, and pos reaches
    // sql.size(), which ends the loop.
    ReadLiteral(sql, pos, value);
    literals.push_back(value);
  }
  return literals;
}

std::optional<ProcedureCall> ParseProcedureCall(std::string_view sql) {
  size_t pos = 0;
  SkipBlanks(sql, pos);
  const std::string keyword = ReadName(sql, pos);
  if (!cb::SameTextAscii(keyword, "EXEC") && !cb::SameTextAscii(keyword, "EXECUTE"))
    return std::nullopt;
  if (pos < sql.size() && !IsBlank(sql[pos])) return std::nullopt;  // e.g. "exec(...)"

  ProcedureCall call;
  SkipBlanks(sql, pos);
  call.name = ReadName(sql, pos);
  if (call.name.empty()) throw SqlSyntaxError("Incorrect syntax near 'EXEC': no procedure name.");
  SkipBlanks(sql, pos);
  // "EXEC p" and "EXEC p;" give a call with no arguments.
  bool expect_argument = pos < sql.size() && sql[pos] != ';';
  while (expect_argument) {
    ProcedureArgument argument;
    if (pos < sql.size() && sql[pos] == '\'') {
      argument.is_text = true;
      if (!ReadLiteral(sql, pos, argument.value)) {
        throw SqlSyntaxError("Unclosed quotation mark after the character string '" +
                             argument.value + "'.");
      }
    } else {
      argument.value = ReadNumber(sql, pos);
      if (argument.value.empty()) {
        throw SqlSyntaxError("Incorrect syntax near '" + std::string(sql.substr(pos, 20)) + "'.");
      }
    }
    call.arguments.push_back(std::move(argument));
    SkipBlanks(sql, pos);
    // Only a comma continues the list; anything else ends it and must be ';' or the end of the
    // text, or the check below throws.
    expect_argument = pos < sql.size() && sql[pos] == ',';
    if (expect_argument) {
      ++pos;
      SkipBlanks(sql, pos);
    }
  }
  if (pos < sql.size() && sql[pos] == ';') ++pos;
  SkipBlanks(sql, pos);
  if (pos != sql.size()) {
    throw SqlSyntaxError("Incorrect syntax near '" + std::string(sql.substr(pos, 20)) + "'.");
  }
  return call;
}

}  // namespace headoffice
