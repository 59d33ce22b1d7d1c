/*
 * Turns numbers and dates into text and back without the user's locale, since std::to_chars and
 * std::from_chars take no notice of it. The writers share one template over a stack buffer, and
 * iso8601 pads its fields on top of it.
 */
#include "store/NumberText.h"

#include <charconv>
#include <cmath>

namespace folvia {

namespace {

template <typename... Format>
std::string toChars(auto value, Format... format)
{
    // The largest double needs 309 digits before the point, so with sign and point about 89
    // decimals still fit. A longer result makes to_chars report an error, and the text is then
    // empty.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

void appendPadded(std::string& out, int64_t value, int digits)
{
    std::string text = toChars(value);
    if (int(text.size()) < digits)
        out.append(size_t(digits) - text.size(), '0');
    out += text;
}

}

std::string decimalText(double value)
{
    return toChars(value);
}

std::string decimalText(int64_t value)
{
    return toChars(value);
}

std::string fixedText(double value, int decimals)
{
    return toChars(value, std::chars_format::fixed, decimals);
}

std::optional<double> parseDecimal(std::string_view text)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a leading "-" but no "+", so "+1.5" is read from the "1".
    if (begin != end && *begin == '+')
        ++begin;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // Text left over ("12 kg") is refused, and so are "inf" and "nan", which from_chars reads as
    // numbers.
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string iso8601(Date date)
{
    // Floor, not truncation, keeps times before 1970 on their own day: one second before the epoch
    // is day -1 at 23:59:59.
    auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    auto days = std::chrono::floor<std::chrono::days>(seconds);
    std::chrono::year_month_day ymd{days};
    std::chrono::hh_mm_ss time{seconds - days};
    std::string out;
    out.reserve(20);
    appendPadded(out, int(ymd.year()), 4);
    out += '-';
    appendPadded(out, unsigned(ymd.month()), 2);
    out += '-';
    appendPadded(out, unsigned(ymd.day()), 2);
    out += 'T';
    appendPadded(out, time.hours().count(), 2);
    out += ':';
    appendPadded(out, time.minutes().count(), 2);
    out += ':';
    appendPadded(out, time.seconds().count(), 2);
    out += 'Z';
    return out;
}

}
