// What the gateway's test fixtures share: putting the process-wide values back,
// reading the log back as lines, and counting the calls the head office got.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cardbridge/gateway/untGLOBAL.h"
#include "fakes/Fakes.h"
#include "platform/CodePage.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb::gateway::testing {

using LogLine = std::pair<std::string, std::string>;  // caption, text

// The head office of the gateway's tests serves under a namespace of its own,
// not the one that the gateway registers, as a real head office may: calls
// reach it only with the namespace that its description declares.
inline const std::string kHeadOfficeNamespace = "http://hq.chain-stores.test/CardServices/";

inline headoffice::Simulator::Options HeadOfficeOptions() {
  headoffice::Simulator::Options options;
  options.name_space = kHeadOfficeNamespace;
  return options;
}

// Puts the process-wide values back as a fresh process has them.
inline void ResetGlobals() {
  AppPath.Set("");
  WebHost.Set("");
  WebName.Set("");
  WebPort.Set("");
  CurrentIP.Set("");
  TestMode = false;
  CardSlot = -1;
  VipSlot = -1;
}

// The lines of a log file in the fake file system, as caption and text.
inline std::vector<LogLine> ReadLog(const fakes::FakeFileSystem& files, const std::string& path) {
  std::vector<LogLine> lines;
  const std::string text = platform::GbkToUtf8(files.Read(path).value_or(""));
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    // "时间:" + "yyyy/mm/dd hh:mm:ss.zzz" + " " + caption + " 描述:" + text
    const size_t caption = std::string("时间:").size() + 24;
    const size_t label = line.find(" 描述:", caption);
    EXPECT_NE(label, std::string::npos) << line;
    if (label == std::string::npos) continue;
    lines.emplace_back(line.substr(caption, label - caption),
                       line.substr(label + std::string(" 描述:").size()));
  }
  return lines;
}

// How many requests of an operation reached the head office.
inline int CountCalls(const headoffice::Simulator& sim, const std::string& operation) {
  int count = 0;
  for (const headoffice::ReceivedRequest& r : sim.Requests()) {
    std::string action = r.Header("SOAPAction");
    if (action.size() >= 2 && action.front() == '"') action = action.substr(1, action.size() - 2);
    count += action.ends_with("/" + operation);
  }
  return count;
}

}  // namespace cb::gateway::testing
