// The keys of note names and accidentals.
#pragma once

namespace kvar {

// Semitone of a note name within the octave (c 0 ... b 11), or NoNameKey
// for a name without a key (a rest, or a name not known). Three-letter names
// ending in "is" are one above their letter (cis 1, his 12), those ending in
// "es" one below (des 1, ces -1), other three-letter names one above; the
// German es and as are 3 and 8. In the wider syntax also the German h (11)
// and the solfege names do re mi fa sol la si ti.
const int NoNameKey = -1000;
int KeyOfNoteName(const char* name, bool wideSyntax);
// Count of "#" minus count of "&".
int AccidentalShift(const char* acc);

}  // namespace kvar
