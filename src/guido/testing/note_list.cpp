// Note lists of a token tree. The walk keeps an explicit stack of voices
// being read: a voice that meets a container pauses, the container's voices
// are pushed above it and read to their ends, and the paused voice resumes
// at the end of the longest of them. The octave shift is a small stack per
// voice with the rules of the read heads: plain \oct tags replace each other
// at the top, ranges nest, and a range end removes its own entry (and a
// plain one above it); a nested voice starts from a copy of the top entry.
#include "guido/testing/note_list.h"

#include <sstream>
#include <utility>

namespace kvar {

namespace {

struct OctaveEntry {
  const GuidoToken* Tag;  // the tag that set it
  bool Plain;             // a plain tag, not a range begin
  int Value;
};

struct Voice {
  Voice(const GuidoToken* cursor, bool endsAtComma, std::string key, frac time,
        std::vector<OctaveEntry> octave, int parent)
      : Cursor(cursor),
        EndsAtComma(endsAtComma),
        Key(std::move(key)),
        Time(time),
        Octave(std::move(octave)),
        Parent(parent) {}

  const GuidoToken* Cursor;
  bool EndsAtComma;  // a voice of a segment: its comma is its last token
  std::string Key;
  frac Time;
  std::vector<OctaveEntry> Octave;
  int Containers = 0;  // containers met so far in this voice's chain
  int Parent;          // index of the paused voice that waits for this one, -1 for none
  // While paused at a container: voices still being read, and the latest
  // end among those finished.
  int Waiting = 0;
  frac ContainerEnd;
  int TieDepth = 0;      // open \tie ranges
  int TieGroup = 0;      // the outermost open \tie range, numbered; 0 outside
  int LastTieGroup = 0;  // tie group of the last note listed for this voice
};

int OctaveShift(const std::vector<OctaveEntry>& stack) {
  return stack.empty() ? 0 : stack.back().Value;
}

void PushOctave(std::vector<OctaveEntry>& stack, const GuidoTag* tag) {
  bool plain = tag->Type() == TokenTag;
  if (plain && !stack.empty() && stack.back().Plain) stack.pop_back();
  stack.push_back({tag, plain, static_cast<const GuidoParamInt*>(tag->Params)->i});
}

void EndOctave(std::vector<OctaveEntry>& stack, const GuidoTagEnd* end) {
  size_t p = stack.size();
  if (p > 0 && stack[p - 1].Plain) --p;
  if (p > 0 && stack[p - 1].Tag == end->Begin) stack.resize(p - 1);
}

void ListNote(Voice& v, const GuidoNote* note, const NoteListOptions& options, VoiceNotes& voices) {
  int key = const_cast<GuidoNote*>(note)->GetKey(options.WideSyntax);
  if (key != -1) {
    int group = options.JoinTies ? v.TieGroup : 0;
    int shifted = key + 12 * OctaveShift(v.Octave);
    auto found = voices.find(v.Key);
    if (group != 0 && group == v.LastTieGroup && found != voices.end()) {
      ListedNote& last = found->second.back();
      if (last.Key == shifted && last.Onset + last.Duration == v.Time) {
        last.Duration = last.Duration + note->Duration;
        v.Time = v.Time + note->Duration;
        return;
      }
    }
    voices[v.Key].push_back({v.Time, shifted, note->Duration});
    v.LastTieGroup = group;
  }
  v.Time = v.Time + note->Duration;
}

// Starts the voices of the container at the cursor of stack[index], which
// pauses until they have been read.
void OpenContainer(std::vector<Voice>& stack, int index) {
  const GuidoToken* container = stack[index].Cursor;
  std::string key = stack[index].Key + "/" + std::to_string(++stack[index].Containers);
  std::vector<OctaveEntry> octave;
  if (!stack[index].Octave.empty()) octave.push_back(stack[index].Octave.back());
  frac start = stack[index].Time;
  stack[index].ContainerEnd = start;
  std::vector<Voice> voices;
  auto addVoice = [&](const GuidoToken* first, bool endsAtComma, const std::string& voiceKey) {
    voices.emplace_back(first, endsAtComma, voiceKey, start, octave, index);
  };
  if (container->Type() == TokenSequence) {
    addVoice(static_cast<const GuidoSequence*>(container)->Contents, false, key);
  } else {
    const GuidoToken* first = static_cast<const GuidoSegment*>(container)->Contents;
    int k = 0;
    for (const GuidoToken* t = first; t; t = t->Next) {
      if (t == first) addVoice(t, true, key + "." + std::to_string(++k));
      if (t->Type() == TokenComma && t->Next)
        addVoice(t->Next, true, key + "." + std::to_string(++k));
    }
  }
  stack[index].Waiting = static_cast<int>(voices.size());
  // Read the voices in order: the first one on top.
  for (auto v = voices.rbegin(); v != voices.rend(); ++v) stack.push_back(*v);
}

}  // namespace

VoiceNotes ListNotes(const GuidoToken* first, const NoteListOptions& options) {
  VoiceNotes voices;
  std::vector<Voice> stack;
  stack.emplace_back(first, false, "", frac(0, 1), std::vector<OctaveEntry>(), -1);
  int tieGroups = 0;
  while (!stack.empty()) {
    int index = static_cast<int>(stack.size()) - 1;
    // The top voice is never a paused one: its container's voices stand
    // above it until the last of them has resumed it.
    Voice& v = stack.back();
    if (!v.Cursor) {
      int parent = v.Parent;
      frac end = v.Time;
      stack.pop_back();
      if (parent >= 0) {
        Voice& p = stack[parent];
        if (p.ContainerEnd < end) p.ContainerEnd = end;
        if (--p.Waiting == 0) {
          p.Time = p.ContainerEnd;
          p.Cursor = p.Cursor->Next;
        }
      }
      continue;
    }
    const GuidoToken* t = v.Cursor;
    switch (t->Type()) {
      case TokenNote:
        ListNote(v, static_cast<const GuidoNote*>(t), options, voices);
        break;
      case TokenSequence:
      case TokenSegment:
        OpenContainer(stack, index);
        if (stack[index].Waiting > 0) continue;
        break;  // an empty segment: no voice, no time
      case TokenTag:
      case TokenTagBegin: {
        const GuidoTag* tag = static_cast<const GuidoTag*>(t);
        if (tag->Id == TagOct && TypeOfToken(tag->Params) == TokenParamInt)
          PushOctave(v.Octave, tag);
        if (tag->Id == TagTie && t->Type() == TokenTagBegin && v.TieDepth++ == 0) {
          v.TieGroup = ++tieGroups;
        }
        break;
      }
      case TokenTagEnd: {
        const GuidoTagEnd* end = static_cast<const GuidoTagEnd*>(t);
        if (!end->Begin) break;
        if (end->Begin->Id == TagOct) EndOctave(v.Octave, end);
        if (end->Begin->Id == TagTie && v.TieDepth > 0 && --v.TieDepth == 0) v.TieGroup = 0;
        break;
      }
      case TokenComma:
        if (v.EndsAtComma) {
          v.Cursor = nullptr;
          continue;
        }
        break;
      default:
        break;
    }
    stack[index].Cursor = t->Next;
  }
  return voices;
}

std::string FracText(frac f) {
  long n = f.n, d = f.d;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  long g = frac::gcd(n, d);
  if (n == 0) return "0";
  n /= g;
  d /= g;
  return d == 1 ? std::to_string(n) : std::to_string(n) + "/" + std::to_string(d);
}

std::string DumpNotes(const VoiceNotes& voices) {
  std::ostringstream out;
  for (const auto& voice : voices) {
    out << "voice " << voice.first << "\n";
    for (const ListedNote& note : voice.second) {
      out << FracText(note.Onset) << " " << note.Key << " " << FracText(note.Duration) << "\n";
    }
  }
  return out.str();
}

}  // namespace kvar
