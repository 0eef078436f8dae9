// The slot rings, the slot components of an object and their result data sets.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <thread>

#include "gateway/VuvUzaFixture.h"

namespace cb::gateway {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kFolder;
using testing::ResetGlobals;
using testing::ShippedLayout;

class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    AppPath.Set(kFolder);
  }
  void TearDown() override { ResetGlobals(); }
  fakes::FakeEnv env_;
};

// After the reset the first draw is 0. The card ring gives 0 to 29 and the VIP ring gives 0 to 9.
// The second round shows that each ring wraps back to 0 after its last number.
TEST_F(SlotTest, RingsRunFrom0ToTheirLastAndBeginAgain) {
  for (int round = 0; round < 2; ++round) {
    for (int32_t n = 0; n < 30; ++n) EXPECT_EQ(TVuvUza::NextCardSlot(), n);
    for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(TVuvUza::NextVipSlot(), n);
  }
  // A counter outside the ring restarts it.
  for (int32_t bad : {30, 1000, -2, INT32_MIN, INT32_MAX}) {
    // 30 is one past the last card slot. INT32_MIN and INT32_MAX test the int32 edges: the next
    // draw must still be 0, not a number produced by wrapping the increment.
    CardSlot = bad;
    VipSlot = bad;
    EXPECT_EQ(TVuvUza::NextCardSlot(), 0) << bad;
    EXPECT_EQ(TVuvUza::NextVipSlot(), 0) << bad;
  }
  // 9 is the VIP ring's last valid number, so this is an ordinary in-range wrap to 0, not the
  // out-of-range restart above.
  VipSlot = 9;
  EXPECT_EQ(TVuvUza::NextVipSlot(), 0);
}

TEST_F(SlotTest, ObjectsDrawFromTheOneProcessWideCounter) {
  // Without a site name every call ends at the binding (-13), with its slot.
  TVuvUza a, b;
  // TestVuvUzaCn writes the slot it drew into its first out parameter, so the lambda returns that
  // slot number.
  auto test = [](TVuvUza& object) {
    Variant slot;
    std::u16string msg;
    Variant rest;
    object.TestVuvUzaCn(slot, msg, rest);
    EXPECT_EQ(rest, Variant(int32_t{-13}));
    return slot;
  };
  // a, b and a again get 0, 1 and 2. The objects share one counter rather than each keeping its
  // own.
  EXPECT_EQ(test(a), Variant(int32_t{0}));
  EXPECT_EQ(test(b), Variant(int32_t{1}));
  EXPECT_EQ(test(a), Variant(int32_t{2}));
}

// Many threads on several objects: every number stays in its ring, and as
// each advance is one step, the numbers are handed out evenly and the
// counter ends where that many advances lead.
TEST_F(SlotTest, RingsHoldUnderConcurrentDraws) {
  // kTotal is 16 × 10000 = 160000 draws per ring. Eight objects serve 16 threads, so two threads
  // share each object and draws from different objects interleave.
  constexpr int kObjects = 8, kThreads = 16, kDraws = 10000;
  std::vector<std::unique_ptr<TVuvUza>> objects;
  for (int i = 0; i < kObjects; ++i) objects.push_back(std::make_unique<TVuvUza>());
  // Atomic tallies, because all 16 threads increment them at once.
  std::array<std::atomic<int>, 30> card_seen{};
  std::array<std::atomic<int>, 10> vip_seen{};
  std::atomic<int> outside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, object = objects[t % kObjects].get()] {
      for (int i = 0; i < kDraws; ++i) {
        const int32_t card = object->NextCardSlot();
        const int32_t vip = object->NextVipSlot();
        // Out-of-range numbers are counted and skipped, so the tally arrays are never indexed
        // outside their 30 or 10 entries.
        if (card < 0 || card > 29 || vip < 0 || vip > 9) {
          ++outside;
          continue;
        }
        ++card_seen[static_cast<size_t>(card)];
        ++vip_seen[static_cast<size_t>(vip)];
      }
    });
  }
  // All threads must finish before the tallies and counters are read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(outside.load(), 0);
  constexpr int kTotal = kThreads * kDraws;
  for (int n = 0; n < 30; ++n)
    EXPECT_EQ(card_seen[n].load(), kTotal / 30 + (n < kTotal % 30 ? 1 : 0)) << n;
  // 160000 divides evenly by 10, so each VIP slot is seen exactly 16000 times.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(vip_seen[n].load(), kTotal / 10) << n;
  // The counter holds the last number handed out. From its reset state, 160000 advances end at
  // 159999 % 30 = 9, and likewise 159999 % 10 = 9 for the VIP ring.
  EXPECT_EQ(CardSlot.load(), (kTotal - 1) % 30);
  EXPECT_EQ(VipSlot.load(), (kTotal - 1) % 10);
}

TEST_F(SlotTest, ComponentsAreFoundByNameWithoutRegardToCase) {
  TVuvUza object;
  EXPECT_NE(object.FindProxy("httprio29"), nullptr);
  EXPECT_NE(object.FindProxy("VIPHTTPRIO9"), nullptr);
  // Card and VIP proxies with the same number are distinct objects.
  EXPECT_NE(object.FindProxy("HTTPRIO0"), object.FindProxy("vipHTTPRIO0"));
  // Names one past either ring's end, or with a negative number, find nothing.
  EXPECT_EQ(object.FindProxy("HTTPRIO30"), nullptr);
  EXPECT_EQ(object.FindProxy("vipHTTPRIO10"), nullptr);
  EXPECT_EQ(object.FindProxy("HTTPRIO-1"), nullptr);
  // The provider reports its name in its own letter case, whatever case was asked for.
  EXPECT_EQ(object.FindProvider("dsgetvipinfo9")->Name(), "dsGetVipInfo9");
  // The provider's DataSet is the very object that FindDataSet returns for the same number.
  EXPECT_EQ(&object.FindProvider("DSGETCARDINFO17")->DataSet(),
            object.FindDataSet("dtGetCardInfo17"));
  // Each result data set reads its pool's file beside the program.
  EXPECT_EQ(object.FindDataSet("DTGETVIPINFO3")->CommandText, kFolder + "pos_hyk.adtg");
  EXPECT_EQ(object.FindDataSet("dtgetcardinfo17")->CommandText, kFolder + "pos_czk.adtg");
  // Each result data set waits 10 for its command and stays closed until it is opened.
  EXPECT_EQ(object.FindDataSet("dtGetCardInfo17")->CommandTimeout, 10);
  EXPECT_FALSE(object.FindDataSet("dtGetCardInfo17")->Active());
}

// --- Result data sets ---

TEST_F(SlotTest, ResultDataSetReadsItsFileAfreshAtEveryOpen) {
  TVuvUza object;
  TADODataSet& dt = *object.FindDataSet("dtGetCardInfo0");
  // The layout file is put in place before Open, which reads it.
  env_.files.Put(kFolder + "pos_czk.adtg", ShippedLayout("pos_czk.adtg"));
  dt.Open();
  ASSERT_EQ(dt.FieldCount(), 8);
  EXPECT_EQ(dt.FieldDefAt(0).name, "vd_card_id");
  EXPECT_EQ(dt.FieldDefAt(7).name, "vd_remark");
  dt.Append();
  dt.SetFieldValue("vd_card_id", Variant("88001"));
  dt.Post();
  EXPECT_EQ(dt.RecordCount(), 1);
  dt.Open();  // already open: nothing is read, nothing lost
  EXPECT_EQ(dt.RecordCount(), 1);

  std::string layout = ShippedLayout("pos_czk.adtg");
  // "name='vd_remark'" is 16 characters, so exactly that attribute is replaced.
  layout.replace(layout.find("name='vd_remark'"), 16, "name='vd_note'");
  env_.files.Put(kFolder + "pos_czk.adtg", layout);
  // Close is needed first: as shown above, Open on an open set reads nothing. After the reopen the
  // posted record is gone and the new field name shows.
  dt.Close();
  dt.Open();
  EXPECT_EQ(dt.RecordCount(), 0);
  EXPECT_EQ(dt.FieldDefAt(7).name, "vd_note");
}

TEST_F(SlotTest, MemberDataSetHasExactlyItsFiveFields) {
  TVuvUza object;
  TADODataSet& dt = *object.FindDataSet("dtGetVipInfo4");
  env_.files.Put(kFolder + "pos_hyk.adtg", ShippedLayout("pos_hyk.adtg"));
  dt.Open();
  std::vector<std::string> names;
  for (const FieldDef& def : dt.FieldDefs()) names.push_back(def.name);
  EXPECT_THAT(names, ElementsAre("vd_card_id", "vd_vip_cons_amount", "vd_vip_cur_cons_amount",
                                 "vd_vip_acc_amount", "vd_vip_cur_acc_amount"));
  // The card id is a 20-character string, and the last amount field is a float.
  EXPECT_EQ(dt.FieldDefAt(0).kind, FieldKind::String);
  EXPECT_EQ(dt.FieldDefAt(0).size, 20);
  EXPECT_EQ(dt.FieldDefAt(4).kind, FieldKind::Float);
}

TEST_F(SlotTest, ResultDataSetRefusesFilesItCannotUse) {
  TVuvUza object;
  TADODataSet& vip = *object.FindDataSet("dtGetVipInfo0");
  // A set that opens without error yields the text "(opened)", so an unexpected success fails the
  // comparison instead of passing.
  auto error_of = [](TADODataSet& dt) -> std::string {
    try {
      dt.Open();
    } catch (const Exception& e) {
      EXPECT_FALSE(dt.Active());
      return e.Message();
    }
    return "(opened)";
  };
  // No pos_hyk.adtg has been put yet, so the file cannot be opened.
  EXPECT_EQ(error_of(vip),
            "dtGetVipInfo0: Cannot open the recordset file \"" + kFolder + "pos_hyk.adtg\"");

  std::string layout = ShippedLayout("pos_hyk.adtg");
  // "name='vd_vip_acc_amount'" is 24 characters. Renaming it shows that Open checks for each field
  // it expects.
  layout.replace(layout.find("name='vd_vip_acc_amount'"), 24, "name='vd_other_amount'");
  env_.files.Put(kFolder + "pos_hyk.adtg", layout);
  EXPECT_EQ(error_of(vip), "dtGetVipInfo0: Field 'vd_vip_acc_amount' not found");

  // Content that is not a layout at all fails with a different message, checked only by substring.
  env_.files.Put(kFolder + "pos_czk.adtg", "this is no layout");
  EXPECT_THAT(error_of(*object.FindDataSet("dtGetCardInfo2")),
              HasSubstr("dtGetCardInfo2: Invalid recordset layout"));
}

}  // namespace
}  // namespace cb::gateway
