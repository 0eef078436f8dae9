// Port: the INI profile service with the Windows semantics. Files are INI
// files (a "[section]" line opens each section; entries are "key=value"
// lines). Section and key names match without regard to ASCII letter case.
// Texts are UTF-8 here; the files hold the system's 8-bit code page (GBK),
// or UTF-16LE after its byte-order mark (Notepad's "Unicode").
#pragma once

#include <string>

namespace cb::platform {

class Profile {
 public:
  virtual ~Profile() = default;

  // The text of the key in the section of the file: the text after the first
  // "=", blanks around it removed and one pair of enclosing quotes (" or ')
  // taken off. Gives default_value when the file, the section or the key is
  // missing; a key present with an empty text gives an empty text. The first
  // of several equal sections or keys counts. The file is not changed. Any
  // thread; never throws.
  virtual std::string ReadString(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& default_value) = 0;

  // Writes the key with the value into the section: replaces the key's line
  // when it exists, else adds the key at the end of the section, else adds the
  // section with the key at the end of the file, creating the file when it
  // does not exist (the folder must exist). An empty value writes the key with
  // an empty text. Other lines stay as they are; the file is replaced as a
  // whole, so a reader sees either the old or the new file. Returns false
  // when the system refuses the write, and leaves a file that exists but
  // cannot be read as it is. Any thread; never throws.
  virtual bool WriteString(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
};

}  // namespace cb::platform
