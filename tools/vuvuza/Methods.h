// The IVuvUza methods as a terminal-side client offers them on its command
// line: their text arguments, and what a result code means to the reader.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vuvuza {

// The arguments of a method before ADtId, vMsg and vRest; in types 's' marks
// a text, 'd' the one float and 'i' the one integer parameter.
struct MethodShape {
  std::vector<const char*> params;
  const char* types;
  const char* provider;  // the read methods' provider prefix; nullptr otherwise
};

// The eight methods by name.
const std::map<std::string, MethodShape>& Shapes();

// What a method's result code (as printed: "11", "-13", "true") means, with
// the returned message where it tells more.
std::string Meaning(const std::string& method, const std::string& rest, const std::string& msg);

// Prints the usage line and the methods with their arguments to standard
// error; answers 2, the exit code of a wrong command line.
int Usage(const char* options);

}  // namespace vuvuza
