// A VuvUza object against the head-office simulator on loopback: the port
// fakes (log and layout files in memory), test mode (the head office is
// 127.0.0.1), the simulator's port and site as the settings, the shipped
// layout files beside the program, and the log read back as lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cardbridge/common/Utf.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/gateway/untVuvUza.h"
#include "fakes/Fakes.h"
#include "fakes/TempDir.h"
#include "gateway/GatewayTestSupport.h"
#include "platform/CodePage.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb {

// Variants in test messages as their type and value.
inline void PrintTo(const Variant& v, std::ostream* os) {
  switch (v.Type()) {
    case VarType::Empty:
      *os << "Empty";
      return;
    case VarType::Null:
      *os << "Null";
      return;
    case VarType::Array:
      *os << "Array[" << v.AsArray().size() << "]";
      return;
    default:
      *os << v.TypeName() << " " << v.ToString();
  }
}

}  // namespace cb

namespace cb::gateway::testing {

// What a call hands back in its by-reference parameters.
struct Outcome {
  Variant ADtId;
  std::u16string vMsg;
  Variant vRest;
};

inline const std::string kFolder = "/opt/cardbridge/";
inline const std::string kLogFile = kFolder + "DaDivOvaErr20245.log";  // the fake clock's month

// The shipped layout file of that name.
inline std::string ShippedLayout(const std::string& name) {
  return fakes::ReadFileBytes(std::string(CB_DATA) + "/" + name);
}

class VuvUzaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    env_.program_folder.path = kFolder;
    AppPath.Set(kFolder);
    env_.files.Put(kFolder + "pos_czk.adtg", ShippedLayout("pos_czk.adtg"));
    env_.files.Put(kFolder + "pos_hyk.adtg", ShippedLayout("pos_hyk.adtg"));
    sim_.Start();
    TestMode = true;
    WebName.Set(sim_.Site());
    WebPort.Set(std::to_string(sim_.Port()));
    object_ = std::make_unique<TVuvUza>();
  }
  void TearDown() override {
    object_.reset();
    ResetGlobals();
  }

  // The log's lines since the last ClearLog, as caption and text.
  std::vector<LogLine> Log() const { return ReadLog(env_.files, kLogFile); }
  void ClearLog() { env_.files.Put(kLogFile, ""); }

  // The log lines of the call itself, without the binding's line.
  std::vector<LogLine> CallLog() const {
    std::vector<LogLine> lines;
    for (LogLine& l : Log())
      if (!(l.first == "WSDLInit" && l.second.starts_with("域名："))) lines.push_back(std::move(l));
    return lines;
  }

  // The text of a parameter in the last call of `operation` that the
  // simulator received ("" when none).
  std::string Sent(const std::string& operation, const std::string& param) const {
    std::string found;
    for (const headoffice::ReceivedRequest& r : sim_.Requests()) {
      if (r.method != "POST") continue;
      pugi::xml_document doc;
      doc.load_string(r.body.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
      for (pugi::xpath_node n : doc.select_nodes(
               ("//*[local-name()='" + operation + "']/*[local-name()='" + param + "']").c_str()))
        found = n.node().text().get();
    }
    return found;
  }
  int Calls(const std::string& operation) const { return CountCalls(sim_, operation); }

  fakes::FakeEnv env_;
  headoffice::Simulator sim_{HeadOfficeOptions()};
  std::unique_ptr<TVuvUza> object_;
};

}  // namespace cb::gateway::testing
