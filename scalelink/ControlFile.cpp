/*
 * Writes the communication program's control file and single commands into the exchange folder.
 * DibCtrl writes the option lines from ControlText, then polls the same file under its read-back
 * name until the marker appears in the first line. Ctrl writes one command and looks once for the
 * busy file. Both check every path length before touching any file, and both answer 0 or -1.
 */
#include "scalelink/ControlFile.h"

#include "scalelink/DecimalMask.h"
#include "scalelink/ExchangeSteps.h"

namespace scalelink {
namespace {

// The read-back names the control file in other letter case; it is the same file.
constexpr std::string_view kControlReadBack = "dibctrl.TXT";

// Line 1 is "-t TX.TXT": its "t" at position 2 shows that the file reads back as written.
constexpr MarkerPoll kControlPoll{2, 't', 200, 213};
constexpr int kBusyPauseMs = 213;
constexpr int kCommandPauseMs = 500;

}  // namespace

std::string ControlText(std::int32_t scaleNo, std::string_view ipAddr, std::int32_t comPort) {
  // Port 0 gives "COM1" together with the "-m 2" line; any other port is written with its plain
  // digits, so 12 gives "COM12" and "-m 0".
  const std::string port = comPort == 0 ? "1" : DecimalMask(comPort, "0");
  const std::string lines[] = {
      "-t TX.TXT",
      "-r RX.TXT",
      "-v 9600",
      "-p COM" + port,
      "-P ",
      "-b 8",
      "-a 0",
      "-T 04,50",
      "-I 1",
      "-w 0",
      "-f 0",
      "-C 0",
      "-D 25000",
      "-R 25001",
      "-e 0",
      comPort == 0 ? "-m 2" : "-m 0",
      "-L 1",
      "-S 1",
      "-i c:\\user\\bosqua\\dibalcom\\InfoService\\",
      "-A 1",
      "-j 3001,3000",
      "-k 3001,3000",
      "-B COM" + port,
      "-d " + DecimalMask(scaleNo, "00") + "#" + std::string(ipAddr) + ":3000",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int DibCtrl(ExchangeEnv& env, std::string_view dir, std::int32_t scaleNo, std::string_view ipAddr,
            std::int32_t comPort) {
  if (!PathsFit(dir, {kControlFile, kControlReadBack})) return -1;
  const std::string folder(dir);
  // ControlText already ends in CR LF and WriteExchangeFile adds one more, so the file ends with
  // an empty line.
  if (!WriteExchangeFile(env, folder + std::string(kControlFile),
                         ControlText(scaleNo, ipAddr, comPort))) {
    return -1;
  }
  const PollResult seen = PollMarker(env, folder + std::string(kControlReadBack), kControlPoll);
  return seen == PollResult::kSeen ? 0 : -1;
}

int Ctrl(ExchangeEnv& env, std::string_view dir, std::string_view command) {
  if (!PathsFit(dir, {kCommandFile, kCommandBusyFile})) return -1;
  const std::string folder(dir);
  if (!WriteExchangeFile(env, folder + std::string(kCommandFile), command)) return -1;
  int result = 0;
  // The test comes after the write, so a -1 here comes with the command already written.
  if (env.FileExists(folder + std::string(kCommandBusyFile))) {
    env.Pause(kBusyPauseMs);
    result = -1;
  }
  env.Pause(kCommandPauseMs);
  return result;
}

}  // namespace scalelink
