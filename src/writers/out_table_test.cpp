// Tests of the tone-system tables: the layout of a table and the table
// device, which prints a table for each change of an instrument's tone
// system with the time and the actions that made it.
#include "writers/out_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/engine_performance.h"
#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::equal_tempered12;

constexpr int32_t kSemitone = kUnitsPerSemitone;

TEST(ToneSystemTable, Layout) {
  ToneSystem t{};
  t.anchor = 59;
  t.width = 3;
  t.period = 7 * kSemitone + kSemitone / 50;   // 702 cents
  t.tone[0] = 59 * kSemitone;                  // b-1 tempered
  t.tone[1] = 0;                               // no tone
  t.tone[2] = 61 * kSemitone + kSemitone / 2;  // c#0 a quarter tone high
  t.tone[3] = 99 * kSemitone;                  // beyond the width: not shown
  std::ostringstream out;
  PrintToneSystemTable(out, "T", t);
  EXPECT_EQ(
      "\nTone system T: anchor 59, 3 places, period 702.000 cents\n"
      "    key  note            Hz      cents\n"
      "     59  b-1        246.942      +0.00\n"
      "     60  c0               -          -\n"
      "     61  c#0        285.305     +50.00\n",
      out.str());
}

TEST(ToneSystemTable, LayoutInScientificNaming) {
  ToneSystem t{};
  t.anchor = 59;
  t.width = 3;
  t.period = 7 * kSemitone + kSemitone / 50;
  t.tone[0] = 59 * kSemitone;
  t.tone[1] = 0;
  t.tone[2] = 61 * kSemitone + kSemitone / 2;
  std::ostringstream out;
  PrintToneSystemTable(out, "T", t, NoteNaming::Scientific);
  EXPECT_EQ(
      "\nTone system T: anchor 59, 3 places, period 702.000 cents\n"
      "    key  note                  Hz      cents\n"
      "     59  B3 / b-1         246.942      +0.00\n"
      "     60  C4 / c0                -          -\n"
      "     61  C#4 / c#0        285.305     +50.00\n",
      out.str());
}

// The table as a performance reports to it: action lists run through the
// engine's execute_actions, which reports each action and the tone system
// after each list, the nested list of a logic's initial tuning too. The
// performance's clock is set by typing no keys at a time.
class OutTableTest : public EngineFixture {
 protected:
  // The tone systems the instruments of engine start from.
  const ToneSystem* const* start_of(const Engine& e) {
    for (int i = 0; i < kInstrumentCount; ++i) start[i] = e.instrument(i).tone_system;
    return start;
  }
  const ToneSystem* start[kInstrumentCount] = {};
};

TEST_F(OutTableTest, OneTableForEachChangeWithTimeAndActions) {
  std::ostringstream out;
  TableWriter table(out, false);
  Performance performance(tables, table);
  Engine& played = performance.engine();
  table.Start(start_of(played));

  ToneSystem twelve = equal_tempered12();
  twelve.tone[4] -= kSemitone / 8;  // e 12.5 cents low
  Action* tuning = tone_system_action("REIN", twelve);
  Action* logic = new_action("JUST", action_logic);
  logic->u.action_logic.initial_tuning = tuning;
  played.execute_actions(0, logic);
  const std::string first = out.str();
  EXPECT_EQ(0u,
            first.find("\nTone system of instrument 1 at 0 after JUST, REIN: anchor 60, 12 places"))
      << first;
  EXPECT_NE(std::string::npos, first.find("     64  e0         327.256     -12.50\n")) << first;

  // The same system again, later, prints nothing; nor does another
  // instrument that keeps its system.
  performance.type_keys(ScoreTime(3, 4), 0, "");
  played.execute_actions(0, tuning);
  played.execute_actions(1, nullptr);
  EXPECT_EQ(first, out.str());

  // A change after the time has advanced names only the actions since.
  Action* anchor = value_action("HOCH", action_anchor_absolute, constant(62));
  played.execute_actions(0, anchor);
  EXPECT_EQ(first.size(),
            out.str().find("\nTone system of instrument 1 at 3/4 after HOCH: anchor 62"))
      << out.str();
}

TEST_F(OutTableTest, NamesTheKeysInItsNaming) {
  std::ostringstream out;
  TableWriter table(out, false, NoteNaming::Scientific);
  Performance performance(tables, table);
  Engine& played = performance.engine();
  table.Start(start_of(played));
  ToneSystem twelve = equal_tempered12();
  twelve.tone[4] -= kSemitone / 8;
  played.execute_actions(0, tone_system_action("REIN", twelve));
  EXPECT_NE(std::string::npos, out.str().find("    key  note                  Hz      cents\n"))
      << out.str();
  EXPECT_NE(std::string::npos, out.str().find("     64  E4 / e0          327.256     -12.50\n"))
      << out.str();
}

TEST_F(OutTableTest, EndsTheOpenLineOfTheActionLog) {
  std::ostringstream out;
  TableWriter table(out, true);
  Performance performance(tables, table);
  Engine& played = performance.engine();
  table.Start(start_of(played));
  performance.type_keys(ScoreTime(2), 0, "");
  played.execute_actions(2, tone_system_action("GLEICH", equal_tempered12()));
  EXPECT_EQ(
      0u, out.str().find("\n\nTone system of instrument 3 at 2 after GLEICH: anchor 60, 12 places, "
                         "period 1200.000 cents\n"))
      << out.str();
}

}  // namespace
}  // namespace kvar
