// The note id map against std::map, over the patterns of ids that readers
// play: a run of consecutive ids that moves on (many voices), a note held
// while the others go by, ids of a stride, and ids scattered at random.
// Every operation is checked, and the values are counted references, so a
// value copied where it should move, or left behind by a removal, shows.
#include "engine/note_id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvar {
namespace {

struct Operation {
  bool add;
  NoteId id;
};

// Sets id to a value that names it; removes it; after each step compares
// the ids looked at so far with the reference.
void Replay(const std::string& name, const std::vector<Operation>& ops) {
  SCOPED_TRACE(name);
  NoteIdMap<std::shared_ptr<NoteId>> map;
  std::map<NoteId, std::shared_ptr<NoteId>> reference;
  std::vector<NoteId> seen;
  size_t step = 0;
  for (const Operation& op : ops) {
    if (op.add) {
      auto value = std::make_shared<NoteId>(op.id);
      map.set(op.id, value);
      reference[op.id] = value;
      seen.push_back(op.id);
    } else {
      map.erase(op.id);
      reference.erase(op.id);
    }
    ASSERT_EQ(map.size(), reference.size()) << "step " << step;
    // Every id now and then, the one just touched always.
    const bool all = ++step % 997 == 0;
    for (size_t k = all ? 0 : seen.size() - 1; k < seen.size(); ++k) {
      const NoteId id = all ? seen[k] : op.id;
      const auto* found = map.find(id);
      auto it = reference.find(id);
      if (it == reference.end()) {
        ASSERT_EQ(found, nullptr) << "id " << id << " at step " << step;
      } else {
        ASSERT_NE(found, nullptr) << "id " << id << " at step " << step;
        ASSERT_EQ(**found, id);
      }
    }
  }
  // No value is held twice, nor after its removal.
  for (auto& entry : reference) EXPECT_EQ(entry.second.use_count(), 2) << entry.first;
  for (auto& entry : reference) map.erase(entry.first);
  for (auto& entry : reference) EXPECT_EQ(entry.second.use_count(), 1) << entry.first;
  EXPECT_EQ(map.size(), 0u);
}

TEST(NoteIdMap, AgreesWithAnOrderedMapOverThePatternsOfIds) {
  std::vector<std::pair<std::string, std::vector<Operation>>> cases;
  {
    // 20,000 voices that all sound, each note followed by the next.
    std::vector<Operation> ops;
    const NoteId voices = 20000;
    for (NoteId v = 1; v <= voices; ++v) ops.push_back({true, v});
    for (NoteId round = 1; round < 4; ++round)
      for (NoteId v = 1; v <= voices; ++v) {
        ops.push_back({false, v + (round - 1) * voices});
        ops.push_back({true, v + round * voices});
      }
    for (NoteId v = 1; v <= voices; ++v) ops.push_back({false, v + 3 * voices});
    cases.emplace_back("voices", ops);
  }
  {
    // A bass note held while 30,000 melody notes pass, two at a time.
    std::vector<Operation> ops{{true, 1}};
    for (NoteId id = 2; id < 30000; ++id) {
      ops.push_back({true, id});
      if (id > 3) ops.push_back({false, id - 2});
    }
    cases.emplace_back("held", ops);
  }
  for (NoteId stride : {8u, 64u, 1024u, 65536u}) {
    std::vector<Operation> ops;
    for (NoteId k = 1; k <= 6000; ++k) {
      ops.push_back({true, k * stride});
      if (k > 3000) ops.push_back({false, (k - 3000) * stride});
    }
    cases.emplace_back("stride " + std::to_string(stride), ops);
  }
  {
    // Random ids, some added again, some removed that are not there.
    std::mt19937 random(27);
    std::vector<Operation> ops;
    for (int k = 0; k < 40000; ++k) ops.push_back({random() % 3 != 0, NoteId(random() % 5000)});
    cases.emplace_back("random", ops);
  }
  for (const auto& c : cases) Replay(c.first, c.second);
}

TEST(NoteIdMap, FindsNothingInAnEmptyOrEmptiedMap) {
  NoteIdMap<int> map;
  EXPECT_EQ(map.find(1), nullptr);
  map.erase(1);  // nothing to remove
  map.set(1, 10);
  map.set(1, 11);  // set again: the value changes, the count does not
  EXPECT_EQ(map.size(), 1u);
  ASSERT_NE(map.find(1), nullptr);
  EXPECT_EQ(*map.find(1), 11);
  map.erase(1);
  EXPECT_EQ(map.find(1), nullptr);
  EXPECT_EQ(map.size(), 0u);
}

}  // namespace
}  // namespace kvar
