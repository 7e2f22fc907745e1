// DOS times: packed dates and times to and from the host's seconds, and the
// modification times set on files by name or handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace detail {

// A time localtime_r cannot convert becomes the earliest DOS time; years outside the DOS range are
// left to PackDosTime to limit.
uint32_t PackHostTime(time_t seconds) {
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return PackDosTime(1980, 1, 1, 0, 0, 0);
    return PackDosTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

}  // namespace detail

namespace {

// Unpacks a DOS date and time into seconds since the epoch (local time).
time_t UnpackDosTime(uint32_t packed) {
    struct tm local {};
    // The packed year counts from 1980 and tm_year from 1900, hence the 80: a packed 44 gives 124,
    // which is 2024.
    local.tm_year = static_cast<int>((packed >> 25) & 0x7F) + 80;
    // Four bits can also hold month 0 or 13 to 15, which mktime would carry into a neighbouring
    // year. A day too large for a short month still carries over: 31 April becomes 1 May.
    local.tm_mon = std::clamp(static_cast<int>((packed >> 21) & 0x0F), 1, 12) - 1;
    local.tm_mday = std::clamp(static_cast<int>((packed >> 16) & 0x1F), 1, 31);
    local.tm_hour = std::min(static_cast<int>((packed >> 11) & 0x1F), 23);
    local.tm_min = std::min(static_cast<int>((packed >> 5) & 0x3F), 59);
    // Seconds are stored halved, so five bits can give up to 62.
    local.tm_sec = std::min(static_cast<int>(packed & 0x1F) * 2, 59);
    // Minus one lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return mktime(&local);
}

}  // namespace

// Fields from the top bit down: 7 for the year, 4 month, 5 day, 6 minute after 5 hour, 5 half
// seconds. An odd second is rounded down: 31 is stored as 15 and unpacks as 30.
uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    // Seven bits end at 1980 + 127 = 2107; a later year would lose its top bits in the shift, so
    // it becomes the last moment that fits.
    if (year > 2107) {
        year = 2107;
        month = 12;
        day = 31;
        hour = 23;
        minute = 59;
        second = 59;
    }
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);
    second = std::clamp(second, 0, 59);
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

int SetFileTime(const FileName& name, uint32_t packedTime) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = UnpackDosTime(packedTime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (Host().utimensat(AT_FDCWD, file.host.c_str(), times, 0) != 0)
        return MapError(errno, Op::Open);
    return 0;
}

// Keeps the nanoseconds, where SetFileTime is limited to the two-second steps of a packed time.
int SetFileModified(const FileName& name, HostTime modified) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified.seconds);
    times[0].tv_nsec = times[1].tv_nsec = modified.nanoseconds;
    if (Host().utimensat(AT_FDCWD, file.host.c_str(), times, 0) != 0)
        return MapError(errno, Op::Open);
    return 0;
}

// Works through the descriptor, so the time reaches the open file even if its name now leads
// elsewhere.
int SetOpenFileTime(DosFile& file, uint32_t packedTime) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = UnpackDosTime(packedTime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (Host().futimens(file.fd, times) != 0) return MapError(errno, Op::Open);
    return 0;
}

}  // namespace platform
