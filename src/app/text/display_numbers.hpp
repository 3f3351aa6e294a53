#pragma once

#include <string>

namespace olto_app::text {

// How the user's locale groups the digits of a whole number.
struct NumberGrouping {
  std::string separator;  // may be several bytes (U+202F in French)
  std::string grouping;   // the C library's grouping string: sizes from the right
};

// The grouping of the C library's current numeric locale (the application's
// locale once QCoreApplication has called setlocale).
NumberGrouping currentNumberGrouping();

// A byte count in units of powers of 1024: "1023 B", "1.5 KB", "100 KB".
// Never localised: the decimal mark is always a full stop.
std::string byteText(double bytes);

// printf's "%.Nf" with a full stop whatever the locale; "0" for what it
// cannot write (infinities).
std::string fixedText(double value, int precision);
// The shortest decimal text that reads back as the same double.
std::string shortestText(double value);

// A count rounded half to even and grouped by the given or the current locale.
std::string countText(double value, const NumberGrouping& grouping);
std::string countText(double value);
// The count of files as a line says it: "1 file", "0 files", "1,234 files".
std::string fileCountText(double files);

}  // namespace olto_app::text
