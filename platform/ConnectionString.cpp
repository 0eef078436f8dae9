// Connection strings are "key=value" pairs separated by ";". OLE DB quotes a
// value with " or ' (a doubled quote inside stands for one); ODBC encloses it
// in braces (a doubled "}" inside stands for one).
#include "platform/ConnectionString.h"

#include <optional>
#include <utility>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/Utf.h"

namespace cb::platform {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Splits the text into key/value pairs in their order. Keys and unquoted values are trimmed and
// keys keep their case. A pair with an empty key is dropped, and duplicate keys are all kept.
Pairs ParsePairs(std::string_view s) {
  Pairs pairs;
  size_t pos = 0;
  while (pos < s.size()) {
    // Both searches start at pos; a ';' found before the '=' marks a part without '=', which is
    // skipped.
    const size_t eq = s.find('=', pos);
    const size_t semi = s.find(';', pos);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A part without "=" carries nothing.
      if (semi == std::string_view::npos) break;
      pos = semi + 1;
      continue;
    }
    std::string key(TrimView(s.substr(pos, eq - pos)));
    pos = eq + 1;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    std::string value;
    // '\0' stands for the end of the text here and matches no opening quote.
    const char open = pos < s.size() ? s[pos] : '\0';
    if (open == '"' || open == '\'' || open == '{') {
      const char close = open == '{' ? '}' : open;
      // Inside quotes, ';' and '=' are plain characters, and a doubled closing character gives
      // one, e.g. {a}}b} gives a}b; an unclosed quote runs to the end of the text.
      for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == close) {
          if (pos + 1 < s.size() && s[pos + 1] == close) {
            value.push_back(close);
            ++pos;
            continue;
          }
          ++pos;
          break;
        }
        value.push_back(s[pos]);
      }
      // Whatever follows the closing quote up to the next ';' is discarded, e.g. "x"y;Next=1 gives
      // the value x.
      const size_t next = s.find(';', pos);
      pos = next == std::string_view::npos ? s.size() : next + 1;
    } else {
      const size_t next = s.find(';', pos);
      const size_t end = next == std::string_view::npos ? s.size() : next;
      // Leading blanks were skipped above; trimming here also drops trailing white space before
      // the ';'.
      value.assign(TrimView(s.substr(pos, end - pos)));
      pos = next == std::string_view::npos ? s.size() : next + 1;
    }
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

// The first pair in string order whose key matches any of the names (ASCII case-insensitive) wins.
// So for "PWD=a;Password=b", asking for {"Password", "PWD"} gives a.
std::optional<std::string> Get(const Pairs& pairs, std::initializer_list<std::string_view> keys) {
  for (const auto& [k, v] : pairs)
    for (std::string_view name : keys)
      if (SameTextAscii(k, name)) return v;
  return std::nullopt;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool IsTrue(std::string_view value) {
  // Compared case-insensitively; any other value, "1" included, counts as false.
  return SameTextAscii(value, "SSPI") || SameTextAscii(value, "true") ||
         SameTextAscii(value, "yes");
}

// An ODBC value in braces when it holds a character that would end or change it.
std::string OdbcValue(std::string_view value) {
  // Braces are also needed for leading or trailing white space, which ParsePairs would trim from
  // an unquoted value.
  const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                     TrimView(value).size() == value.size();
  if (plain) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    // Each '}' is doubled inside the braces, e.g. "a}b" becomes "{a}}b}".
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

std::string JoinOdbc(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back(';');
    out += k + "=" + OdbcValue(v);
  }
  return out;
}

std::string SqlServerToOdbc(const Pairs& pairs, std::string_view driver) {
  Pairs odbc;
  odbc.emplace_back("Driver", std::string(driver));
  // E.g. "Data Source=tcp:.\SQLEXPRESS,1433" becomes Server=localhost\SQLEXPRESS and Port=1433.
  if (auto source = Get(pairs, {"Data Source", "Server", "Address", "Addr", "Network Address"})) {
    std::string host = *source;
    if (StartsWithNoCase(host, "tcp:")) host.erase(0, 4);
    std::string port;
    if (const size_t comma = host.find(','); comma != std::string::npos) {
      port = std::string(TrimView(std::string_view(host).substr(comma + 1)));
      host = std::string(TrimView(std::string_view(host).substr(0, comma)));
    }
    // "." and "(local)" name this machine, also before a named instance
    // (".\\SQLEXPRESS"), which FreeTDS takes as host\\instance.
    const size_t backslash = host.find('\\');
    // substr up to npos takes the whole host when no instance is named.
    const std::string machine = host.substr(0, backslash);
    if (machine == "." || SameTextAscii(machine, "(local)"))
      host =
          "localhost" + (backslash == std::string::npos ? std::string() : host.substr(backslash));
    odbc.emplace_back("Server", host);
    if (!port.empty()) odbc.emplace_back("Port", port);
  }
  if (auto db = Get(pairs, {"Initial Catalog", "Database"})) odbc.emplace_back("Database", *db);
  const auto integrated = Get(pairs, {"Integrated Security", "Trusted_Connection"});
  // With integrated security on, UID and PWD are not carried over even when the stored string has
  // them.
  if (integrated && IsTrue(*integrated)) {
    odbc.emplace_back("Trusted_Connection", "Yes");
  } else {
    if (auto uid = Get(pairs, {"User ID", "UID", "User"})) odbc.emplace_back("UID", *uid);
    if (auto pwd = Get(pairs, {"Password", "PWD"})) odbc.emplace_back("PWD", *pwd);
  }
  if (auto app = Get(pairs, {"Application Name"})) odbc.emplace_back("APP", *app);
  if (auto wsid = Get(pairs, {"Workstation ID"})) odbc.emplace_back("WSID", *wsid);
  // Only a true value adds Encryption=require; otherwise no Encryption key is written at all.
  if (auto enc = Get(pairs, {"Use Encryption for Data", "Encrypt"}); enc && IsTrue(*enc))
    odbc.emplace_back("Encryption", "require");
  // Texts inside the system are UTF-8.
  odbc.emplace_back("ClientCharset", "UTF-8");
  return JoinOdbc(odbc);
}

}  // namespace

std::string OdbcConnectionString(std::string_view stored, std::string_view sql_server_driver) {
  const Pairs pairs = ParsePairs(stored);
  const auto provider = Get(pairs, {"Provider"});
  // A string without a Provider key is returned exactly as stored.
  if (!provider) return std::string(stored);
  if (StartsWithNoCase(*provider, "MSDASQL")) {
    // ADO's ODBC provider: the rest is an ODBC string.
    Pairs rest;
    for (const auto& kv : pairs)
      if (!SameTextAscii(kv.first, "Provider")) rest.push_back(kv);
    // An Extended Properties value, when present, is answered alone, in place of all other pairs.
    if (auto ext = Get(pairs, {"Extended Properties"})) return *ext;
    // The pairs are rejoined with ODBC quoting, so a value quoted the OLE DB way comes out in
    // braces where it needs them.
    return JoinOdbc(rest);
  }
  if (StartsWithNoCase(*provider, "SQLOLEDB") || StartsWithNoCase(*provider, "SQLNCLI") ||
      StartsWithNoCase(*provider, "MSOLEDBSQL"))
    return SqlServerToOdbc(pairs, sql_server_driver);
  // Any other provider ends here with an exception naming it.
  throw Exception("Unsupported database provider '" + *provider + "'");
}

std::vector<std::string> ConnectionSecrets(std::string_view connection_string) {
  std::vector<std::string> secrets;
  // Collects each non-empty Password or PWD value in string order; duplicate values are kept.
  for (const auto& [k, v] : ParsePairs(connection_string))
    if ((SameTextAscii(k, "Password") || SameTextAscii(k, "PWD")) && !v.empty())
      secrets.push_back(v);
  return secrets;
}

}  // namespace cb::platform
