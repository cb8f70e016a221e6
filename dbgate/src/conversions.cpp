// Password texts and conversions: the enciphered four-characters-per-byte form, day serials and the
// driver's date and time integers, time zones, the system-time record, the network user name, and
// the two address helpers for callers without pointers of their own.
#include "gateway.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace dbgate {
namespace {

// Sets or clears TZ and makes the run-time library read it again.
bool setZone(const std::optional<std::string>& zone) {
    int rc = zone ? setenv("TZ", zone->c_str(), 1) : unsetenv("TZ");
    tzset();
    return rc == 0;
}

}  // namespace

}  // namespace dbgate

using namespace dbgate;

extern "C" {

intptr_t kxAddressToLong(const void* address) { return reinterpret_cast<intptr_t>(address); }
intptr_t kxStringToLong(const char* text) { return reinterpret_cast<intptr_t>(text); }

int32_t kxEncrypt(char* plain, char* out) {
    Gateway& g = gateway();
    int32_t ready = svclib::deInitialize(cipherSeed(), g.cipher);
    if (!plain || !out) return 0;
    std::size_t n = std::strlen(plain);
    while (n > 0 && plain[n - 1] == ' ') --n;
    plain[n] = '\0';
    out[0] = '\0';
    std::string bytes(plain, n);
    // No secret, no cipher: refusing is better than handing out a text anyone could read.
    if (ready < 0 || svclib::deTranslate(g.cipher, svclib::kEncipher, reinterpret_cast<unsigned char*>(bytes.data()), n) < 0)
        return KX_ERR_NO_MEMORY;
    char* p = out;
    for (unsigned char c : bytes) {
        int v = static_cast<signed char>(c);
        p += v < 0 ? std::snprintf(p, 5, "-%03d", -v) : std::snprintf(p, 5, "%04d", v);
    }
    *p = '\0';
    std::fill(bytes.begin(), bytes.end(), '\0');
    return 0;
}

int32_t kxDecrypt(char* out, const KxCredentialField* field, int32_t seed) {
    Gateway& g = gateway();
    int32_t ready = svclib::deInitialize(static_cast<uint32_t>(seed), g.cipher);
    if (!out || !field) return 0;
    std::size_t len = strnlen(field->text, sizeof field->text);
    if (!field->enciphered) {
        std::memcpy(out, field->text, len);
        out[len] = '\0';
        return 0;
    }
    std::size_t n = len / 4;
    for (std::size_t i = 0; i < n; ++i) {
        char group[5] = {field->text[4 * i], field->text[4 * i + 1], field->text[4 * i + 2], field->text[4 * i + 3], '\0'};
        out[i] = static_cast<char>(static_cast<signed char>(std::atoi(group)));
    }
    out[n] = '\0';
    if (ready < 0 || svclib::deTranslate(g.cipher, svclib::kDecipher, reinterpret_cast<unsigned char*>(out), n) < 0) {
        std::memset(out, 0, n);
        return 0;
    }
    return 0;
}

int32_t kxDateTimeTz(double date, double* out, int32_t mode, const char* zone) {
    if (date == 0 || !out || !zone) return -1;
    if (!std::isfinite(date) || date < kFirstSerial || date >= kLastSerial + 1) return -1;
    if (mode != 0 && mode != 1) return -1;
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    DayFields f = serialFields(date);
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.year - 1900);
    tm.tm_mon = static_cast<int>(f.month - 1);
    tm.tm_mday = static_cast<int>(f.day);
    tm.tm_hour = static_cast<int>(f.hour);
    tm.tm_min = static_cast<int>(f.minute);
    tm.tm_sec = static_cast<int>(f.second);
    tm.tm_isdst = -1;
    std::tm result{};
    bool ok = true;
    if (mode == 0) {
        tzset();
        std::time_t t = std::mktime(&tm);
        ok = t != static_cast<std::time_t>(-1) && setZone(std::string(zone)) && localtime_r(&t, &result);
    } else {
        ok = setZone(std::string("PST+8PDT")) && setZone(std::string(zone));
        std::time_t t = ok ? std::mktime(&tm) : static_cast<std::time_t>(-1);
        ok = ok && t != static_cast<std::time_t>(-1) && setZone(saved) && localtime_r(&t, &result);
    }
    setZone(saved);
    if (!ok) return -1;
    *out = fieldsSerial(result.tm_year + 1900, result.tm_mon + 1, result.tm_mday, result.tm_hour, result.tm_min, result.tm_sec);
    return 0;
}

int32_t kxSystemToCtime(const KxSystemTime* systemTime, int32_t* out) {
    if (!systemTime || !out) return 0;
    std::tm tm{};
    tm.tm_year = systemTime->year - 1900;
    tm.tm_mon = systemTime->month - 1;
    tm.tm_mday = systemTime->day;
    tm.tm_hour = systemTime->hour;
    tm.tm_min = systemTime->minute;
    tm.tm_sec = systemTime->second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    *out = t == static_cast<std::time_t>(-1) || t > INT32_MAX || t < INT32_MIN ? -1 : static_cast<int32_t>(t);
    return 0;
}

int32_t kxNetworkID(char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    struct passwd pw{};
    struct passwd* found = nullptr;
    char work[4096];
    if (getpwuid_r(geteuid(), &pw, work, sizeof work, &found) == 0 && found && found->pw_name) {
        std::size_t n = strnlen(found->pw_name, 31);
        std::memcpy(buffer, found->pw_name, n);
        buffer[n] = '\0';
    }
    return 0;
}

}  // extern "C"
