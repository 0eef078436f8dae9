#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scalelink/ExchangeEnv.h"
#include "scalelink/ExchangeSteps.h"

// The record exports: a T2 record (a name and twelve numbers) or T3 records (description
// lines) handed to the communication program through "TX.TXT" and the command "R".
namespace scalelink {

// Num1 to Num12 of a T2 record, in argument order (Num1 at index 0).
using T2Numbers = std::array<std::int32_t, 12>;

// The T2 record for a name already converted for the scale. 130 characters while every
// number fits its mask and the name has at most 19 bytes; longer otherwise.
std::string T2Record(std::string_view scaleName, const T2Numbers& num);

// The T3 record for a line already converted for the scale. 32 characters while every
// number fits its mask and the line has at most 19 bytes; longer otherwise.
std::string T3Record(std::int32_t num1, std::int32_t num2, std::int32_t num3, std::int32_t lineNo,
                     std::string_view scaleLine);

// Waits while a file (not a folder) of that name exists: up to 301 tests with a pause of
// 223 ms between two. False when the file is still there at the last test.
bool WaitWhileExists(ExchangeEnv& env, const std::string& path);

// The handshake for one record: writes it into dir + "TX.TXT", polls for its own "T" at
// position 3 (300 reads, 223 ms apart), writes the command "R" into dir + "CTRL.TXT", waits
// while dir + "CRTL.TXT" exists, pauses pauseBeforeDoneMs, then polls with donePoll for the
// communication program's "*". 0 when "*" was seen, -1 at the first step that fails.
int SendRecord(ExchangeEnv& env, std::string_view dir, std::string_view record,
               const MarkerPoll& donePoll, int pauseBeforeDoneMs);

// Sends nameText (GB2312) and the numbers as a T2 record. -1 without touching any file when
// the name cannot be converted or a path is too long; otherwise the result of SendRecord.
int Send(ExchangeEnv& env, std::string_view nameText, std::string_view dir, const T2Numbers& num);

// Sends lineText (GB2312) as a T3 record with line number lineNo; failures as for Send.
int DesSend(ExchangeEnv& env, std::string_view dir, std::int32_t num1, std::int32_t num2,
            std::int32_t num3, std::string_view lineText, std::int32_t lineNo);

// Sends line 1 as it is and lines 2 and 3 trimmed of bytes up to 0x20 at both ends, each as a
// T3 record with its line number, one after the other; a line that is exactly "*" is
// skipped. The results of the sends are not reported: always 0.
int Describe(ExchangeEnv& env, std::string_view dir, std::int32_t num1, std::int32_t num2,
             std::int32_t num3, std::string_view line1, std::string_view line2,
             std::string_view line3);

}  // namespace scalelink
