// The note list of a score.
//
// One walk over the tree with an explicit stack of the containers being
// read, so deep nesting needs no call stack. Each open container remembers
// the time within it; a segment also remembers where its voices start and
// the latest end of a voice so far.
#include "guido/note_list.h"

#include <algorithm>
#include <sstream>

namespace kvar {

namespace {

struct Frame {
  GisToken* cursor;
  frac time;     // the time reached in the current chain
  frac start;    // a segment's start, where each voice begins
  frac end;      // a segment's latest voice end so far
  bool segment;
};

bool Before(const ScoreNote& a, const ScoreNote& b) {
  if (a.Onset != b.Onset) return a.Onset < b.Onset;
  if (a.Key != b.Key) return a.Key < b.Key;
  return a.Duration < b.Duration;
}

// The fraction in lowest terms with a positive denominator.
void Reduced(std::ostream& out, frac f) {
  long n = f.n, d = f.d;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  long g = n == 0 ? d : frac::gcd(n, d);
  if (g == 0) g = 1;
  out << n / g << '/' << d / g;
}

}  // namespace

std::vector<ScoreNote> NoteList(GisToken* first) {
  std::vector<ScoreNote> notes;
  std::vector<Frame> stack;
  stack.push_back({first, frac(0, 1), frac(0, 1), frac(0, 1), false});
  for (;;) {
    Frame& f = stack.back();
    GisToken* t = f.cursor;
    if (!t) {
      frac end = f.segment && f.end > f.time ? f.end : f.time;
      stack.pop_back();
      if (stack.empty()) break;
      stack.back().time = end;
      stack.back().cursor = stack.back().cursor->Next;
      continue;
    }
    switch (t->Type()) {
      case GTNote: {
        GisNote* n = static_cast<GisNote*>(t);
        int key = n->GetKey();
        if (key != -1) notes.push_back({f.time, key, n->Duration});
        f.time = f.time + n->Duration;
        f.cursor = t->Next;
        break;
      }
      case GTComma:
        if (f.segment) {
          if (f.time > f.end) f.end = f.time;
          f.time = f.start;
        }
        f.cursor = t->Next;
        break;
      case GTSequenz: {
        frac time = f.time;
        stack.push_back({static_cast<GisSequenz*>(t)->Contents, time, time, time, false});
        break;
      }
      case GTSegment: {
        frac time = f.time;
        stack.push_back({static_cast<GisSegment*>(t)->Contents, time, time, time, true});
        break;
      }
      default:
        f.cursor = t->Next;
        break;
    }
  }
  std::stable_sort(notes.begin(), notes.end(), Before);
  return notes;
}

std::string NoteListText(const std::vector<ScoreNote>& notes) {
  std::ostringstream out;
  for (const ScoreNote& n : notes) {
    Reduced(out, n.Onset);
    out << ' ' << n.Key << ' ';
    Reduced(out, n.Duration);
    out << '\n';
  }
  return out.str();
}

}  // namespace kvar
