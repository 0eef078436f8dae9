#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace scalelink {

// The machine as the exchange steps see it: the files of the exchange folder and pauses.
// Paths are full paths (the folder prefix and the file name). File names are matched without
// regard to ASCII letter case: an existing file whose name differs only in case is the file
// meant, and a new file is created under the name given. One object may be used by one
// thread at a time; it holds no state of the exchange.
class ExchangeEnv {
 public:
  // An exchange file open for reading, shared with others for reading only; closed when
  // destroyed.
  class ReadFile {
   public:
    virtual ~ReadFile() = default;
    // Reads up to size bytes at the current position into buffer. Returns the number of bytes
    // read (0 at the end of the file), or -1 when the file cannot be read.
    virtual long Read(char* buffer, std::size_t size) = 0;
  };

  virtual ~ExchangeEnv() = default;

  // Opens an existing file for reading, shared with others for reading only. Null when the
  // file is missing, is a folder, or another program holds it open for writing (or without
  // sharing it for reading).
  virtual std::unique_ptr<ReadFile> OpenShared(const std::string& path) = 0;

  // Creates the file, or truncates it when it exists, opened for writing and shared with
  // others for reading only; writes bytes and closes it. False when the file cannot be
  // created (missing folder, a folder of that name, held by another program), written or
  // closed; the file may then hold part of bytes.
  virtual bool WriteWhole(const std::string& path, std::string_view bytes) = 0;

  // True when a file (not a folder) of that name exists.
  virtual bool FileExists(const std::string& path) = 0;

  // Blocks the calling thread for ms milliseconds (at least).
  virtual void Pause(int ms) = 0;
};

// The real machine: files through the operating system, pauses that really wait.
std::unique_ptr<ExchangeEnv> MakeSystemExchangeEnv();

}  // namespace scalelink
