#pragma once

#include "store/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folvia {

// Numbers and dates written into files and read back. None of these depends on the user's
// locale: the decimal separator is always ".", and there are no grouping separators.

// The shortest decimal text that reads back as the same double.
std::string decimalText(double value);
std::string decimalText(int64_t value);
// Exactly `decimals` digits after the point ("%.3f" of the C locale).
std::string fixedText(double value, int decimals);
// A whole text read as a decimal number; none when it is not one (or not finite).
std::optional<double> parseDecimal(std::string_view text);
// Internet date and time in UTC without fractional seconds: "2025-03-07T18:04:09Z".
std::string iso8601(Date date);

}
