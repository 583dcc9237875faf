/*
 * Turns the system clock into broken-down local time and formats such a time as "date - time" text
 * in a named locale.
 */
#include "storage/resultfile/time_stamp.h"

#include <locale.h>

#include <array>
#include <chrono>

namespace quendrix {

std::tm systemLocalTime()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string formatTimeStamp(const std::tm& time, const std::string& localeName)
{
    locale_t locale = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
    // newlocale gives a null handle for a locale it cannot load, and strftime_l needs a valid one.
    if (locale == static_cast<locale_t>(nullptr)) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));

    std::array<char, 256> buffer{};
    const std::size_t length = strftime_l(buffer.data(), buffer.size(), "%x - %X", &time, locale);
    freelocale(locale);
    return std::string(buffer.data(), length);
}

}  // namespace quendrix
