// What a walk over the score reports of a head's current token: that it
// begins, that a note's sounding part is over (the articulated walk, which
// holds a note for its articulation's share of its duration), or that it
// ends. The read walks report phases; the write heads and the GUIDO writer
// take them, and the driver's token handler decides by them.
#pragma once

namespace kvar {

enum class TokenPhase : char {
  Begins = 0,        // the token begins
  SoundingEnds = 1,  // a note's sounding part is over; its silent part follows
  Ends = 2,          // a note's whole duration, a sequence or segment, or any token ends
};

}  // namespace kvar
