// The statistics of a performance (/stats): what a tuning did to a score,
// summed up from the engine's reports. A StatisticsRecorder is one more
// listener of the output stage; it keeps, per sounding note, only the
// pitch it sounds at now, and per instrument the tone system in force, so
// a score of millions of notes costs a few bytes a sounding note.
//
// What counts (the README lists the fields as the files name them):
//  - every note started, and of them those that are silent all the time
//    they sound (their key has no tone);
//  - a note's deviation is its pitch less the equal-tempered pitch of the
//    key the score plays, in cents, as the pictures show it. A pitch
//    counts only if the note sounds at it for a time: a pitch replaced at
//    the instant the note starts (the chord that starts with it re-anchors
//    the scale) or at the instant it ends does not;
//  - a note is off equal temperament when one of the pitches it sounds at
//    deviates by more than 0.001 cent; re-pitched while it sounds when it
//    sounds at a second pitch that differs from the one before by more
//    than 0.001 cent;
//  - the largest absolute deviation of any pitch a note sounds at, and the
//    mean of the absolute deviations the sounding notes start with;
//  - the actions executed, and the tone-system changes: the instants after
//    which an instrument plays in a tone system other than the one after
//    the instant before (the first compared with the tone system before the
//    performance), so that two changes at one instant, as the notes of a
//    chord come one by one, count as one, or none when they end where they
//    began;
//  - for each instrument that plays or is retuned and retunes (one of its
//    tone systems after an instant is not equal temperament, or differs
//    from the one before), the deviation of
//    its tone system's anchor (the anchor's tone, or the first tone above
//    it when the anchor has none) at the start (the tone system in force
//    after the first instant), at the end, its lowest and its highest.
//
// The texts: the per-score JSON document (NAME.kvar.json), and the rows of
// the corpus table, CSV (RFC 4180: a field with a comma, a quote or a line
// end quoted, its quotes doubled) or JSON Lines. Names are written as JSON
// strings escaped; a name that is not valid UTF-8 is read as Latin-1.
// Numbers are written with four decimals, "." as decimal point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/retuning_tables.h"
#include "engine/note_id_map.h"
#include "engine/performance.h"

namespace kvar {

// The anchor of one instrument that retunes, in cents from equal
// temperament.
struct AnchorDrift {
  int instrument = 0;  // from 0; the texts count from 1, as the action log does
  double start = 0, end = 0, lowest = 0, highest = 0;
  // The deviation over the piece, at most kDriftPoints points (the lowest
  // and the highest of each stretch of the piece where there were more),
  // for the corpus picture. A point without tone breaks the line.
  struct Point {
    double at = 0;  // the share of the piece, 0 .. 1
    bool has_tone = true;
    double cents = 0;
  };
  std::vector<Point> line;
};

struct ScoreStatistics {
  std::string score;  // the score file, as the run named it (the recorder leaves it empty)
  int64_t notes = 0;
  int64_t silent_notes = 0;
  int64_t notes_off_equal_temperament = 0;
  int64_t notes_repitched = 0;
  int64_t actions = 0;
  int64_t tone_system_changes = 0;
  double largest_deviation = 0;      // cents, absolute
  double largest_signed = 0;         // the same with its sign (for the corpus picture)
  double mean_deviation = 0;         // cents, absolute
  std::vector<AnchorDrift> anchors;  // by instrument
  ScoreTime end;                     // the latest time reported
};

// The points a drift line keeps at most.
constexpr size_t kDriftPoints = 400;
// A pitch within this of another (or of equal temperament) is the same.
constexpr double kSameCents = 0.001;

class StatisticsRecorder : public PerformanceListener {
 public:
  // The tone systems every instrument plays in before the performance.
  void Start(const ToneSystem* const current[kInstrumentCount]);

  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;
  void action_executed(ScoreTime time, int instrument, std::string_view name) override;
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override;

  // Ends the notes still sounding and gives the figures.
  ScoreStatistics Finish();

 private:
  struct Sounding {
    int key = 0;
    ScoreTime start;  // of the pitch it sounds at now
    Pitch pitch;
    bool first = true;       // the pitch now is the note's first
    bool sounded = false;    // a pitch of it sounded for a time
    bool off = false;        // one of them was off equal temperament
    bool repitched = false;  // it sounded at a second pitch
    bool has_last = false;   // last: the last pitch that sounded, not silent
    bool in_use = false;
    Pitch last;
  };
  // The pitch the note sounds at now has sounded for a time.
  void Sounded(Sounding& note);
  void Ended(Sounding& note);
  void Saw(ScoreTime time) {
    if (figures_.end < time) figures_.end = time;
  }
  struct Anchor {
    ScoreTime time;
    bool has_tone = false;
    double cents = 0;
  };
  // An instrument's anchor: the one of the latest instant (a later report
  // of the same instant replaces it), and those before it, thinned to
  // kDriftPoints at the end.
  struct AnchorLine {
    bool used = false;  // a note of it sounded, or its tone system was reported
    bool retunes = false;
    ToneSystem before = {};        // after the last instant committed
    ToneSystem latest_tones = {};  // after the latest instant
    bool pending = false;          // latest holds the latest instant's anchor
    Anchor latest;
    std::vector<Anchor> points;
    bool any_tone = false;
    double start = 0, end = 0, lowest = 0, highest = 0;
  };
  // The anchor and the tone system of an instrument from time on.
  void AnchorAt(ScoreTime time, AnchorLine& line, const ToneSystem& tones);
  void Commit(AnchorLine& line);

  ScoreStatistics figures_;
  // The sounding notes: each note's place in notes_, whose free places
  // are listed in free_, so that Finish finds the notes still sounding.
  NoteIdMap<uint32_t> sounding_;
  std::vector<Sounding> notes_;
  std::vector<uint32_t> free_;
  double deviation_sum_ = 0;
  int64_t deviation_count_ = 0;
  AnchorLine anchors_[kInstrumentCount];
};

// Whether two tone systems give every key the same pitch.
bool SameToneSystem(const ToneSystem& a, const ToneSystem& b);

// The per-score document: the score and tuning as named, the keys typed,
// the figures and the run's time in seconds. Ends with a line feed.
std::string StatisticsJson(const std::string& score, const std::string& tuning,
                           const std::string& keys, const ScoreStatistics& figures, double seconds);

// The corpus table: CSV with a header line, or JSON Lines, one line (a CSV
// row may hold line feeds in a quoted name) a score; the run's time is not
// in them, so that tables of the same scores are the same.
enum class TableFormat { Csv, JsonLines };
std::string StatisticsTableHeader(TableFormat format);  // empty for JSON Lines
std::string StatisticsTableRow(TableFormat format, const std::string& score,
                               const ScoreStatistics& figures);

// The texts of the formats, for the tests and the table's other users.
std::string JsonString(const std::string& text);
std::string CsvField(const std::string& text);
// Four decimals, "." as decimal point, never "-0.0000".
std::string FixedNumber(double value);

}  // namespace kvar
