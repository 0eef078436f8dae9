// Feeds arbitrary bytes, and GetCardInfo answers mutated under the fuzzer's
// control, to the DataSet reader. Every input must end in a cb::Exception or in
// tables that can be walked; a crash, a sanitizer report or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/common/Error.h"
#include "codec/Mutations.h"
#include "codec/SampleAnswers.h"

namespace {

void Walk(cb::tDNdataSet& ds) {
  for (int32_t i = 0; i < ds.GetTableCount(); ++i) {
    cb::tDNdataSetTable* t = ds.GetTable(cb::Variant(i));
    for (t->First(); !t->Eof(); t->Next())
      for (int f = 0; f < t->FieldCount(); ++f) t->FieldValue(f).IsNull();
    // Inserting after the load exercises the numbering on what was read.
    t->Insert();
    try {
      t->Post();
    } catch (const cb::Exception&) {
      t->Cancel();
    }
  }
}

void Load(const std::string& answer) {
  cb::tDNdataSet ds;
  try {
    ds.LoadFromResponse(answer);
  } catch (const cb::Exception&) {
    return;
  }
  Walk(ds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string seed = cb::test::CardAnswer(3);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Load(bytes);
  // The same input, read as a seed for mutations of a well-formed answer, reaches
  // the deeper steps that random bytes rarely get to.
  if (size >= 4) {
    std::seed_seq seq(bytes.begin(), bytes.end());
    std::mt19937 rng(seq);
    Load(cb::test::Mutate(seed, rng));
  }
  return 0;
}
