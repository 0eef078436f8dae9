/*
 * Builds the fixed-width T2 and T3 records and passes them to the communication program through
 * the exchange folder. SendRecord runs the shared sequence: write TX.TXT, poll until the file
 * reads back with 'T' at position 3, write "R" into CTRL.TXT, wait for CRTL.TXT to disappear, then
 * poll TX.TXT for "*" at position 3. Any failed step gives -1. Send and DesSend convert their text
 * with EncodeScaleText first, and Describe sends up to three T3 lines in turn.
 */
#include "scalelink/Records.h"

#include "scalelink/DecimalMask.h"
#include "scalelink/ScaleText.h"

namespace scalelink {
namespace {

constexpr std::string_view kReadCommand = "R";

constexpr std::size_t kTextFieldBytes = 19;
constexpr int kWaitTests = 300;
constexpr int kWaitPauseMs = 223;

// Position 3 holds the record's own tag letter as soon as it is written (while Num1 takes
// two characters); the communication program puts "*" there when done.
constexpr MarkerPoll kReadBackPoll{3, 'T', 300, 223};
constexpr MarkerPoll kSendDonePoll{3, '*', 300, 223};
constexpr int kSendPauseBeforeDoneMs = 10;
constexpr MarkerPoll kDesSendDonePoll{3, '*', 400, 213};

// A converted text followed by blanks up to 19 bytes; never cut.
std::string TextField(std::string_view scaleText) {
  // The count is signed so that a text over 19 bytes gives a negative count instead of a wrapped
  // size_t; a 4-byte text gets 15 blanks.
  const int blanks = static_cast<int>(kTextFieldBytes) - static_cast<int>(scaleText.size());
  return std::string(scaleText) + RepeatText(blanks, " ");
}

// Strips every byte from 0x00 to 0x20 at either end; a line made only of such bytes becomes empty.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

bool RecordPathsFit(std::string_view dir) {
  return PathsFit(dir, {kRecordFile, kCommandFile, kRecordBusyFile});
}

}  // namespace

std::string T2Record(std::string_view scaleName, const T2Numbers& num) {
  // num[k] is Num(k + 1); the record's order of numbers is not the argument order.
  std::string r;
  // With every number inside its mask and a name of at most 19 bytes, the record is 130 bytes.
  // Num1 = 5 makes it start "05T2", which puts the 'T' at position 3.
  r += DecimalMask(num[0], "00");
  r += "T2";
  r += DecimalMask(num[1], "00");
  r += "M";
  r += DecimalMask(num[2], "000000");
  r += DecimalMask(num[4], "000");
  r += TextField(scaleName);
  r += "00000";
  r += RepeatText(24, "0");
  r += DecimalMask(num[3], "000000");
  r += "000000";
  r += "000000";
  r += DecimalMask(num[10], "0");
  r += DecimalMask(num[5], "000000");
  r += DecimalMask(num[6], "000000");
  r += DecimalMask(num[7], "00000");
  r += DecimalMask(num[8], "00");
  r += "00";
  r += "0000";
  r += DecimalMask(num[9], "0000");
  r += DecimalMask(num[11], "00");
  r += "0";
  r += "0";
  r += "0";
  r += "00";
  r += "000000";
  r += "00000";
  return r;
}

std::string T3Record(std::int32_t num1, std::int32_t num2, std::int32_t num3, std::int32_t lineNo,
                     std::string_view scaleLine) {
  return DecimalMask(num1, "00") + "T3" + DecimalMask(num2, "00") + DecimalMask(num3, "000000") +
         DecimalMask(lineNo, "0") + TextField(scaleLine);
}

// Makes up to 301 tests with 300 pauses of 223 ms between them, about 67 s in all; the answer is
// true at once when the file is absent at the first test.
bool WaitWhileExists(ExchangeEnv& env, const std::string& path) {
  for (int tests = 0;; ++tests) {
    if (!env.FileExists(path)) return true;
    if (tests == kWaitTests) return false;
    env.Pause(kWaitPauseMs);
  }
}

int SendRecord(ExchangeEnv& env, std::string_view dir, std::string_view record,
               const MarkerPoll& donePoll, int pauseBeforeDoneMs) {
  if (!RecordPathsFit(dir)) return -1;
  const std::string folder(dir);
  const std::string recordPath = folder + std::string(kRecordFile);
  if (!WriteExchangeFile(env, recordPath, record)) return -1;
  // Confirms that TX.TXT reads back as the new record before the read command is given.
  if (PollMarker(env, recordPath, kReadBackPoll) != PollResult::kSeen) return -1;
  if (!WriteExchangeFile(env, folder + std::string(kCommandFile), kReadCommand)) return -1;
  if (!WaitWhileExists(env, folder + std::string(kRecordBusyFile))) return -1;
  // Send waits 10 ms here; DesSend passes 0 and polls at once.
  if (pauseBeforeDoneMs > 0) env.Pause(pauseBeforeDoneMs);
  return PollMarker(env, recordPath, donePoll) == PollResult::kSeen ? 0 : -1;
}

int Send(ExchangeEnv& env, std::string_view nameText, std::string_view dir, const T2Numbers& num) {
  const auto scaleName = EncodeScaleText(nameText);
  if (!scaleName || !RecordPathsFit(dir)) return -1;
  return SendRecord(env, dir, T2Record(*scaleName, num), kSendDonePoll, kSendPauseBeforeDoneMs);
}

int DesSend(ExchangeEnv& env, std::string_view dir, std::int32_t num1, std::int32_t num2,
            std::int32_t num3, std::string_view lineText, std::int32_t lineNo) {
  const auto scaleLine = EncodeScaleText(lineText);
  if (!scaleLine || !RecordPathsFit(dir)) return -1;
  return SendRecord(env, dir, T3Record(num1, num2, num3, lineNo, *scaleLine), kDesSendDonePoll, 0);
}

int Describe(ExchangeEnv& env, std::string_view dir, std::int32_t num1, std::int32_t num2,
             std::int32_t num3, std::string_view line1, std::string_view line2,
             std::string_view line3) {
  // Only lines 2 and 3 are trimmed; line 1 goes as the caller gave it.
  const std::string_view lines[] = {line1, TrimControls(line2), TrimControls(line3)};
  for (std::int32_t lineNo = 1; lineNo <= 3; ++lineNo) {
    const std::string_view line = lines[lineNo - 1];
    if (line == "*") continue;
    // A failed line is not reported: the next one is sent all the same.
    static_cast<void>(DesSend(env, dir, num1, num2, num3, line, lineNo));
  }
  return 0;
}

}  // namespace scalelink
