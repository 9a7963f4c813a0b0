// What both pictures share: SVG text built by hand (escaping, numbers that
// do not depend on the locale), the diverging colour scale of deviations
// from equal temperament and its legend, note names and cents.
//
// Texts from the input (voice names from the score, action names from the
// tuning program) may be UTF-8 or Latin-1, as the tuning files are; a text
// that is not valid UTF-8 is taken as Latin-1 and converted, so the picture
// is always well-formed XML and shows every character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvar {
namespace svg {

// Pitch-value units per semitone (the engine's 2^24).
constexpr double kUnitsPerSemitone = 16777216.0;

// Two characters the labels use, in UTF-8: plus-minus and a right arrow.
constexpr const char* kPlusMinus = "\xC2\xB1";
constexpr const char* kArrow = "\xE2\x86\x92";

// Text as XML character data or attribute value: & < > " escaped, Latin-1
// converted to UTF-8, control characters that XML 1.0 cannot hold shown as
// U+FFFD.
std::string Escaped(const std::string& text);

// A name from the input (a part, a track, an action, a tone system) as a
// label shows it: whole up to kLongestLabel characters, else its first
// kLongestLabel characters and an ellipsis, so that a name of megabytes
// (which a score may hold) neither fills the picture nor multiplies with
// every place the name is shown. Not escaped; cut at a character
// boundary of UTF-8 (or, for text that is not UTF-8, of Latin-1).
constexpr size_t kLongestLabel = 80;
std::string LabelText(const std::string& name);

// A number with at most `decimals` decimals, "." as decimal point, no
// trailing zeros ("12", "12.5", "-0.25"); never "-0".
std::string Number(double value, int decimals = 1);

// A deviation in cents with a sign and two decimals, as the tone-system
// tables print it: "+3.91", "-17.60", "+0.00" for one that rounds to
// nothing.
std::string CentsText(double cents);

// The deviation at which the colour scale of a picture reaches full
// colour: the largest deviation drawn (its absolute value), but at most 50
// cents, beyond which a note is nearer another key than its own, and at
// least 1 cent, so that the rounding of a tempered tone (thousandths of a
// cent) stays white rather than taking the full colour.
constexpr double kFullColourCap = 50;
constexpr double kFullColourFloor = 1;
double ColourRange(double largest_abs_cents);

// The colour of a deviation on the diverging scale: white in tune, blue
// flat, red sharp, full colour at +-range and beyond. "#rrggbb".
std::string DeviationColour(double cents, double range);

// The legend of the colour scale at (x, y): a caption, a gradient bar and
// its ticks in cents, the ends at +-range, the deviation of full colour;
// largest is the largest deviation drawn, which the caption names when it
// is not the range itself (beyond the cap, or below the floor), beside the
// bar; about 540 by 44 pixels. One <g class="legend">.
std::string Legend(double x, double y, double range, double largest);

// The colour of an instrument's action lines and drift line.
const char* InstrumentColour(int instrument);

// How many characters escaped text shows: its UTF-8 sequences, an entity
// (&amp;) one character.
std::size_t ShownLength(const std::string& text);

// The opening of an SVG document of the given size, with the styles both
// pictures use, and a white background.
std::string DocumentStart(double width, double height);
std::string DocumentEnd();

}  // namespace svg
}  // namespace kvar
