// Tests of the run-time protocol: the exact lines of the four reports.
#include "engine/protocol.h"

#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::gleichstufig12;

constexpr int32_t HT = EINHEITEN_PRO_HALBTON;

class Protocol : public EngineFixture {
 protected:
  void halten(int instr, std::initializer_list<int> keys) {
    liegende_tasten_max[instr] = 0;
    for (int k : keys) liegende_tasten[instr][liegende_tasten_max[instr]++] = static_cast<int16_t>(k);
  }
};

TEST_F(Protocol, ToneSystemReport) {
  protokoll_aktuelles_tonsystem(0);
  EXPECT_EQ(protokoll_string,
            "Tonsystem: (#1)\nAnker= 60\nBreite= 1\nPeriode= 100.0 cent\n 0 : 261.6 Hz (60.00)");
  EXPECT_EQ(protokoll_ausgabezeile, 5);

  TSYS t = gleichstufig12();
  t.breite = 4;
  t.anker = 57;
  t.ton[1] = 61 * HT + HT / 2;
  t.ton[3] = 0;
  t.periode = 3 * HT;
  *aktuelles_tonsystem[11] = t;
  protokoll_aktuelles_tonsystem(11);
  EXPECT_EQ(protokoll_string,
            "Tonsystem: (#12)\nAnker= 57\nBreite= 4\nPeriode= 300.0 cent\n"
            " 0 : 261.6 Hz (60.00)\n 1 : 285.3 Hz (61.50)\n 2 : 293.7 Hz (62.00)\n 3 : %");
}

TEST_F(Protocol, SoundingFrequenciesReport) {
  protokoll_liegende_frequenzen(3);
  EXPECT_EQ(protokoll_string, "Liegende T\xF6ne: (#4)");
  TSYS t = gleichstufig12();
  t.ton[1] = 61 * HT + HT / 2;
  t.ton[3] = 0;
  *aktuelles_tonsystem[3] = t;
  halten(3, {69, 61, 63, 5});
  protokoll_liegende_frequenzen(3);
  EXPECT_EQ(protokoll_string,
            "Liegende T\xF6ne: (#4)\n"
            "69 :    440.0 Hz ( 69.00)\n"
            "61 :    285.3 Hz ( 61.50)\n"
            "63 : %\n"
            " 5 :     10.9 Hz (  5.00)");
}

TEST_F(Protocol, ToneRelationsReport) {
  *aktuelles_tonsystem[0] = gleichstufig12();
  protokoll_aktuelle_relationen(0);
  EXPECT_EQ(protokoll_string,
            "Aktuelle Relationen: (#1)\nbzgl. [0]\n 1:100.0 cent\n 2:200.0 cent\n 3:300.0 cent\n 4:400.0 cent\n"
            " 5:500.0 cent\n 6:600.0 cent\n 7:700.0 cent\n 8:800.0 cent\n 9:900.0 cent\n10:1000.0 cent\n"
            "11:1100.0 cent");

  TSYS t = gleichstufig12();
  t.breite = 5;
  t.ton[0] = 0;
  t.ton[3] = 0;
  *aktuelles_tonsystem[0] = t;
  protokoll_aktuelle_relationen(0);
  EXPECT_EQ(protokoll_string, "Aktuelle Relationen: (#1)\nbzgl. [1]\n 2:100.0 cent\n 3:%\n 4:300.0 cent");

  for (int i = 0; i < 5; ++i) t.ton[i] = 0;
  *aktuelles_tonsystem[0] = t;
  protokoll_aktuelle_relationen(0);
  EXPECT_EQ(protokoll_string, "Aktuelle Relationen: (#1)\nbzgl. [5]");
}

TEST_F(Protocol, SoundingRelationsReport) {
  protokoll_liegende_relationen(15);
  EXPECT_EQ(protokoll_string, "Liegende Relationen (#16):");
  TSYS t = gleichstufig12();
  t.ton[1] = 61 * HT + HT / 2;
  t.ton[3] = 0;
  *aktuelles_tonsystem[15] = t;
  halten(15, {60, 64, 63, 62, 61});
  protokoll_liegende_relationen(15);
  EXPECT_EQ(protokoll_string,
            "Liegende Relationen (#16):\n400.00 cent\n  %\n6200.00 cent\n-50.00 cent");
  EXPECT_EQ(protokoll_ausgabezeile, 5);
}

TEST_F(Protocol, WideReportsAreKeptWhole) {
  TSYS t{};
  t.anker = 60;
  t.breite = MAX_BREITE;
  t.periode = 12 * HT;
  for (int i = 0; i < MAX_BREITE; ++i) t.ton[i] = 60 * HT + i * (HT / 6);
  *aktuelles_tonsystem[0] = t;
  protokoll_aktuelles_tonsystem(0);
  EXPECT_EQ(protokoll_ausgabezeile, 4 + MAX_BREITE);
  EXPECT_GT(protokoll_string.size(), 1200u);
  const std::string letzte = "71 : 518.2 Hz (71.83)";
  EXPECT_EQ(protokoll_string.substr(protokoll_string.size() - letzte.size()), letzte);
}

TEST_F(Protocol, FormattedLinesHaveNoLengthLimit) {
  init_laufzeit_protokoll();
  std::string lang(600, 'x');
  laufzeit_protokoll("%s|%d", lang.c_str(), 7);
  laufzeit_message("");
  laufzeit_message("z");
  EXPECT_EQ(protokoll_string, lang + "|7\n\nz");
  EXPECT_EQ(protokoll_ausgabezeile, 3);
}

}  // namespace
}  // namespace kvar
