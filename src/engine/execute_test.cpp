// Tests of action execution: the effect of every action kind on the tone
// system, the pattern and ZENTRUM, the log lines and the device calls; logic
// activation and trigger hooking; case choice; re-anchoring and width changes
// with silent reference tones.
#include "engine/execute.h"

#include <functional>

#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::gleichstufig12;
using testing_util::pattern_text;
using testing_util::tsys_text;

constexpr int32_t HT = EINHEITEN_PRO_HALBTON;

// 12 tones at anchor 60, tone p at 60 + p semitones, except tone 1 at 61.5
// and a silent tone 3: shows which tones an action moves and by how much.
TSYS ungleich12() {
  TSYS t = gleichstufig12();
  t.ton[1] = 61 * HT + HT / 2;
  t.ton[3] = 0;
  return t;
}

class Execute : public EngineFixture {
 protected:
  // Instrument 2 (shown as #3) holding keys 60, 64 and 67 in tone system t.
  void vorbereiten(const TSYS& t) {
    *aktuelles_tonsystem[2] = t;
    liegende_tasten_max[2] = 3;
    liegende_tasten[2][0] = 60;
    liegende_tasten[2][1] = 64;
    liegende_tasten[2][2] = 67;
    update_pattern(2);
    laufzeit_zentrum[2] = 0;
  }
};

TEST_F(Execute, EveryActionKindOnItsOwn) {
  TSYS sieben{};
  sieben.anker = 62;
  sieben.breite = 7;
  sieben.periode = 12 * HT;
  const int toene[] = {62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 7; ++i) sieben.ton[i] = toene[i] * HT;

  struct Row {
    const char* was;
    std::function<do_aktion*()> aktion;
    std::string tsys;
    std::string pattern;
    int zentrum;
  };
  const std::string unveraendert = tsys_text(ungleich12());
  const std::string muster_unveraendert = "1 0 0 0 1 0 0 1 0 0 0 0";
  const Row rows[] = {
      {"tone system", [&] { return tonsystem_aktion("X", sieben); },
       "anker=62 breite=7 periode=12 ton=62 64 65 67 69 71 72", "0 0 1 0 0 2 0", 0},
      {"anchor 61: key 61 keeps its pitch 61.5", [&] { return wert_aktion("X", aufruf_umst_taste_abs, konstante(61)); },
       "anker=61 breite=12 periode=12 ton=61.500000 63 63.500000 - 65.500000 66.500000 67.500000 68.500000 69.500000 "
       "70.500000 71.500000 72.500000",
       "0 0 0 1 0 0 1 0 0 0 0 1", 11},
      {"anchor 100 comes down to 88", [&] { return wert_aktion("X", aufruf_umst_taste_abs, konstante(100)); },
       "anker=88 breite=12 periode=12 ton=88 89.500000 90 - 92 93 94 95 96 97 98 99", "1 0 0 1 0 0 0 0 1 0 0 0", 8},
      {"anchor - 30 gives 30, raised to 42",
       [&] { return wert_aktion("X", aufruf_umst_taste_rel, konstante(30), '-'); },
       "anker=42 breite=12 periode=12 ton=42 43.500000 44 - 46 47 48 49 50 51 52 53", "0 1 0 0 0 0 1 0 0 0 1 0", 6},
      {"anchor + 3 onto a silent key: key 64 keeps its pitch",
       [&] { return wert_aktion("X", aufruf_umst_taste_rel, konstante(3), '+'); },
       "anker=63 breite=12 periode=12 ton=62.500000 64 64.500000 - 66.500000 67.500000 68.500000 69.500000 "
       "70.500000 71.500000 72.500000 73.500000",
       "0 1 0 0 1 0 0 0 0 1 0 0", 9},
      {"anchor with another sign stays", [&] { return wert_aktion("X", aufruf_umst_taste_rel, konstante(3), '*'); },
       unveraendert, muster_unveraendert, 0},
      {"width 7", [&] { return wert_aktion("X", aufruf_umst_breite_abs, konstante(7)); },
       "anker=60 breite=7 periode=7 ton=60 61.500000 62 - 64 65 66", "2 0 0 0 1 0 0", 0},
      {"width 14 continues upward", [&] { return wert_aktion("X", aufruf_umst_breite_abs, konstante(14)); },
       "anker=60 breite=14 periode=14 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72 73.500000",
       "1 0 0 0 1 0 0 1 0 0 0 0 0 0", 0},
      {"width 0", [&] { return wert_aktion("X", aufruf_umst_breite_abs, konstante(0)); }, unveraendert,
       muster_unveraendert, 0},
      {"width 72", [&] { return wert_aktion("X", aufruf_umst_breite_abs, konstante(72)); }, unveraendert,
       muster_unveraendert, 0},
      {"width -3", [&] { return wert_aktion("X", aufruf_umst_breite_abs, konstante(-3)); }, unveraendert,
       muster_unveraendert, 0},
      {"width * 2", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(2), '*'); },
       "anker=60 breite=24 periode=24 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72 73.500000 74 - 76 77 78 79 80 "
       "81 82 83",
       "1 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 0},
      {"width * 6 is 72, refused", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(6), '*'); },
       unveraendert, muster_unveraendert, 0},
      {"width * 5462 does not wrap to 8", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(5462), '*'); },
       unveraendert, muster_unveraendert, 0},
      {"width + 1", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(1), '+'); },
       "anker=60 breite=13 periode=13.500000 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72",
       "1 0 0 0 1 0 0 1 0 0 0 0 0", 0},
      {"width - 5", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(5), '-'); },
       "anker=60 breite=7 periode=7 ton=60 61.500000 62 - 64 65 66", "2 0 0 0 1 0 0", 0},
      {"width / 2", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(2), '/'); },
       "anker=60 breite=6 periode=6 ton=60 61.500000 62 - 64 65", "1 1 0 0 1 0", 0},
      {"width / 0 stays", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(0), '/'); }, unveraendert,
       muster_unveraendert, 0},
      {"width with another sign stays", [&] { return wert_aktion("X", aufruf_umst_breite_rel, konstante(2), '?'); },
       unveraendert, muster_unveraendert, 0},
      {"period 13", [&] { return periode_aktion("X", aufruf_umst_wiederholung_abs, 13 * HT); },
       "anker=60 breite=12 periode=13 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71", muster_unveraendert, 0},
      {"period - 1", [&] { return periode_aktion("X", aufruf_umst_wiederholung_rel, -HT); },
       "anker=60 breite=12 periode=11 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71", muster_unveraendert, 0},
      {"single tones: same, absolute, silent, relative on a silent tone",
       [&] {
         return toene_aktion("X", {{einstell_gleich, 0},
                                   {einstell_absolut, 70 * HT},
                                   {einstell_stumm, 0},
                                   {einstell_relativ, HT / 4},
                                   {einstell_relativ, -HT}});
       },
       "anker=60 breite=12 periode=12 ton=60 70 - 0.250000 63 65 66 67 68 69 70 71", muster_unveraendert, 0},
      {"MIDI output", [&] { return neu("X", aufruf_midi_out); }, unveraendert, muster_unveraendert, 0},
      {"bundle", [&] { return neu("X", aufruf_umst_umst_bund); }, unveraendert, muster_unveraendert, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.was);
    vorbereiten(ungleich12());
    execute_aktion(2, r.aktion());
    EXPECT_EQ(tsys_text(*aktuelles_tonsystem[2]), r.tsys);
    EXPECT_EQ(pattern_text(2), r.pattern);
    EXPECT_EQ(laufzeit_zentrum[2], r.zentrum);
    EXPECT_EQ(take_log(), "\n  Action: #3 : X");
    EXPECT_EQ(device.take(), "NotesCorrect 2 " + r.tsys + "\n");
  }
}

TEST_F(Execute, TheValueOfTheInstrumentIsUsed) {
  int16_t* w = konstante(0);
  w[5] = 65;
  w[6] = 67;
  do_aktion* a = wert_aktion("A", aufruf_umst_taste_abs, w);
  *aktuelles_tonsystem[5] = gleichstufig12();
  *aktuelles_tonsystem[6] = gleichstufig12();
  execute_aktion(5, a);
  execute_aktion(6, a);
  EXPECT_EQ(aktuelles_tonsystem[5]->anker, 65);
  EXPECT_EQ(aktuelles_tonsystem[6]->anker, 67);
  EXPECT_EQ(take_log(), "\n  Action: #6 : A\n  Action: #7 : A");
}

TEST_F(Execute, ListsRunInOrderAndNotifyOnceAtTheEnd) {
  do_aktion* l = liste({wert_aktion("ERSTE", aufruf_umst_breite_abs, konstante(12)),
                        periode_aktion("ZWEITE", aufruf_umst_wiederholung_abs, 24 * HT),
                        wert_aktion("DRITTE", aufruf_umst_breite_rel, konstante(2), '/')});
  execute_aktion(0, l);
  EXPECT_EQ(take_log(), "\n  Action: #1 : ERSTE\n  Action: #1 : ZWEITE\n  Action: #1 : DRITTE");
  // Widening the neutral system to 12 gives tones 60..71 and a period of 12;
  // then the period is set to 24 and halving the width measures 66 - 60.
  EXPECT_EQ(device.take(), "NotesCorrect 0 anker=60 breite=6 periode=6 ton=60 61 62 63 64 65\n");
}

TEST_F(Execute, EmptyListNotifiesWithoutLogging) {
  execute_aktion(4, nullptr);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "NotesCorrect 4 anker=60 breite=1 periode=1 ton=60\n");
}

TEST_F(Execute, InstrumentsOutsideTheEngineAreIgnored) {
  execute_aktion(16, neu("X", aufruf_midi_out));
  execute_aktion(-1, nullptr);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "");
}

TEST_F(Execute, LongNamesAreLoggedWhole) {
  const char* name = "EINE_SEHR_LANGE_UMSTIMMUNG_MIT_MEHR_ALS_VIERZIG_ZEICHEN";
  execute_aktion(9, neu(name, aufruf_midi_out));
  EXPECT_EQ(take_log(), std::string("\n  Action: #10 : ") + name);
}

TEST_F(Execute, LogicWithoutInitialTuningNotifiesTwice) {
  execute_aktion(0, logik_aktion("LOG", 0, nullptr));
  EXPECT_EQ(take_log(), "\n  Action: #1 : LOG");
  EXPECT_EQ(device.take(),
            "NotesCorrect 0 anker=60 breite=1 periode=1 ton=60\n"
            "NotesCorrect 0 anker=60 breite=1 periode=1 ton=60\n");
}

TEST_F(Execute, LogicActivationTunesAndHooksItsLocalTriggers) {
  // Instrument 3 has one global key trigger; logic 0 has local key A and a
  // local harmony trigger, logic 1 has local key B and no harmony triggers.
  keyboard_ereignis* global = taste(&first_keyboard[3], "G", 'G', nullptr, true);
  globale_enden(3);
  keyboard_ereignis* a = taste(&lokal_keyboard[0], "L0", 'A', nullptr, false);
  harmonie_ereignis* h = harmonie(&lokal_harmonie[0], "L0", 2, nullptr, 0, 0, nullptr);
  keyboard_ereignis* b = taste(&lokal_keyboard[1], "L1", 'B', nullptr, false);

  TSYS t = gleichstufig12();
  do_aktion* l0 = logik_aktion("L0", 0, tonsystem_aktion("T12", t));
  execute_aktion(3, l0);
  EXPECT_EQ(take_log(), "\n  Action: #4 : L0\n  Action: #4 : T12");
  EXPECT_EQ(device.take(),
            "NotesCorrect 3 " + tsys_text(t) + "\nNotesCorrect 3 " + tsys_text(t) + "\n");
  EXPECT_EQ(first_keyboard[3], global);
  EXPECT_EQ(global->next, a);
  EXPECT_EQ(first_harmonie[3], h);
  EXPECT_EQ(first_midi[3], nullptr);
  EXPECT_EQ(first_keyboard[2], nullptr);  // other instruments untouched

  // Activating the other logic replaces the hooked lists; its empty harmony
  // list unhooks the harmony trigger of the first.
  execute_aktion(3, logik_aktion("L1", 1, nullptr));
  EXPECT_EQ(global->next, b);
  EXPECT_EQ(first_harmonie[3], nullptr);

  // global_reset unhooks whatever is active and keeps the global triggers.
  execute_aktion(3, l0);
  global_reset();
  EXPECT_EQ(first_keyboard[3], global);
  EXPECT_EQ(global->next, nullptr);
  EXPECT_EQ(first_harmonie[3], nullptr);
  EXPECT_EQ(a->next, nullptr);  // the local list itself is intact
}

TEST_F(Execute, CaseChoosesTheFirstFittingBranchAndEndsTheList) {
  TSYS a = gleichstufig12();
  a.anker = 61;
  TSYS b = gleichstufig12();
  b.anker = 62;
  int16_t* sel = konstante(0);
  struct Row {
    int selector;
    std::string log;
    int anker;
  };
  const Row rows[] = {
      {1, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : EINS", 70},
      {2, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : ZWEI", 72},
      {7, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : SONST", 74},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.selector);
    global_reset();
    take_log();
    device.take();
    for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) sel[i] = static_cast<int16_t>(r.selector);
    do_aktion* fall = case_aktion("FALL", sel,
                                  {{1, false, wert_aktion("EINS", aufruf_umst_taste_abs, konstante(70))},
                                   {2, false, wert_aktion("ZWEI", aufruf_umst_taste_abs, konstante(72))},
                                   {-16960, true, wert_aktion("SONST", aufruf_umst_taste_abs, konstante(74))}});
    execute_aktion(0, liste({tonsystem_aktion("VOR", a), fall, tonsystem_aktion("NACH", b)}));
    EXPECT_EQ(take_log(), r.log);
    EXPECT_EQ(aktuelles_tonsystem[0]->anker, r.anker);  // NACH never applied
    // Only the branch's own list notifies the device.
    EXPECT_EQ(device.take(), "NotesCorrect 0 " + tsys_text(*aktuelles_tonsystem[0]) + "\n");
  }
}

TEST_F(Execute, CaseWithoutFittingBranchGoesOn) {
  TSYS b = gleichstufig12();
  do_aktion* fall = case_aktion("FALL", konstante(5), {{1, false, neu("EINS", aufruf_midi_out)}});
  execute_aktion(0, liste({fall, tonsystem_aktion("NACH", b)}));
  EXPECT_EQ(take_log(), "\n  Action: #1 : FALL\n  Action: #1 : NACH");
  EXPECT_EQ(device.take(), "NotesCorrect 0 " + tsys_text(b) + "\n");
}

TEST_F(Execute, ReanchoringKeepsSilentTonesSilentAndSwapsThePool) {
  TSYS t = gleichstufig12();
  t.ton[0] = 0;  // tone 0 silent: no reference at position 0
  t.ton[5] = 0;
  *aktuelles_tonsystem[1] = t;
  TSYS* vorher = aktuelles_tonsystem[1];
  TSYS* frei = freies_tonsystem;
  change_anker(1, 62);
  // Position 1 is the first where tone and key 63 both sound: key 63 keeps 63.
  EXPECT_EQ(tsys_text(*aktuelles_tonsystem[1]), "anker=62 breite=12 periode=12 ton=- 63 64 65 66 - 68 69 70 71 72 73");
  EXPECT_EQ(aktuelles_tonsystem[1], frei);
  EXPECT_EQ(freies_tonsystem, vorher);
}

TEST_F(Execute, ReanchoringWithoutAnyReferenceKeepsTheToneValues) {
  // One tone per octave: every key but the anchor's octaves is silent, so
  // re-anchoring by one key finds no key that sounds at a sounding position.
  TSYS t{};
  t.anker = 60;
  t.breite = 12;
  t.periode = 12 * HT;
  t.ton[0] = 60 * HT;
  *aktuelles_tonsystem[0] = t;
  change_anker(0, 61);
  EXPECT_EQ(tsys_text(*aktuelles_tonsystem[0]), "anker=61 breite=12 periode=12 ton=60 - - - - - - - - - - -");
}

TEST_F(Execute, WidthChangesWithSilentReferences) {
  struct Row {
    const char* was;
    int neu;
    std::string tsys;
  };
  TSYS t = gleichstufig12();
  t.ton[0] = 0;
  const Row rows[] = {
      // Key 60 is silent: the distance from key 61 to key 68 is used.
      {"narrow to 7", 7, "anker=60 breite=7 periode=7 ton=- 61 62 63 64 65 66"},
      // Widening continues the old system: positions that repeat tone 0 stay silent.
      {"widen to 13", 13, "anker=60 breite=13 periode=13 ton=- 61 62 63 64 65 66 67 68 69 70 71 -"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.was);
    *aktuelles_tonsystem[0] = t;
    change_breite(0, r.neu);
    EXPECT_EQ(tsys_text(*aktuelles_tonsystem[0]), r.tsys);
  }
  // No sounding pair at all: the period stays.
  TSYS eins{};
  eins.anker = 60;
  eins.breite = 12;
  eins.periode = 12 * HT;
  eins.ton[0] = 60 * HT;
  *aktuelles_tonsystem[0] = eins;
  change_breite(0, 5);
  EXPECT_EQ(tsys_text(*aktuelles_tonsystem[0]), "anker=60 breite=5 periode=12 ton=60 - - - -");
}

TEST_F(Execute, GlobalResetClearsKeysAndPatternsButNotParameters) {
  *aktuelles_tonsystem[7] = gleichstufig12();
  liegende_tasten_max[7] = 1;
  liegende_tasten[7][0] = 64;
  update_pattern(7);
  laufzeit_abstand[7] = 3;
  laufzeit_zentrum[7] = 4;
  aktuelles_keyboard_instrument = 7;
  global_reset();
  EXPECT_EQ(tsys_text(*aktuelles_tonsystem[7]), "anker=60 breite=1 periode=1 ton=60");
  EXPECT_EQ(tsys_text(*freies_tonsystem), "anker=60 breite=1 periode=1 ton=60");
  EXPECT_EQ(liegende_tasten_max[7], 0);
  for (int16_t n : pattern[7].tonigkeit) EXPECT_EQ(n, 0);
  EXPECT_EQ(laufzeit_abstand[7], 3);
  EXPECT_EQ(laufzeit_zentrum[7], 4);
  EXPECT_EQ(aktuelles_keyboard_instrument, 7);
}

}  // namespace
}  // namespace kvar
