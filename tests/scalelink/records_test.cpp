/*
 * Tests the record builders and the exports behind the library, first on a RecordingExchangeEnv
 * and then in full handshakes with a ScaleComm watching the folder from its own thread. T2Record
 * and T3Record lay out fixed fields whose widths come from each number's mask. A value wider than
 * its mask, or a negative one, lengthens the record rather than being cut. Each export checks path
 * length and text conversion before it touches any file. It then writes TX.TXT and checks that it
 * reads back, and Send writes R to CTRL.TXT. Each export polls for the '*' that marks the record
 * done, and exact pause sequences pin down every retry count.
 */
#include "scalelink/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/RecordingExchangeEnv.h"
#include "scalelink/ControlFile.h"
#include "scalelink/TempFolder.h"
#include "tools/scalecomm/ScaleComm.h"

namespace scalelink {
namespace {

using Pauses = RecordingExchangeEnv::Pauses;

// Num1 to Num12: distinct values, so that a number in the wrong field shows.
const T2Numbers kNumbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12};
// The largest value of each number's mask, Num1 to Num12.
const T2Numbers kMaskMax{99, 99, 999999, 999999, 999, 999999, 999999, 99999, 99, 9999, 9, 99};

// The layout does not follow number order, since Num5 comes before Num4 and Num11 sits at 83; the
// field lengths add up as 16 + 19 + 29 + 18 + 1 + 47 = 130.
TEST(T2Record, LaysOutFieldsInRecordOrder) {
  const std::string expected =
      std::string("01") + "T2" + "02" + "M" + "000003" + "005" +              // Num5 before Num4
      "AB" + std::string(17, ' ') +                                           // 17-35
      "00000" + std::string(24, '0') +                                        // 36-64
      "000004" + "000000" + "000000" +                                        // Num4 at 65-70
      "1" +                                                                   // Num11 at 83
      "000006" + "000007" + "00008" + "09" + "00" + "0000" + "0010" + "12" +  // Num10, Num12
      "0" + "0" + "0" + "00" + "000000" + "00000";
  EXPECT_EQ(T2Record("AB", kNumbers), expected);
  EXPECT_EQ(expected.size(), 130u);
}

TEST(T2Record, Is130CharactersWhileEveryNumberFitsItsMask) {
  const std::string name19(19, 'N');
  EXPECT_EQ(T2Record(name19, kMaskMax).size(), 130u);
  EXPECT_EQ(T2Record("", T2Numbers{}).size(), 130u);
  for (std::size_t k = 0; k < kMaskMax.size(); ++k) {
    SCOPED_TRACE("Num" + std::to_string(k + 1));
    T2Numbers num{};
    num[k] = kMaskMax[k];
    EXPECT_EQ(T2Record("AB", num).size(), 130u);
    // A value of -1 also adds exactly one byte, because the minus sign comes on top of the mask's
    // width, as in -01 for the mask 00.
    num[k] = kMaskMax[k] + 1;  // one digit more moves everything after it
    EXPECT_EQ(T2Record("AB", num).size(), 131u);
    num[k] = -1;
    EXPECT_EQ(T2Record("AB", num).size(), 131u);
  }
}

TEST(T2Record, NameFillsWithBlanksButIsNeverCut) {
  EXPECT_EQ(T2Record("", kNumbers).substr(16, 19), std::string(19, ' '));
  const std::string name19(19, 'N');
  // A 19-byte name fills its field exactly, so the byte after it is the first of the zero run.
  EXPECT_EQ(T2Record(name19, kNumbers).substr(16, 20), name19 + "0");

  const std::string name23(23, 'N');
  // A 23-byte name is kept whole: the record grows by 4, and everything after the name is the
  // same, only shifted.
  const std::string longer = T2Record(name23, kNumbers);
  EXPECT_EQ(longer.size(), 134u);
  EXPECT_EQ(longer.substr(16, 23), name23);
  EXPECT_EQ(longer.substr(39), T2Record(name19, kNumbers).substr(35));
}

TEST(T2Record, TwoDigitNum11ShiftsTheRest) {
  T2Numbers num = kNumbers;
  num[10] = 10;
  const std::string record = T2Record("AB", num);
  EXPECT_EQ(record.size(), 131u);
  // Num11 takes two bytes at index 82, so from index 84 on the record equals the usual one from
  // index 83.
  EXPECT_EQ(record.substr(82, 2), "10");
  EXPECT_EQ(record.substr(84), T2Record("AB", kNumbers).substr(83));
}

TEST(T3Record, LaysOutFieldsAndKeepsItsWidth) {
  EXPECT_EQ(T3Record(1, 2, 3, 1, "AB"),
            "01T302000003"
            "1"
            "AB" +
                std::string(17, ' '));
  // The parts are 2 + 2 + 2 + 6 + 1 + 19 = 32 while every number fits its mask and the text is at
  // most 19 bytes; line number 10 makes 33.
  EXPECT_EQ(T3Record(99, 99, 999999, 9, std::string(19, 'L')).size(), 32u);
  EXPECT_EQ(T3Record(0, 0, 0, 0, "").size(), 32u);
  EXPECT_EQ(T3Record(1, 2, 3, 10, "AB").size(), 33u);
}

// Every export refuses a path over 259 bytes before it touches anything, and goes on with
// one of 259 bytes (here under a folder that does not exist).
TEST(Exports, RefuseTooLongPathsBeforeTouchingAnything) {
  struct Case {
    const char* what;
    std::size_t longestName;
    int refused;
    std::function<int(ExchangeEnv&, const std::string&)> call;
  } const cases[] = {
      {"DibCtrl", 11, -1,
       [](ExchangeEnv& e, const std::string& d) { return DibCtrl(e, d, 1, "h", 0); }},
      {"Ctrl", 9, -1, [](ExchangeEnv& e, const std::string& d) { return Ctrl(e, d, "R"); }},
      {"Send", 8, -1,
       [](ExchangeEnv& e, const std::string& d) { return Send(e, "A", d, kNumbers); }},
      {"DesSend", 8, -1,
       [](ExchangeEnv& e, const std::string& d) { return DesSend(e, d, 1, 2, 3, "A", 1); }},
      {"Describe", 8, 0,
       [](ExchangeEnv& e, const std::string& d) { return Describe(e, d, 1, 2, 3, "A", "B", "C"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of fitting 'd's plus '/' comes out one byte too long with the longest name: for
    // DibCtrl, 248 + 1 + 11 = 260. One 'd' fewer gives exactly 259.
    const std::size_t fitting = 259 - c.longestName;
    RecordingExchangeEnv tooLong;
    EXPECT_EQ(c.call(tooLong, std::string(fitting, 'd') + "/"), c.refused);
    EXPECT_TRUE(tooLong.Untouched());
    RecordingExchangeEnv fits;
    // The fitting path passes the check, but the folder does not exist, so the call still ends
    // with the refused value; Describe returns 0 in both calls.
    EXPECT_EQ(c.call(fits, std::string(fitting - 1, 'd') + "/"), c.refused);
    EXPECT_FALSE(fits.Untouched());
  }
}

TEST(Exports, TextThatCannotBeConvertedTouchesNoFile) {
  TempFolder folder;
  RecordingExchangeEnv env;
  // A lead byte without its trail fails conversion, so the env records no open, test or pause.
  EXPECT_EQ(Send(env, "Name\xB0", folder.Dir(), kNumbers), -1);
  EXPECT_EQ(DesSend(env, folder.Dir(), 1, 2, 3, "\xB0\x41", 1), -1);
  EXPECT_TRUE(env.Untouched());
  EXPECT_TRUE(folder.Empty());
}

TEST(Send, ReadBackFailsWhenNum1MovesTheTag) {
  TempFolder folder;
  RecordingExchangeEnv env;
  T2Numbers num = kNumbers;
  // Num1 = 100 makes the record start "100T2", so position 3 holds '0' and the read-back never
  // sees 'T'. Send then returns -1 before it writes CTRL.TXT.
  num[0] = 100;
  EXPECT_EQ(Send(env, "AB", folder.Dir(), num), -1);
  EXPECT_EQ(folder.Read("TX.TXT"), T2Record("AB", num) + "\r\n");
  EXPECT_FALSE(folder.Has("CTRL.TXT"));
  // 20 waits for the new file, then 300 reads with 299 pauses; nothing really waited.
  std::vector<int> expected(20, 10);
  expected.insert(expected.end(), 299, 223);
  EXPECT_EQ(env.pauses, expected);
  // 20 failed opens while TX.TXT did not exist yet, then the 300 read-back reads.
  EXPECT_EQ(env.opens["TX.TXT"], 20 + 300);
}

// The communication program stand-in, watching the folder in its own thread.
scalecomm::ScaleCommOptions CommOptions(const TempFolder& folder) {
  scalecomm::ScaleCommOptions options;
  options.folder = folder.path();
  options.markDelayMs = 5;
  return options;
}

// Index 2 is position 3, where the tag's 'T' stands; ScaleComm replaces it with '*', and the file
// keeps its CRLF.
std::string Marked(std::string record) {
  record[2] = '*';
  return record + "\r\n";
}

TEST(Handshake, SendEndsWhenTheRecordIsMarkedDone) {
  TempFolder folder;
  scalecomm::ScaleComm comm(CommOptions(folder));
  comm.Start();
  // Pauses::kTenth makes the env really wait a tenth of each pause, so that ScaleComm has time to
  // mark the record.
  RecordingExchangeEnv env(Pauses::kTenth);
  EXPECT_EQ(Send(env,
                 "\xD6\xD0"
                 "AB",
                 folder.Dir(), kNumbers),
            0);
  // The name is converted to scale text before the record is built, so the expected record holds
  // the converted bytes.
  const std::string record = T2Record(
      "\xAA\xC8"
      "AB",
      kNumbers);
  EXPECT_EQ(comm.MarkedRecords(), std::vector<std::string>{record});
  EXPECT_EQ(folder.Read("TX.TXT"), Marked(record));
}

TEST(Handshake, DesSendEndsWhenTheRecordIsMarkedDone) {
  TempFolder folder;
  scalecomm::ScaleComm comm(CommOptions(folder));
  comm.Start();
  RecordingExchangeEnv env(Pauses::kTenth);
  EXPECT_EQ(DesSend(env, folder.Dir(), 1, 2, 3, "\xB0\xA1 x", 2), 0);
  const std::string record = T3Record(1, 2, 3, 2, "\x8C\xC1 x");
  EXPECT_EQ(comm.MarkedRecords(), std::vector<std::string>{record});
  EXPECT_EQ(folder.Read("TX.TXT"), Marked(record));
}

TEST(Handshake, DescribeSendsEachLineThatIsNotAnAsterisk) {
  struct Line {
    std::int32_t lineNo;
    std::string scaleText;
  };
  struct Case {
    const char* what;
    std::string line1, line2, line3;
    std::vector<Line> sent;
  } const cases[] = {
      {"only lines 2 and 3 are trimmed",
       " * ",
       " * ",
       "\t\xD6\xD0 \n",
       {{1, " * "}, {3, "\xAA\xC8"}}},
      {"empty line 2 is sent as blanks", "*", "", "*", {{2, ""}}},
      {"a failed line does not stop the next", "\xB0", "x", "*", {{2, "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    scalecomm::ScaleComm comm(CommOptions(folder));
    comm.Start();
    RecordingExchangeEnv env(Pauses::kTenth);
    // Describe returns 0 even when one of its lines fails.
    EXPECT_EQ(Describe(env, folder.Dir(), 1, 2, 3, c.line1, c.line2, c.line3), 0);
    std::vector<std::string> expected;
    for (const Line& line : c.sent)
      expected.push_back(T3Record(1, 2, 3, line.lineNo, line.scaleText));
    EXPECT_EQ(comm.MarkedRecords(), expected);
  }
}

TEST(Handshake, DescribeWithThreeAsterisksWritesNothing) {
  TempFolder folder;
  RecordingExchangeEnv env;
  EXPECT_EQ(Describe(env, folder.Dir(), 1, 2, 3, "*", " * ", "*\r\n"), 0);
  EXPECT_TRUE(env.Untouched());
  EXPECT_TRUE(folder.Empty());
}

// A folder whose exchange files exist already, so that the only pauses are those of the
// handshake itself, watched by the stand-in.
class PreparedFolder : public testing::Test {
 protected:
  // silent keeps ScaleComm from marking records; holdCrtlMs is how long ScaleComm keeps CRTL.TXT
  // in the folder.
  struct CommMode {
    bool silent = false;
    int holdCrtlMs = 0;
  };
  void StartComm(CommMode mode) {
    folder.Write("TX.TXT", "");
    folder.Write("CTRL.TXT", "");
    auto options = CommOptions(folder);
    options.silent = mode.silent;
    options.holdCrtlMs = mode.holdCrtlMs;
    comm = std::make_unique<scalecomm::ScaleComm>(options);
    comm->Start();
  }
  TempFolder folder;
  std::unique_ptr<scalecomm::ScaleComm> comm;
};

TEST_F(PreparedFolder, SilentCommMakesSendGiveUpAfterThreeHundredReads) {
  StartComm({.silent = true});
  RecordingExchangeEnv env;
  EXPECT_EQ(Send(env, "AB", folder.Dir(), kNumbers), -1);
  // No "CRTL.TXT": straight from the command to the 10 ms pause and the done poll.
  std::vector<int> expected{10};
  expected.insert(expected.end(), 299, 223);
  EXPECT_EQ(env.pauses, expected);
  // Both files keep what Send wrote: the unmarked record and the R command.
  EXPECT_EQ(folder.Read("TX.TXT"), T2Record("AB", kNumbers) + "\r\n");
  EXPECT_EQ(folder.Read("CTRL.TXT"), "R\r\n");
}

TEST_F(PreparedFolder, SilentCommMakesDesSendGiveUpAfterFourHundredReads) {
  StartComm({.silent = true});
  RecordingExchangeEnv env;
  EXPECT_EQ(DesSend(env, folder.Dir(), 1, 2, 3, "AB", 1), -1);
  // DesSend has no 10 ms pause and polls up to 400 reads 213 ms apart.
  EXPECT_EQ(env.pauses, std::vector<int>(399, 213));
  EXPECT_EQ(env.opens["TX.TXT"], 1 + 1 + 400);  // the wait before the write, read-back, poll
}

TEST_F(PreparedFolder, HeldCrtlFileEndsTheSendAfterItsLastTest) {
  StartComm({.holdCrtlMs = 600000});
  RecordingExchangeEnv env;
  EXPECT_EQ(Send(env, "AB", folder.Dir(), kNumbers), -1);
  EXPECT_EQ(env.pauses, std::vector<int>(300, 223));
  // 301 existence tests with 300 pauses of 223 ms between them; Send then gives up without a done
  // poll.
  EXPECT_EQ(env.existenceTests, 301);
  EXPECT_EQ(folder.Read("CTRL.TXT"), "R\r\n");
}

TEST_F(PreparedFolder, BrieflyHeldCrtlFileIsWaitedFor) {
  // Held long enough to be seen at the first test even on a loaded machine, and
  // well within the 301 tests (about 6.7 s with a tenth of each pause).
  StartComm({.holdCrtlMs = 2000});
  RecordingExchangeEnv env(Pauses::kTenth);
  EXPECT_EQ(Send(env, "AB", folder.Dir(), kNumbers), 0);
  // Two or more tests mean that CRTL.TXT was found and waited on until it went away.
  EXPECT_GE(env.existenceTests, 2);  // "CRTL.TXT" was there at the first test
  EXPECT_EQ(comm->MarkedRecords().size(), 1u);
}

}  // namespace
}  // namespace scalelink
