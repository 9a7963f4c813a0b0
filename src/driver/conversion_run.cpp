// The conversion run of a GUIDO score, and the choice of the run by the
// score file. The score is parsed into a token tree and marked with a
// header comment; then the output stage makes the performance of the
// compile's tables, whose reports reach the GUIDO writer (GuidoWriter)
// first and then the stage's outputs. The initial keys are typed on
// instrument 0. The time loop walks the read heads from event to event:
// every note that begins is numbered (its voice and separator kept in the
// run's NoteSources) and started on its voice's instrument, every note whose
// duration has passed ended; the engine reports each note's pitches by its
// number, and the writer turns them into retuned notes. Other tokens are
// copied to the output by the writer, except \alter (the output gets its
// own) and with \klangor also played or applied. What the outputs need
// beyond the reports the walk tells the stage: when a note's articulated
// part ends, the \tempo marks and each voice's \instr and \intens
// (GuidoSound) when the MIDI file or the audio hears them, the voices and
// bar lines (GuidoOutline) when the picture is drawn. Finally the stage
// saves the output tree (through a temporary file that replaces the old
// one only when complete) and then its own outputs. A Scala scale named as
// the tuning file is every instrument's tone system from the start; every
// message comes from the run's catalogue.
#include "driver/conversion_run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "driver/echo.h"
#include "driver/guido_sound.h"
#include "driver/kvar_main.h"
#include "driver/left_at_process_end.h"
#include "driver/message_stream.h"
#include "driver/midi_run.h"
#include "driver/musicxml_run.h"
#include "driver/output_stage.h"
#include "driver/pictures.h"
#include "engine/engine_performance.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/separator_text.h"
#include "guido/token_tree.h"
#include "guido/token_writer.h"
#include "heads/read_heads.h"
#include "writers/note_sources.h"
#include "writers/out_gis.h"

namespace kvar {

namespace {

// The score's line is shown as its bytes are, in whatever charset the
// score was written, with a caret under the column. An error without a
// line (a file that cannot be opened or is none) has neither.
void PrintScoreError(const MessageCatalogue& messages, const GuidoReadResult& read,
                     std::ostream& echo) {
  const Message& error = read.Error;
  messages.Write(echo, DriverMessage::ScoreError, {std::to_string(error.number)}, error);
  if (error.line <= 0) {
    echo << "\n";
    return;
  }
  const int64_t column = error.column > 0 ? error.column - 1 : 0;
  messages.Write(echo, DriverMessage::ScoreErrorLine,
                 {std::to_string(error.line), std::to_string(column), std::to_string(column + 1)});
  echo << Verbatim{read.ErrorLine} << "\n  " << std::string(static_cast<size_t>(column), ' ')
       << "^\n";
}

// Notes whose names have no key are played as rests; each is named, with
// its line and column as in the error report, so that a misspelt note does
// not go silent unnoticed.
void PrintScoreWarnings(const MessageCatalogue& messages, const GuidoReadResult& read,
                        std::ostream& echo) {
  for (const ReadWarning& w : read.Warnings)
    messages.Write(
        echo, DriverMessage::ScoreWarning,
        {std::to_string(w.LineNr), std::to_string(w.Pos), w.Name, std::to_string(w.Pos + 1)});
}

// The comment is GUIDO text: a "(*" or "*)" inside it (from a file name or
// the keys) would open a nested comment or close this one early and spoil the
// score, so such pairs get a blank between them.
std::string CommentSafe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    if (!safe.empty() && ((safe.back() == '(' && c == '*') || (safe.back() == '*' && c == ')'))) {
      safe += ' ';
    }
    safe += c;
  }
  return safe;
}

void AddHeaderComment(GuidoToken* root, const CommandLine& line) {
  if (TypeOfToken(root) != TokenPlain) return;
  std::string comment = "\n(* mutated by KVAR Version 0.5 via " + CommentSafe(line.KlgFile);
  if (!line.KeyBoard.empty()) comment += " Keys: \"" + CommentSafe(line.KeyBoard) + "\"";
  comment += " *)\n";
  AppendTexts(nullptr, &root->Sep, comment.c_str(), nullptr);
}

// Writes the output tree into out. Notes before the first sequence are
// written against the octave and length that reading starts from, so that
// they read back alike.
bool WriteScore(GuidoToken* written, bool wideSyntax, std::ostream& out) {
  GuidoWriteState state;
  state.WideSyntax = wideSyntax;
  state.Start();
  if (written) written->Stream(out, true, state);
  return true;
}

bool IsDroppedAlter(GuidoToken* token) {
  switch (TypeOfToken(token)) {
    case TokenTag:
    case TokenTagBegin:
      return static_cast<GuidoTag*>(token)->Id == TagAlter;
    case TokenTagEnd: {
      GuidoTagBegin* begin = static_cast<GuidoTagEnd*>(token)->Begin;
      return begin && begin->Id == TagAlter;
    }
    default:
      return false;
  }
}

// The \alter tags of the input are not copied, and their text goes with
// them, but for the comments in it (after the tag, in its parameter list,
// after its range end): those go to the token before, which is copied. A
// note or a tag without parameters that had nothing between it and such a
// tag (as in "c\alter<0.5>(d)e" or "(a)  b") would then run into the next
// item and be read back as another name, so it gets the range end's
// separator, or a blank.
void KeepApartFromDroppedAlters(GuidoToken* root) {
  // Each chain with the token written before its first one: the container
  // that holds it (nothing for the root, which begins with its separator).
  std::vector<std::pair<GuidoToken*, GuidoToken*>> chains = {{root, nullptr}};
  while (!chains.empty()) {
    GuidoToken* t = chains.back().first;
    GuidoToken* kept = chains.back().second;  // the last token before t that is copied
    chains.pop_back();
    for (GuidoToken* prev = nullptr; t; prev = t, t = t->Next) {
      if (t->Type() == TokenSequence)
        chains.push_back({static_cast<GuidoSequence*>(t)->Contents, t});
      if (t->Type() == TokenSegment) chains.push_back({static_cast<GuidoSegment*>(t)->Contents, t});
      if (!IsDroppedAlter(t)) {
        kept = t;
        continue;
      }
      std::string comments = SeparatorComments(t->Sep);
      if (t->Type() != TokenTagEnd)
        for (GuidoToken* p = static_cast<GuidoTag*>(t)->Params; p; p = p->Next)
          comments += SeparatorComments(p->Sep);
      if (!comments.empty() && kept) AppendTexts(nullptr, &kept->Sep, comments.c_str(), nullptr);
      if (!prev || prev != kept || (prev->Sep && *prev->Sep)) continue;
      bool runsOn = TypeOfToken(prev) == TokenNote ||
                    (TypeOfToken(prev) == TokenTag && !static_cast<GuidoTag*>(prev)->Params);
      if (!runsOn) continue;
      const char* sep = t->Type() == TokenTagEnd && t->Sep && *t->Sep ? t->Sep : " ";
      AppendTexts(nullptr, &prev->Sep, sep, nullptr);
    }
  }
}

// The walk of a GUIDO score as a performance. What begins or ends as the
// read heads advance goes to the performance (notes, numbered in the run's
// NoteSources, and key strings) or to the writer (every other token), and
// what the outputs need beyond the reports to the output stage.
class GuidoPlay {
 public:
  // sound and outline are null when no output needs them.
  GuidoPlay(Performance& performance, NoteSources& sources, GuidoWriter& write,
            ScoreDetails* details, GuidoSound* sound, GuidoOutline* outline, bool wideSyntax)
      : Play(performance),
        Sources(sources),
        Write(write),
        Details(details),
        Sound(sound),
        Outline(outline),
        WideSyntax(wideSyntax) {}

  // The token handler of the walk: h's current token begins, a note's
  // sounding part ends, or a note's whole duration or a sequence or segment
  // ends.
  void Proceed(ArticulatedReadHead* h, TokenPhase turn);
  // The walk has advanced by step. The score's time is summed as the write
  // heads sum it, in fractions of 32 bits that approximate a sum they
  // cannot hold: an exact sum of a long score of many tuplets would leave
  // 64 bits. The reports take its value at each event.
  void Advance(const frac& step) {
    frac next = Elapsed + step;
    if (next.d == 0) return;  // no defined time: the reports keep the last
    Elapsed = next;
    Now = ScoreTime::FromLowestTerms(Elapsed.n, Elapsed.d);  // sums of frac are reduced
  }
  // The score time the walk has come to.
  ScoreTime Time() const { return Now; }

 private:
  // Applies the first name and value of a \klangor tag whose first
  // positional parameter is param (named ones, of the wider GUIDO syntax,
  // are skipped): "key" plays a key string, "box" or "instrument" selects
  // the voice's instrument.
  void KlangorTag(ArticulatedReadHead* h, GuidoToken* param);
  // The sounding part or the whole duration of the note h plays is over.
  void EndPlayingNote(ArticulatedReadHead* h, TokenPhase turn);

  Performance& Play;
  NoteSources& Sources;
  GuidoWriter& Write;
  ScoreDetails* Details;  // with /midi or /wav: the notes' articulated ends
  GuidoSound* Sound;      // with /midi or /wav: tempos, programs and velocities
  GuidoOutline* Outline;  // with /svg: the voices and bar lines for the picture
  bool WideSyntax;        // the syntax the score was read in: it decides the keys of note names
  frac Elapsed;
  ScoreTime Now;
};

[[gnu::hot]] inline void GuidoPlay::EndPlayingNote(ArticulatedReadHead* h, TokenPhase turn) {
  if (turn == TokenPhase::SoundingEnds) {
    // The engine holds the key for the note's whole duration; only the
    // MIDI file hears that its articulated part is over.
    if (Details) Details->NoteSoundingEnds(Now, h->PlayingNote);
  } else {
    Play.note_off(Now, h->PlayingNote);
    Sources.remove(h->PlayingNote);
    h->PlayingNote = 0;
  }
}

void GuidoPlay::KlangorTag(ArticulatedReadHead* h, GuidoToken* param) {
  if (TypeOfToken(param) != TokenParamText) return;
  std::string name = static_cast<GuidoParamText*>(param)->s;
  GuidoToken* value = param->Next;
  // Named parameters (the wider GUIDO syntax) are neither name nor value.
  while (value && static_cast<GuidoParam*>(value)->Name) value = value->Next;
  if (name == "key" && TypeOfToken(value) == TokenParamText) {
    Play.type_keys(Now, h->Box, static_cast<GuidoParamText*>(value)->s);
  } else if ((name == "box" || name == "instrument") && TypeOfToken(value) == TokenParamInt) {
    // Only the 16 instruments exist; another number leaves the box as it is.
    int box = static_cast<GuidoParamInt*>(value)->i;
    if (box >= 0 && box < kInstrumentCount) h->Box = box;
  }
}

[[gnu::hot]] void GuidoPlay::Proceed(ArticulatedReadHead* h, TokenPhase turn) {
  GuidoToken* token = h->Cursor;
  // The end of the note the head plays is told without reading its token:
  // in a score of many voices the walk meets the tokens beyond the caches.
  if (turn != TokenPhase::Begins && h->PlayingNote != 0 && token == h->PlayingToken) {
    EndPlayingNote(h, turn);
    return;
  }
  switch (TypeOfToken(token)) {
    case TokenTag:
    case TokenTagBegin: {
      GuidoTag* tag = static_cast<GuidoTag*>(token);
      if (tag->Id == TagAlter) return;
      if (tag->Id == TagKlangor && token->Type() == TokenTag) KlangorTag(h, tag->GetParam(1));
      if (Outline && turn == TokenPhase::Begins && tag->Id == TagBar) Outline->BarLine(Now);
      if (Sound && turn == TokenPhase::Begins) Sound->TagBegins(h->Voice, *tag, Now);
      break;
    }
    case TokenTagEnd: {
      GuidoTagBegin* begin = static_cast<GuidoTagEnd*>(token)->Begin;
      if (begin && begin->Id == TagAlter) return;
      break;
    }
    case TokenNote: {
      // A note that began playing ends by its id; its key is not needed.
      if (turn != TokenPhase::Begins && h->PlayingNote != 0) {
        EndPlayingNote(h, turn);
        return;
      }
      int key = static_cast<GuidoNote*>(token)->GetKey(WideSyntax);
      if (key == -1) {
        // A rest (or a name without key) is not copied; its comments are.
        if (turn == TokenPhase::Begins) Write.RestComment(h->Voice, token->Sep);
        return;
      }
      key += 12 * h->GetOctave();
      if (key < INT16_MIN || key > INT16_MAX) {
        // The engine's keys are 16-bit and it ignores any other; such a note
        // (an octave far out, or a far \oct shift) is copied as it stands,
        // unretuned, rather than lost from the score.
        if (turn != TokenPhase::SoundingEnds) Write.PassToken(h->Voice, token, turn);
        return;
      }
      if (turn == TokenPhase::Begins) {
        h->PlayingNote = Sources.add(h->Voice, token->Sep);
        h->PlayingToken = token;
        if (Outline) Outline->Note(h->PlayingNote, h->Voice);
        if (Sound) Sound->NoteBegins(h->Voice, h->PlayingNote);
        Play.note_on(Now, h->PlayingNote, h->Box, key, 0);
      }
      return;
    }
    default:
      break;
  }
  Write.PassToken(h->Voice, token, turn);
}

// The time loop: the read heads walk the score from event to event, the
// play hears every token that begins or ends, and the writer and the play
// the advance of the time. A function of its own, apart from the run's
// set-up, so that the walk is compiled as the path of every note it is.
[[gnu::hot]] [[gnu::noinline]] void WalkScore(ArticulatedHeads& heads, GuidoPlay& play,
                                              GuidoWriter& write) {
  auto proceed = [&play](ArticulatedReadHead* h, TokenPhase turn) { play.Proceed(h, turn); };
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = heads.Advance(z, proceed);
    if (z > frac(0, 1)) {
      play.Advance(z);
      write.AddTime(z);
    }
  }
}

}  // namespace

int ConversionRun(const CommandLine& line, const RetuningTables& retuning,
                  const MessageCatalogue& messages, std::ostream& echo,
                  const ConversionTuning& tuning) {
  // A MIDI file, whatever its name, has a run of its own.
  std::string midiPath;
  if (FindMidiScore(line.GMNFile, midiPath)) {
    return MidiRun(line, midiPath, retuning, messages, echo, tuning);
  }
  std::string scoreName = ExtCheck(line.GMNFile, "gmn");
  if (IsMusicXmlScore(scoreName))
    return MusicXmlRun(line, scoreName, retuning, messages, echo, tuning);
  messages.Write(echo, DriverMessage::ReadingScore, {scoreName});
  ScoreReadOptions readOptions;
  readOptions.WideSyntax = line.Guido;
  readOptions.Blocks = tuning.Blocks;
  GuidoReadResult read = ScoreReader(readOptions).Read(scoreName);
  if (read.Error || !read.Tree) {
    PrintScoreError(messages, read, echo);
    return ExitScoreError;
  }
  std::unique_ptr<GuidoToken> input = std::move(read.Tree);
  LeftAtProcessEnd<GuidoToken> leaveInput(input, tuning.ProcessEnds);
  messages.Write(echo, DriverMessage::StepDone);
  PrintScoreWarnings(messages, read, echo);
  AddHeaderComment(input.get(), line);
  if (read.HasAlterTags) KeepApartFromDroppedAlters(input.get());

  NoteSources sources;
  GuidoWriter write("", sources);
  write.TakeBlocksFrom(tuning.Blocks);
  // What is written becomes text as the walk goes on, so a long score is
  // not held as a tree of tokens until it is saved.
  write.CompactWrittenText(line.Guido);
  // The score's writer hears the performance first, then the outputs.
  OutputStage stage(line, retuning, tuning, messages, echo, ScoreKind::Guido, scoreName);
  Performance& performance = stage.Perform({&write});
  ScoreDetails& details = stage.Details();
  std::unique_ptr<GuidoSound> sound;
  if (details.WantsSound()) sound = std::make_unique<GuidoSound>(details);
  std::unique_ptr<GuidoOutline> outline;
  if (details.WantsOutline())
    outline = std::make_unique<GuidoOutline>(svg::PictureLimits().max_notes);
  performance.type_keys(ScoreTime(0), 0, line.KeyBoard);

  GuidoPlay play(performance, sources, write, sound ? &details : nullptr, sound.get(),
                 outline.get(), line.Guido);
  ArticulatedHeads heads(input.get());
  WalkScore(heads, play, write);
  std::unique_ptr<GuidoToken> written = write.TakeScore();
  if (sound) details.ScoreEnds(play.Time());
  if (outline) details.Outline(outline->Finish());
  stage.Played();
  return stage.Save([&] {
    return OutputContent::Written(
        [&](std::ostream& out) { return WriteScore(written.get(), line.Guido, out); });
  });
}

}  // namespace kvar
