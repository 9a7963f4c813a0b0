// MidiWriter: engine notes to a Standard MIDI File (format 0, one track).
//
// Pitches between the semitones are played the way multi-channel microtonal
// players do it: a note sounds alone on its channel, on the MIDI note nearest
// its pitch, and the channel's pitch bend carries the rest. The bend range is
// set by RPN 0 on every melodic channel at the start. Channels are taken in
// rotation (the one freed longest ago first), so a released note can ring
// out before its channel is bent for another note; when all channels of the
// box sound, the oldest note is ended to make room rather than sharing a
// channel at a wrong pitch. A re-pitch of a held note is a new bend on its
// channel; only a change beyond the bend range strikes the note again.
//
// Time comes from AddTime as an exact fraction of whole notes and is turned
// into ticks from the running total, so rounding never accumulates; or,
// after FollowReportTimes, from the exact score time each report carries,
// rounded the same way. Events arrive in time order, so the track is
// written as they come. A file ends at kMidiLastTick: a performance that
// goes on past it (a tiny <divisions> makes a note last 10^18 quarters) is
// not written at all, instead of bridging the pause with billions of empty
// events.
#include "writers/out_midi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "compiler/declarations.h"
#include "files/atomic_file.h"
#include "guido/token_tree.h"
#include "midi/general_midi.h"
#include "midi/midi_file.h"
#include "writers/out_gis.h"

namespace kvar {

namespace {

constexpr int DrumChannel = 9;
constexpr int DefaultVelocity = 100;
// Longest delta time a variable-length quantity can carry.
constexpr int64_t MaxDelta = 0x0FFFFFFF;

void PutVarLen(std::string& out, uint32_t v) {
  char bytes[4];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out += static_cast<char>(bytes[--n] | 0x80);
  out += bytes[0];
}

void PutBig(std::string& out, uint32_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Ticks of a time in whole notes, rounded to the nearest tick.
int64_t TicksOf(frac t) {
  int64_t n = t.n, d = t.d;
  if (d == 0) return 0;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (n <= 0) return 0;
  const int64_t perWhole = 4 * MidiTicksPerQuarter;
  return (2 * n * perWhole + d) / (2 * d);
}

// The same for an exact score time, in 128 bits so that no time wraps.
int64_t TicksOf(const ScoreTime& t) {
  if (t.numerator() <= 0) return 0;
  const __int128 perWhole = 4 * MidiTicksPerQuarter;
  __int128 n = t.numerator(), d = t.denominator();
  __int128 ticks = (2 * n * perWhole + d) / (2 * d);
  return ticks > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ticks);
}

// Number of data bytes that follow a channel status byte.
int DataBytes(int status) {
  int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The 14-bit pitch-bend value of a deviation in semitones, 8192 = none.
int BendValue(double semitones) {
  long v = 8192 + std::lround(semitones * 8192 / MidiBendRange);
  return static_cast<int>(v < 0 ? 0 : v > 16383 ? 16383 : v);
}

}  // namespace

std::vector<int> MidiChannelsOfBox(const ChannelRouting& channel_routing, int box) {
  std::vector<int> channels;
  if (is_instrument(box)) {
    const int16_t* own = channel_routing[box];
    int u = own[2];
    // A redirected box plays where its redirection leads; its own range
    // counts only when that one has none.
    const int16_t* rows[2] = {is_instrument(u) ? channel_routing[u] : own, own};
    for (const int16_t* r : rows) {
      if (r[0] >= 1 && r[0] <= r[1] && r[1] <= 16) {
        for (int c = r[0]; c <= r[1]; ++c)
          if (c - 1 != DrumChannel) channels.push_back(c - 1);
      }
      if (!channels.empty()) break;
    }
  }
  if (channels.empty()) {
    for (int c = 0; c < 16; ++c)
      if (c != DrumChannel) channels.push_back(c);
  }
  return channels;
}

bool MidiTempoOfText(const char* text, int32_t& microsPerQuarter) {
  if (!text) return false;
  auto number = [](const char*& q, double& v) {
    bool any = false;
    v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) {
      if (v < 1e9) v = v * 10 + (*q - '0');
      any = true;
    }
    return any;
  };
  for (const char* p = text; *p; ++p) {
    const char* q = p;
    if (*q == '[') ++q;
    double num, den, bpm;
    bool hasNum = number(q, num);
    if (*q != '/') continue;
    ++q;
    if (!number(q, den)) continue;
    int dots = 0;
    for (; *q == '.'; ++q) ++dots;
    if (*q == ']') ++q;
    while (*q == ' ') ++q;
    if (*q != '=') continue;
    ++q;
    while (*q == ' ') ++q;
    if (!number(q, bpm)) continue;
    if (*q == '.') {
      ++q;
      double scale = 0.1;
      for (; std::isdigit(static_cast<unsigned char>(*q)); ++q, scale /= 10)
        bpm += (*q - '0') * scale;
    }
    if (!hasNum) num = 1;
    if (num <= 0 || den <= 0 || bpm <= 0) return false;
    // A dotted value lasts 1.5 (two dots 1.75, ...) times as long.
    double length = num / den * (2 - std::pow(0.5, dots));
    double micros = 60e6 / bpm * 0.25 / length;
    if (!(micros >= 1 && micros <= 0xFFFFFF)) return false;
    microsPerQuarter = static_cast<int32_t>(std::lround(micros));
    return true;
  }
  return false;
}

MidiWriter::MidiWriter(const ChannelRouting& routing, const NoteSources* sources,
                       bool tuningMessages)
    : Routing(&routing), Sources(sources), TuningMessages(tuningMessages) {
  for (int& p : ChannelProgram) p = -1;
  for (int& p : ChannelTuning) p = -1;
  for (size_t& slot : SoundingOn) slot = NoNote;
  for (auto& row : Tuned)
    for (int32_t& v : row) v = -1;
  std::string tempo = "\xFF\x51\x03";
  PutBig(tempo, MidiDefaultTempo, 3);
  Event(tempo);
  for (int c = 0; c < 16 && !TuningMessages; ++c) {
    if (c == DrumChannel) continue;
    // RPN 0 (pitch-bend sensitivity) = MidiBendRange semitones, then the
    // null RPN so that later data entries change nothing.
    Send(0xB0, c, 101, 0);
    Send(0xB0, c, 100, 0);
    Send(0xB0, c, 6, MidiBendRange);
    Send(0xB0, c, 38, 0);
    Send(0xB0, c, 101, 127);
    Send(0xB0, c, 100, 127);
  }
}

int64_t MidiWriter::CurrentTick() const {
  return ClockFromReports ? TicksOf(ReportNow) : TicksOf(Now);
}

void MidiWriter::Event(const std::string& bytes) {
  if (Finished || Overlong) return;
  int64_t tick = CurrentTick();
  if (tick < LastTick) tick = LastTick;
  if (static_cast<uint64_t>(tick) > kMidiLastTick) {
    Overlong = true;
    return;
  }
  int64_t delta = tick - LastTick;
  // A pause longer than one delta can carry is bridged by empty text events
  // (eight at most, within kMidiLastTick).
  while (delta > MaxDelta) {
    PutVarLen(Track, static_cast<uint32_t>(MaxDelta));
    Track += std::string("\xFF\x01\x00", 3);
    delta -= MaxDelta;
  }
  PutVarLen(Track, static_cast<uint32_t>(delta));
  Track += bytes;
  LastTick = tick;
}

void MidiWriter::Send(int status, int channel, int data1, int data2) {
  std::string e;
  e += static_cast<char>(status | channel);
  e += static_cast<char>(data1 & 0x7F);
  if (DataBytes(status) == 2) e += static_cast<char>(data2 & 0x7F);
  Event(e);
}

void MidiWriter::Bend(int channel, double semitones) {
  int v = BendValue(semitones);
  Send(0xE0, channel, v & 0x7F, v >> 7);
  CurrentBend[channel] = v;
}

void MidiWriter::Stop(Note& n) {
  if (n.Channel < 0) return;
  Send(0x80, n.Channel, n.Key, 64);
  Busy[n.Channel] = false;
  SoundingOn[n.Channel] = NoNote;
  FreedAt[n.Channel] = ++Counter;
  n.Channel = -1;
}

int MidiWriter::FreeChannel(const std::vector<int>& channels) {
  int best = -1;
  for (int c : channels)
    if (!Busy[c] && (best < 0 || FreedAt[c] < FreedAt[best])) best = c;
  if (best >= 0) return best;
  // Every channel of the list is busy: the note struck longest ago on one
  // of them ends (a channel sounds one note at a time).
  Note* oldest = nullptr;
  for (int c : channels) {
    if (SoundingOn[c] == NoNote) continue;
    Note& n = Notes[SoundingOn[c]];
    if (!oldest || n.Order < oldest->Order) oldest = &n;
  }
  if (!oldest) return channels.front();
  int c = oldest->Channel;
  Stop(*oldest);
  return c;
}

size_t MidiWriter::AddNote(const Note& n) {
  size_t slot = FreeSlot;
  if (slot != NoNote) {
    FreeSlot = Notes[slot].Next;
    Notes[slot] = n;
  } else {
    slot = Notes.size();
    Notes.push_back(n);
  }
  Notes[slot].Next = NoNote;
  if (const size_t* first = FirstSlotOf.find(n.Id)) {
    size_t last = *first;
    while (Notes[last].Next != NoNote) last = Notes[last].Next;
    Notes[last].Next = slot;
  } else {
    FirstSlotOf.set(n.Id, slot);
  }
  if (n.Channel >= 0) SoundingOn[n.Channel] = slot;
  return slot;
}

MidiWriter::Note* MidiWriter::FirstNote(NoteId id) {
  const size_t* first = FirstSlotOf.find(id);
  return first ? &Notes[*first] : nullptr;
}

// Sets key of the tuning program of box to pitch: a real-time single-note
// tuning change, a semitone and 14 bits of one.
void MidiWriter::Tune(int box, int key, Pitch pitch) {
  int64_t steps = (pitch.units + 512) >> 10;  // 2^24 units a semitone, 2^14 steps
  steps = std::min<int64_t>(std::max<int64_t>(steps, 0), int64_t(127) << 14);
  // A retuning re-pitches every sounding note, most to the pitch they have.
  bool cached = box >= 0 && box < 16;
  if (cached && Tuned[box][key] == steps) return;
  if (cached) Tuned[box][key] = int32_t(steps);
  std::string e = "\xF0\x0B\x7F\x7F\x08\x02";
  e += static_cast<char>(box & 0x7F);
  e += '\x01';
  e += static_cast<char>(key);
  e += static_cast<char>(steps >> 14);
  e += static_cast<char>((steps >> 7) & 0x7F);
  e += static_cast<char>(steps & 0x7F);
  e += '\xF7';
  Event(e);
}

void MidiWriter::note_started(ScoreTime time, NoteId id, int instrument, int engineKey,
                              Pitch sounding) {
  if (Finished) return;
  SetTime(time);
  if (TuningMessages) {
    // The note sounds on the engine's key, tuned to its pitch; a pitch
    // beyond the MIDI keys is not played, as with bends.
    if (sounding.silent || engineKey < 0 || engineKey > 127 || sounding.units < 0 ||
        sounding.units > (int64_t(128) << 24))
      return;
    int c = FreeChannel(MidiChannelsOfBox(*Routing, instrument));
    Busy[c] = true;
    int program = SettingOf(Programs, id);
    if (program >= 0 && ChannelProgram[c] != program) {
      Send(0xC0, c, program, 0);
      ChannelProgram[c] = program;
    }
    if (ChannelTuning[c] != instrument) {
      Send(0xB0, c, 101, 0), Send(0xB0, c, 100, 4), Send(0xB0, c, 6, 0);
      Send(0xB0, c, 101, 0), Send(0xB0, c, 100, 3), Send(0xB0, c, 6, instrument);
      Send(0xB0, c, 101, 127), Send(0xB0, c, 100, 127);
      ChannelTuning[c] = instrument;
    }
    Tune(instrument, engineKey, sounding);
    int velocity = SettingOf(Velocities, id);
    Send(0x90, c, engineKey, velocity >= 0 ? velocity : DefaultVelocity);
    AddNote(Note{id, instrument, c, engineKey, ++Counter, LastTick, 0, NoNote});
    return;
  }
  int key;
  double pitch;
  WrittenKeyOf(sounding, key, pitch, nullptr, &Deviations);
  // A silent key sounds nothing, and MIDI has no notes outside 0..127.
  if (key == NoKey || key < 0 || key > 127) return;
  int c = FreeChannel(MidiChannelsOfBox(*Routing, instrument));
  Busy[c] = true;
  int program = SettingOf(Programs, id);
  if (program >= 0 && ChannelProgram[c] != program) {
    Send(0xC0, c, program, 0);
    ChannelProgram[c] = program;
  }
  Bend(c, pitch);
  size_t bendAt = Track.size() - 2;
  int velocity = SettingOf(Velocities, id);
  Send(0x90, c, key, velocity >= 0 ? velocity : DefaultVelocity);
  AddNote(Note{id, instrument, c, key, ++Counter, LastTick, bendAt, NoNote});
}

void MidiWriter::note_ended(ScoreTime time, NoteId id) {
  SetTime(time);
  const size_t* first = FirstSlotOf.find(id);
  if (!first) return;
  size_t slot = *first;
  Note& n = Notes[slot];
  Stop(n);
  if (n.Next != NoNote)
    FirstSlotOf.set(id, n.Next);
  else
    FirstSlotOf.erase(id);
  n.Next = FreeSlot;
  FreeSlot = slot;
}

void MidiWriter::NoteEnd(NoteId id) {
  for (Note* n = FirstNote(id); n; n = n->Next != NoNote ? &Notes[n->Next] : nullptr) {
    if (n->Channel >= 0) {
      Stop(*n);
      return;
    }
  }
}

void MidiWriter::note_retuned(ScoreTime time, NoteId id, Pitch sounding) {
  SetTime(time);
  Note* found = FirstNote(id);
  if (!found || found->Channel < 0) return;
  Note& n = *found;
  if (TuningMessages) {
    if (sounding.silent)
      Stop(n);
    else
      Tune(n.Instr, n.Key, sounding);
    return;
  }
  int key;
  double pitch;
  WrittenKeyOf(sounding, key, pitch, nullptr, &Deviations);
  if (key == NoKey) {
    Stop(n);
    return;
  }
  double deviation = pitch + (key - n.Key);
  if (std::fabs(deviation) * 8192 / MidiBendRange <= 8191) {
    // A retuning reports every sounding note of the instrument, most of
    // them at the pitch they have: those need no message.
    int v = BendValue(deviation);
    if (v == CurrentBend[n.Channel]) return;
    if (n.Start == CurrentTick() && !Finished) {
      // Re-pitched at the instant it starts (a chord whose last note
      // retunes the first ones): the note starts at its new pitch, as the
      // written score shows it, instead of sliding at its attack.
      Track[n.BendAt] = static_cast<char>(v & 0x7F);
      Track[n.BendAt + 1] = static_cast<char>(v >> 7);
      CurrentBend[n.Channel] = v;
    } else {
      Bend(n.Channel, deviation);
    }
    return;
  }
  // Beyond the bend range: strike the note again at its new semitone.
  int c = n.Channel;
  Send(0x80, c, n.Key, 64);
  if (key < 0 || key > 127) {
    Busy[c] = false;
    SoundingOn[c] = NoNote;
    FreedAt[c] = ++Counter;
    n.Channel = -1;
    return;
  }
  Bend(c, pitch);
  n.BendAt = Track.size() - 2;
  n.Start = LastTick;
  Send(0x90, c, key, DefaultVelocity);
  n.Key = key;
}

int MidiWriter::SettingOf(const VoiceSettings& settings, NoteId id) const {
  if (settings.empty() || !Sources) return -1;
  const NoteSource* source = Sources->find(id);
  if (!source) return -1;
  for (const auto& s : settings)
    if (s.first == source->voice) return s.second;
  return -1;
}

void MidiWriter::PassToken(const VoiceId& voice, GuidoToken* token, char turn) {
  TokenType type = TypeOfToken(token);
  if (turn == 0 && (type == TokenTag || type == TokenTagBegin)) {
    GuidoTag* tag = static_cast<GuidoTag*>(token);
    if (tag->Id == TagInstr || tag->Id == TagIntens) {
      // The first text names the program or the dynamic; an unknown one
      // changes nothing.
      for (GuidoToken* p = tag->Params; p; p = p->Next) {
        if (TypeOfToken(p) != TokenParamText) continue;
        const char* text = static_cast<GuidoParamText*>(p)->s;
        int value = tag->Id == TagInstr ? GeneralMidiProgram(text) : DynamicVelocity(text);
        if (value < 0) break;
        VoiceSettings& settings = tag->Id == TagInstr ? Programs : Velocities;
        auto it = std::find_if(settings.begin(), settings.end(),
                               [&](const std::pair<VoiceId, int>& s) { return s.first == voice; });
        if (it != settings.end())
          it->second = value;
        else
          settings.push_back({voice, value});
        break;
      }
      return;
    }
  }
  PassToken(token, turn);
}

void MidiWriter::PassToken(GuidoToken* token, char turn) {
  TokenType type = TypeOfToken(token);
  if (turn != 0 || (type != TokenTag && type != TokenTagBegin)) return;
  GuidoTag* tag = static_cast<GuidoTag*>(token);
  if (tag->Id != TagTempo) return;
  for (GuidoToken* p = tag->Params; p; p = p->Next) {
    int32_t micros;
    if (TypeOfToken(p) == TokenParamText &&
        MidiTempoOfText(static_cast<GuidoParamText*>(p)->s, micros)) {
      Tempo(micros);
      return;
    }
  }
}

void MidiWriter::Tempo(int32_t microsPerQuarter) {
  std::string e = "\xFF\x51\x03";
  PutBig(e, static_cast<uint32_t>(microsPerQuarter), 3);
  Event(e);
}

void MidiWriter::AddTime(frac time) {
  if (time.d != 0 && time > frac(0, 1)) Now += time;
}

void MidiWriter::midi_out(ScoreTime time, int, const std::vector<uint8_t>& bytes) {
  SetTime(time);
  std::vector<int> b(bytes.begin(), bytes.end());
  // Complete channel messages (also in running status) and complete
  // system-exclusive messages become ordinary events; any other bytes are
  // kept as they are in an escape event, which players send unchanged.
  std::string raw;
  auto flushRaw = [&]() {
    if (raw.empty()) return;
    std::string e = "\xF7";
    PutVarLen(e, static_cast<uint32_t>(raw.size()));
    Event(e + raw);
    raw.clear();
  };
  int status = -1;
  size_t i = 0;
  while (i < b.size()) {
    int s = b[i];
    if (s == 0xF0) {
      size_t end = i + 1;
      while (end < b.size() && b[end] != 0xF7 && b[end] < 0x80) ++end;
      status = -1;
      if (end < b.size() && b[end] == 0xF7) {
        flushRaw();
        std::string e = "\xF0";
        PutVarLen(e, static_cast<uint32_t>(end - i));
        for (size_t k = i + 1; k <= end; ++k) e += static_cast<char>(b[k]);
        Event(e);
        i = end + 1;
      } else {
        raw += static_cast<char>(s);
        ++i;
      }
      continue;
    }
    size_t first = i;
    if (s >= 0x80) {
      status = s < 0xF0 ? s : -1;
      if (status < 0) {
        raw += static_cast<char>(s);
        ++i;
        continue;
      }
      ++first;
    }
    if (status < 0) {
      raw += static_cast<char>(s);
      ++i;
      continue;
    }
    size_t n = DataBytes(status);
    bool complete = first + n <= b.size();
    for (size_t k = first; complete && k < first + n; ++k) complete = b[k] < 0x80;
    if (!complete) {
      for (size_t k = i; k < first; ++k) raw += static_cast<char>(b[k]);
      i = first;
      status = -1;
      continue;
    }
    flushRaw();
    std::string e(1, static_cast<char>(status));
    for (size_t k = first; k < first + n; ++k) e += static_cast<char>(b[k]);
    Event(e);
    i = first + n;
  }
  flushRaw();
}

void MidiWriter::Finish() {
  if (Finished) return;
  // The notes still sounding end in the order they started.
  std::vector<size_t> sounding;
  for (size_t slot : SoundingOn)
    if (slot != NoNote) sounding.push_back(slot);
  std::sort(sounding.begin(), sounding.end(),
            [&](size_t a, size_t b) { return Notes[a].Order < Notes[b].Order; });
  for (size_t slot : sounding) Stop(Notes[slot]);
  Event(std::string("\xFF\x2F\x00", 3));
  Finished = true;
}

std::string MidiWriter::FileBytes() {
  Finish();
  std::string file = "MThd";
  PutBig(file, 6, 4);
  PutBig(file, 0, 2);  // format 0: one track
  PutBig(file, 1, 2);
  PutBig(file, MidiTicksPerQuarter, 2);
  file += "MTrk";
  if (Overlong || Track.size() > 0xFFFFFFFFu) return std::string();
  PutBig(file, static_cast<uint32_t>(Track.size()), 4);
  return file + Track;
}

bool MidiWriter::Save(const std::string& fileName, WriteFailure* failure) {
  std::string bytes = FileBytes();
  if (failure) *failure = WriteFailure();
  return !bytes.empty() && WriteFileAtomically(fileName, bytes, failure);
}

}  // namespace kvar
