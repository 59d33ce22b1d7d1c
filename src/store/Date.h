#pragma once

#include <chrono>

namespace folvia {

// A moment in time. The library stores moments as REAL seconds since 1970.
using Date = std::chrono::system_clock::time_point;

inline double secondsSince1970(Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

inline Date dateFromSeconds(double seconds)
{
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

inline double nowSeconds()
{
    return secondsSince1970(std::chrono::system_clock::now());
}

}
