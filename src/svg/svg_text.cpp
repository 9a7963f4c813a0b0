// SVG text helpers. Numbers go through std::to_chars, which ignores the
// locale, so a picture written under a German locale still has "." as its
// decimal point. The colour scale interpolates linearly from white to
// #2166ac (flat) and to #b2182b (sharp), colours that stay apart for
// readers with red-green colour blindness.
#include "svg/svg_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kvar {
namespace svg {

namespace {

// Spelled as bytes, so the output holds UTF-8 whatever encoding the compiler assumes for source
// text.
const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD
const char* const kEllipsis = "\xE2\x80\xA6";     // U+2026

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Sequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  // The lead byte alone fixes the length. 0x80 to 0xBF are continuation bytes and cannot start a
  // sequence; 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 upwards would lie
  // past U+10FFFF, so all of these give 0.
  size_t length = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  // This must come before the reads below: it ensures that every byte(i + k) for k < length lies
  // inside the text, so a sequence cut off at the end counts as invalid.
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // No overlong three- and four-byte forms, no surrogates, nothing past U+10FFFF.
  if (c == 0xE0 && byte(i + 1) < 0xA0) return 0;
  // Surrogates start at U+D800, which would be ED A0 80, so after 0xED the second byte may go no
  // higher than 0x9F.
  if (c == 0xED && byte(i + 1) > 0x9F) return 0;
  if (c == 0xF0 && byte(i + 1) < 0x90) return 0;
  // F4 8F BF BF is U+10FFFF, the last code point; F4 90 80 80 would already be U+110000.
  if (c == 0xF4 && byte(i + 1) > 0x8F) return 0;
  return length;
}

// The verdict is for the whole text: a single bad byte makes it false, and the callers then read
// every byte as Latin-1. Empty text is valid.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Sequence(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Expects a byte below 0x80; Escaped handles the others itself. The apostrophe is left as it is,
// so an attribute holding escaped text must be delimited by double quotes, as Legend does.
void AppendEscapedAscii(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    // The only characters below 0x20 that XML 1.0 allows; the others fall through to the
    // replacement character.
    case '\t':
    case '\n':
    case '\r':
      out += c;
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        out += kReplacement;
      else
        out += c;
  }
}

std::string HexColour(double r, double g, double b) {
  const char* digits = "0123456789abcdef";
  std::string text = "#";
  for (double channel : {r, g, b}) {
    // The clamp keeps v / 16 and v % 16 within the sixteen digits and each channel at exactly two
    // characters. 178 gives 11 and 2, so "b2".
    int v = std::clamp(static_cast<int>(std::lround(channel)), 0, 255);
    text += digits[v / 16];
    text += digits[v % 16];
  }
  return text;
}

}  // namespace

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Decided once before the loop, because one byte at a time cannot tell a UTF-8 continuation byte
  // from a Latin-1 character. Valid UTF-8 is then copied through unchanged.
  const bool utf8 = ValidUtf8(text);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80)
      AppendEscapedAscii(out, c);
    else if (utf8)
      out += c;
    else if (u < 0xA0)
      out += kReplacement;  // C1 controls: no Latin-1 character
    else {
      // Latin-1 codes equal the first 256 code points, so each becomes a two-byte sequence. 0xE9
      // splits into 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string LabelText(const std::string& name) {
  const bool utf8 = ValidUtf8(name);
  size_t end = 0;
  for (size_t characters = 0; end < name.size(); ++characters) {
    // Reached only while bytes remain, so a name of exactly kLongestLabel characters ends the loop
    // first and is returned whole.
    if (characters == kLongestLabel) return name.substr(0, end) + kEllipsis;
    // Utf8Sequence cannot return 0 here, since the whole name was found valid; otherwise end would
    // stop advancing.
    end += utf8 ? Utf8Sequence(name, end) : 1;
  }
  return name;
}

std::string Number(double value, int decimals) {
  // Infinity and NaN have no form that an SVG coordinate accepts, so they become "0".
  if (!std::isfinite(value)) return "0";
  const double scale = std::pow(10.0, decimals);
  // Rounding comes before formatting so that the zero test below sees the value that will be
  // printed. With one decimal, -0.04 becomes -0.4, rounds to negative zero and is then replaced by
  // plain zero. Ties go away from zero: 0.25 gives 0.3.
  double rounded = std::round(value * scale) / scale;
  if (rounded == 0) rounded = 0;  // no "-0"
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  // to_chars writes no terminating null, so the end pointer it returns bounds the string.
  std::string text(buffer, result.ptr);
  // Without this test, zeros of a whole number would be stripped too: with decimals 0, "100" would
  // become "1". With a point, "12.50" becomes "12.5", and "12.0" first "12." and then "12".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string CentsText(double cents) {
  double rounded = std::round(cents * 100.0) / 100.0;
  // Catches both zeros, so -0.004 prints as "+0.00". Below this the sign is written by hand and
  // to_chars gets only the absolute value.
  if (rounded == 0) return "+0.00";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(rounded),
                              std::chars_format::fixed, 2);
  return (rounded < 0 ? "-" : "+") + std::string(buffer, result.ptr);
}

std::string DeviationColour(double cents, double range) {
  // The position on the scale, -1 for full flat to +1 for full sharp. A range that is not
  // positive, or a deviation that is not finite, gives 0 and so white, without dividing.
  double t = range > 0 && std::isfinite(cents) ? std::clamp(cents / range, -1.0, 1.0) : 0.0;
  // White to #2166ac below, white to #b2182b above.
  const double flat[3] = {33, 102, 172};
  const double sharp[3] = {178, 24, 43};
  const double* end = t < 0 ? flat : sharp;
  double a = std::fabs(t);
  // Each channel moves from 255 towards the end colour by the fraction a. For -25 cents at range
  // 50, a is 0.5 and the channels are 144, 178.5 and 213.5, which gives "#90b3d6".
  return HexColour(255 + (end[0] - 255) * a, 255 + (end[1] - 255) * a, 255 + (end[2] - 255) * a);
}

// 0.004 gives 1, 12.3 stays 12.3 and 70 gives 50. The result is always positive, as
// DeviationColour needs to show any colour but white.
double ColourRange(double largest_abs_cents) {
  if (!std::isfinite(largest_abs_cents)) return kFullColourCap;
  return std::clamp(largest_abs_cents, kFullColourFloor, kFullColourCap);
}

// Expects the output of Escaped: at '&' it jumps to the next ';', which then counts as the one
// character of the entity. Continuation bytes are not counted, so "a&amp;b" gives 3.
std::size_t ShownLength(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      std::size_t end = text.find(';', i);
      if (end != std::string::npos) i = end;
    }
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Legend(double x, double y, double range, double largest) {
  const double bar = 240, height = 12;
  // Exact comparison works when range is ColourRange(largest), which returns a value between floor
  // and cap unchanged; if neither flag is set, the text calls range the largest deviation.
  const bool capped = largest > range;
  const bool floored = largest < range;
  // The scale's own number, as the notes' figures are written.
  const std::string full = Number(range, 2);
  // Beside the bar: where the colour is full, and why there.
  const std::string pm = kPlusMinus;
  std::string full_colour = "full colour at " + pm + full;
  if (capped)
    full_colour =
        "full colour from " + pm + full + " on (largest deviation " + pm + Number(largest, 2) + ")";
  else if (floored)
    full_colour += " (largest deviation " + pm + Number(largest, 2) + ")";
  else
    full_colour += ", the largest deviation";
  std::string out = "<g class=\"legend\" data-range=\"" + full + "\" data-largest=\"" +
                    Number(largest, 2) +
                    "\" data-info=\"Colour: deviation from equal temperament in cents, full "
                    "colour at +-" +
                    full + (capped ? " and beyond" : "") + "\">";
  // Eleven stops of the scale itself, so the gradient is the notes' colours.
  out += "<defs><linearGradient id=\"deviation-scale\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">";
  for (int i = 0; i <= 10; ++i) {
    // Runs from -range at i = 0 through 0 at i = 5 to +range at i = 10. The middle stop is needed
    // because the scale bends at white; the two ends alone would blend blue straight into red.
    double cents = range * (i - 5) / 5.0;
    out += "<stop offset=\"" + Number(i / 10.0, 2) + "\" stop-color=\"" +
           DeviationColour(cents, range) + "\"/>";
  }
  out += "</linearGradient></defs>";
  out += "<text class=\"caption\" x=\"" + Number(x) + "\" y=\"" + Number(y + 10) +
         "\">Deviation from equal temperament (cents): blue flat, red sharp</text>";
  // Vertical layout from y: caption baseline at 10, bar from 16 to 28, ticks down to 32, tick
  // labels on a baseline at 42.
  const double top = y + 16;
  out += "<rect x=\"" + Number(x) + "\" y=\"" + Number(top) + "\" width=\"" + Number(bar) +
         "\" height=\"" + Number(height) +
         "\" fill=\"url(#deviation-scale)\" stroke=\"#444\" stroke-width=\"0.6\"/>";
  out += "<text class=\"small full-colour\" x=\"" + Number(x + bar + 14) + "\" y=\"" +
         Number(top + 10) + "\">" + Escaped(full_colour) + "</text>";
  for (int i = 0; i <= 4; ++i) {
    // Five ticks, 60 units apart along the bar, at -range, half of it, 0 and the same upwards.
    // With range 12.34 the labels read -12.34, -6.2, 0, +6.2 and +12.34.
    double cents = range * (i - 2) / 2.0;
    double tx = x + bar * i / 4.0;
    out += "<line x1=\"" + Number(tx) + "\" y1=\"" + Number(top + height) + "\" x2=\"" +
           Number(tx) + "\" y2=\"" + Number(top + height + 4) + "\" stroke=\"#444\"/>";
    // The ends carry the number of full colour; the halves one decimal.
    std::string label =
        cents == 0 ? "0" : (cents > 0 ? "+" : "-") + Number(std::fabs(cents), i % 4 ? 1 : 2);
    // When capped, the end colours also stand for everything beyond them. The "<" and ">" added
    // here are why the label goes through Escaped below.
    if (capped && (i == 0 || i == 4)) label = (i == 0 ? "<= " : ">= ") + label;
    out += "<text class=\"small\" text-anchor=\"middle\" x=\"" + Number(tx) + "\" y=\"" +
           Number(top + height + 14) + "\">" + Escaped(label) + "</text>";
  }
  out += "</g>\n";
  return out;
}

namespace {

const char* const kInstrumentColours[] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                          "#66a61e", "#e6ab02", "#a6761d", "#666666"};

}  // namespace

const char* InstrumentColour(int instrument) {
  const int n = static_cast<int>(sizeof kInstrumentColours / sizeof kInstrumentColours[0]);
  // In C++ the remainder takes the sign of the dividend, so n is added and the remainder taken
  // again: -1 gives 7, not an index before the array. Instruments 8 apart share a colour.
  return kInstrumentColours[((instrument % n) + n) % n];
}

// Leaves the svg element open; DocumentEnd must close it. The viewBox equals the size, so one user
// unit is one pixel at natural scale.
std::string DocumentStart(double width, double height) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Number(width) +
         "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " +
         Number(height) + "\">\n";
  // The name-repeat rule acts only once the script in DocumentEnd has set the class "scripted", so
  // a viewer that runs no scripts still shows the repeated names.
  out +=
      "<style>text{font-family:DejaVu Sans,Verdana,Arial,sans-serif;font-size:12px;fill:#222}"
      ".small{font-size:10px}.caption{font-size:12px}.heading{font-size:16px;font-weight:bold}"
      ".lane-name{font-size:13px;font-weight:bold;fill:#333}.stop{font-size:14px;fill:#b00}"
      ".mono{font-family:DejaVu Sans Mono,Menlo,Consolas,monospace;font-size:10px;white-space:pre}"
      ".scripted .name-repeat{visibility:hidden}"
      "</style>\n";
  // Comes first because SVG paints in document order; everything appended later lies on top.
  out += "<rect x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" + Number(height) +
         "\" fill=\"#fff\"/>\n";
  return out;
}

// Must be appended last: the hover box then paints over the picture, and the script finds
// "key-column" already parsed. The box ignores pointer events, so it never becomes the element
// under the pointer. CDATA lets the script use && unescaped. In keep, m.e is the picture's left
// edge in window pixels and m.a the pixels per unit: scrolled 300 pixels at scale 2, the column
// shifts by 150 units.
std::string DocumentEnd() {
  // The hover text: the data-info of the element under the pointer, in a
  // box beside it. One listener for the whole picture costs nothing per
  // element, unlike a <title> each.
  return "<g id=\"hover\" visibility=\"hidden\" pointer-events=\"none\"><rect id=\"hover-box\" "
         "height=\"20\" rx=\"3\" fill=\"#ffffe8\" stroke=\"#888\"/><text id=\"hover-text\"/></g>\n"
         "<script><![CDATA[\n"
         "(function () {\n"
         "  var svg = document.documentElement, box = document.getElementById('hover'),\n"
         "      rect = document.getElementById('hover-box'), text = "
         "document.getElementById('hover-text');\n"
         "  svg.addEventListener('mousemove', function (e) {\n"
         "    var n = e.target.closest ? e.target.closest('[data-info]') : null;\n"
         "    if (!n) { box.setAttribute('visibility', 'hidden'); return; }\n"
         "    text.textContent = n.getAttribute('data-info');\n"
         "    var p = svg.createSVGPoint();\n"
         "    p.x = e.clientX; p.y = e.clientY;\n"
         "    p = p.matrixTransform(svg.getScreenCTM().inverse());\n"
         "    var x = p.x + 12, y = p.y + 16;\n"
         "    rect.setAttribute('x', x); rect.setAttribute('y', y);\n"
         "    rect.setAttribute('width', text.getComputedTextLength() + 12);\n"
         "    text.setAttribute('x', x + 6); text.setAttribute('y', y + 14);\n"
         "    box.setAttribute('visibility', 'visible');\n"
         "  });\n"
         "  // The key column (note names, lane names, scales) stays at the left\n"
         "  // edge of the window while the picture scrolls sideways; the names\n"
         "  // repeated along the lanes are then not needed.\n"
         "  var column = document.getElementById('key-column');\n"
         "  if (column) {\n"
         "    svg.setAttribute('class', 'scripted');\n"
         "    var keep = function () {\n"
         "      var m = svg.getScreenCTM();\n"
         "      var x = m && m.a ? Math.max(0, -m.e / m.a) : 0;\n"
         "      column.setAttribute('transform', 'translate(' + x + ',0)');\n"
         "    };\n"
         "    window.addEventListener('scroll', keep);\n"
         "    window.addEventListener('resize', keep);\n"
         "    keep();\n"
         "  }\n"
         "})();\n"
         "]]></script>\n"
         "</svg>\n";
}

}  // namespace svg
}  // namespace kvar
