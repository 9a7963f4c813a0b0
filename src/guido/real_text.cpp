// Real parameters: the value the reader gives "integer.digits" (the
// fraction in single precision, as the original reader did), fixed
// notation that reads back as the same value, and the short texts of the
// deviations a retuned score is full of.
#include "guido/real_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvar {

double ParamRealValue(long integer, bool negative, const std::string& digits) {
  long f = 0;
  bool overflow = false;
  for (char c : digits) {
    f = f * 10 + (c - '0');
    if (f > INT32_MAX) {
      overflow = true;
      break;
    }
  }
  float fraction;
  if (!overflow) {
    fraction = static_cast<float>(f);
    for (size_t k = 0; k < digits.size(); k++) fraction /= 10.0f;
  } else {
    std::string decimal = "0." + digits;
    fraction = static_cast<float>(std::strtod(decimal.c_str(), nullptr));
  }
  if (negative) fraction = -fraction;
  return static_cast<double>(integer) + fraction;
}

namespace {

// x in fixed notation with `decimals` decimals, trailing zeros dropped.
std::string FixedText(double x, int decimals) {
  std::string text(400, '\0');  // the largest double has 309 digits
  std::to_chars_result r =
      std::to_chars(&text[0], &text[0] + text.size(), x, std::chars_format::fixed, decimals);
  text.resize(static_cast<size_t>(r.ptr - text.data()));
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// The deviation of every written note is a whole number of millionths
// between -0.5 and 0.5. For such a value, at least 0.0001 in magnitude,
// printf's %g writes "0." and the six decimals without their trailing
// zeros; that text is made here directly. false for any other value.
bool MillionthsText(double x, char* text, size_t& length) {
  double m = x * 1000000;
  if (!(m > -999999.5 && m < 999999.5)) return false;
  long k = std::lround(m);
  if (static_cast<double>(k) / 1000000 != x) return false;
  long a = k < 0 ? -k : k;
  if (a < 100) return false;  // below 0.0001 %g writes an exponent
  size_t n = 0;
  if (k < 0) text[n++] = '-';
  text[n++] = '0';
  text[n++] = '.';
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  int last = 5;
  while (digits[last] == '0') --last;  // a >= 100, so a digit stays
  for (int i = 0; i <= last; ++i) text[n++] = digits[i];
  length = n;
  return true;
}

}  // namespace

// GUIDO numbers have no exponent, and neither the scanner nor other readers
// take one, so very small and very large reals are written in fixed
// notation. The reader takes the fraction in single precision and adds it to
// the integer part, so the digits of the double itself may read back as
// another value; the text is the shortest one near x, of up to seventeen
// decimals, that reads back as exactly x (the text it was read from is such
// a one, or one as long), so that it does not change from one reading and
// writing to the next. Where there is none (a value the program made), ten
// decimals. An alteration of a few millionths would otherwise make the
// written score unreadable.
std::string FixedText(double x) {
  double whole = std::trunc(x);
  if (std::fabs(whole) <= INT32_MAX) {
    long integer = static_cast<long>(std::fabs(whole));
    bool negative = std::signbit(x) && x != 0;
    std::string head = (negative ? "-" : "") + std::to_string(integer);
    double fraction = std::fabs(x - whole);
    // Only a value that is the integer part plus a float reads back as x
    // from any text; that sum is rounded to a double where the integer part
    // is large, so x - whole need not be that float itself, only near it.
    const double signedInteger = static_cast<double>(negative ? -integer : integer);
    const float near = static_cast<float>(fraction);
    bool readable = false;
    for (float f : {std::nextafter(near, 0.0f), near, std::nextafter(near, 1.0f)})
      if (signedInteger + static_cast<double>(negative ? -f : f) == x) readable = true;
    if (!readable) return FixedText(x, 10);
    long long scale = 1;
    for (int k = 0; k <= 17; ++k, scale *= 10) {
      long long nearest = std::llround(fraction * static_cast<double>(scale));
      // Digits that differ by less than the spacing of floats there read as
      // the same value, so the text read may lie that far off.
      long long reach = 3;
      while ((reach << 22) < nearest && reach < (1 << 12)) reach <<= 1;
      for (long long d = 0; d <= 2 * reach; ++d) {
        long long v = nearest + (d % 2 ? (d + 1) / 2 : -(d / 2));
        if (v < 0 || (k > 0 && v >= scale) || (k == 0 && v != 0)) continue;
        std::string digits = k > 0 ? std::to_string(v) : "";
        digits.insert(0, static_cast<size_t>(k) - digits.size(), '0');
        if (ParamRealValue(negative ? -integer : integer, negative, digits) == x)
          return k > 0 ? head + "." + digits : head;
      }
    }
  }
  return FixedText(x, 10);
}

// MillionthsText through the texts kept in the writing state: the
// deviations of a retuned score are few distinct values written over and
// over.
bool KeptMillionthsText(double x, std::vector<KeptRealText>& kept, const char*& text,
                        size_t& length) {
  if (kept.empty()) kept.resize(1024);
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits *= 0x9E3779B97F4A7C15ull;
  KeptRealText& e = kept[bits >> 54];
  if (e.length == 0 || std::memcmp(&e.x, &x, sizeof x) != 0) {
    size_t n;
    if (!MillionthsText(x, e.text, n)) return false;
    e.x = x;
    e.length = static_cast<unsigned char>(n);
  }
  text = e.text;
  length = e.length;
  return true;
}

}  // namespace kvar
