// AnaMark tuning files (.tun) as tunings: the reader of the format's
// [Tuning] and [Exact Tuning] sections, and the tone system that the pitches
// of the 128 MIDI keys make.
//
// A .tun is lines: "[Section]" headers, "name = value" entries and
// comments after ";". [Tuning] gives MIDI notes 0..127 in whole cents above
// 8.1757989156 Hz (note 0 of A = 440 Hz), "note 60 = 6000"; a note it does
// not give keeps 100 cents a note. [Exact Tuning] gives them in cents with
// decimals (an exponent is allowed) above its BaseFreq (8.1757989156 Hz
// unless given), and may give only some: the notes up to the highest one
// given, H, keep 100 cents a note where they are not given, and the notes
// above repeat them, each H notes higher by the rise from note 0 to note H.
// When both sections are there, [Exact Tuning] is the tuning. The other
// sections ([Scale Begin], [Info], [Functional Tuning], ...) say nothing
// the tuning needs and are passed over; a file that tunes only in
// [Functional Tuning] is refused.
//
// The reader refuses what it cannot read exactly, naming the file and the
// line: a file larger than 1 MB (no tuning is), a zero byte, a line that is
// neither header, entry nor comment, an entry of a tuning section other
// than its notes (and BaseFreq), a note number outside 0..127 (the format
// asks to ignore them; Kvar refuses them rather than read a file meant for
// another keyboard as a different tuning), a note given twice, a value
// that is no number, a pitch more than 10000 semitones from key 0 (no
// tone system reaches it), and a file without a tuning section. Only a
// regular file is read (a FIFO or a device is refused without waiting for
// it).
//
// A tone system repeats its places every period, so the keys make one
// only when their pitches repeat: the tuning of the keys is the narrowest
// tone system (1 to 72 places) whose pitches are those of the 128 keys,
// for [Exact Tuning] within 0.00001 cent (the rounding of the six decimals
// Kvar writes), else within 0.01 cent; for the whole cents of [Tuning]
// within 1 cent. A .tun cannot say that a key has no tone; Kvar writes
// such keys at their equal-tempered pitch and names them in a comment
// ("; Kvar: keys without tone: 1, 3, 6-8"). Read back, a key so named that
// still has its equal-tempered pitch fits any pitch, and a place of the
// tone system all of whose keys are such keys has no tone. A tuning that
// does not repeat is refused, and so is one whose tones or period lie
// beyond the pitch scale (128 semitones either side of key 0; the keys
// themselves may lie beyond it, as those of a tone system may).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "messages/message.h"
#include "scala/scala.h"

namespace kvar {

// The ways a .tun is refused. The texts, German and English, are in the
// module's table; each names the file and, but for CannotOpen and
// NotAFile, the line.
enum class TunError {
  None = 0,
  CannotOpen,      // the file cannot be opened or read
  NotAFile,        // a folder, FIFO, device or socket
  TooLarge,        // more than 1 MB
  ZeroByte,        // a zero byte, which no text holds
  BadLine,         // neither [section], entry = value nor comment
  UnknownEntry,    // an entry of [Tuning] or [Exact Tuning] other than its notes
  BadNote,         // a note number outside 0..127; number: the figure
  NoteTwice,       // number: the note, expected: the line it was first given on
  SectionTwice,    // number: the line of the first
  BadWholeCents,   // [Tuning]: a whole number of cents is expected
  BadCents,        // [Exact Tuning]: a number of cents is expected
  BadBaseFreq,     // a frequency above 0 is expected
  OutOfRange,      // a pitch more than 10000 semitones from key 0
  NoTuning,        // neither [Tuning] nor [Exact Tuning]
  OnlyFunctional,  // the tuning is in [Functional Tuning] only
  NoRepetition,    // the keys' pitches repeat within no 72 keys
  ToneOutOfRange,  // a tone or the period of their tone system beyond the pitch scale
  Count
};

// Where reading stopped and why. `line` counts from 1.
struct TunFailure {
  TunError error = TunError::None;
  std::string file;
  int line = 0;
  int number = 0;
  int expected = 0;
};

// The program's message of a failure (messages/message.h), its place shown
// as the Scala reader's is: "AnaMark-Datei <file>, Zeile <n>: ..."
// ("AnaMark file <file>, line <n>: ...").
Message TunFailureMessage(const TunFailure& failure);
// Its text, Latin-1, in German or English.
std::string TunMessage(const TunFailure& failure, bool english = false);

// The largest .tun the reader takes.
constexpr long kTunMaxBytes = 1 << 20;

// The pitches a .tun gives the MIDI keys.
struct TunKeys {
  // Pitch of each key in cents above key 0 of equal temperament (8.1757989
  // Hz; key 69 at 6900 is 440 Hz).
  std::array<double, 128> cents{};
  // The keys Kvar's comment names as without tone, at their equal-tempered
  // pitch.
  std::array<bool, 128> withoutTone{};
  bool exact = false;   // from [Exact Tuning] (else whole cents of [Tuning])
  int sectionLine = 0;  // the line of the section's header
  std::string file;
};

// Reads a .tun from its text (`file` names it in messages), or from the
// file of that name. False, with failure filled in, when it is refused.
bool ReadTun(const std::string& text, const std::string& file, TunKeys& keys, TunFailure& failure);
bool ReadTunFile(const std::string& file, TunKeys& keys, TunFailure& failure);

// The tone system the keys make, as a keyboard tuning (anchor, the
// frequencies of one period of keys, 0 for a place without tone, and the
// period in cents); keysWithoutTone lists the MIDI keys of its places
// without tone. False with NoRepetition when no tone system fits.
bool TuneKeys(const TunKeys& keys, ScalaTuning& tuning, std::vector<int>& keysWithoutTone,
              TunFailure& failure);

// Whether a file name ends in ".tun" (in any case).
bool IsTunFileName(const std::string& file);

}  // namespace kvar
