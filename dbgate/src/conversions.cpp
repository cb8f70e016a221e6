// Password texts and conversions: the enciphered text of a password, day serials and the
// driver's date and time integers, time zones, the system-time record, the network user name, and
// the two address helpers for callers without pointers of their own.
#include "gateway.h"

#include "automation/dayserial.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbgate {
namespace {

// ---- enciphered texts ----
// A value is padded to a fixed size before it is sealed, so the stored text tells nothing of its
// length: one byte of length, the value, zeros.
constexpr std::size_t kPaddedBytes = KX_CIPHER_PLAIN_MAX + 1;
constexpr std::size_t kSealedBytes = kPaddedBytes + svclib::kSealOverhead;
constexpr std::string_view kPrefix = KX_CIPHER_PREFIX;
static_assert(kSealedBytes % 3 == 0 && kPrefix.size() + kSealedBytes / 3 * 4 == KX_ENCIPHERED_LENGTH,
              "the enciphered text's length is part of the stored format");
// URL-safe base64: none of its characters is a separator of a database entry (';', '^') or a blank.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int digitValue(char c) {
    const char* p = std::strchr(kDigits, c);
    return c && p ? static_cast<int>(p - kDigits) : -1;
}

// The older form: each byte as a signed decimal number in exactly four characters ("0005", "-005").
bool oldGroup(std::string_view g, signed char& value) {
    bool negative = g[0] == '-';
    int v = 0;
    for (std::size_t i = negative ? 1 : 0; i < 4; ++i) {
        if (g[i] < '0' || g[i] > '9') return false;
        v = v * 10 + (g[i] - '0');
    }
    if (negative ? v < 1 || v > 128 : v > 127) return false;
    value = static_cast<signed char>(negative ? -v : v);
    return true;
}

}  // namespace

std::optional<std::string> encipherText(svclib::CipherContext& cipher, std::string_view plain) {
    if (plain.size() > KX_CIPHER_PLAIN_MAX) return std::nullopt;
    std::string padded(kPaddedBytes, '\0');
    padded[0] = static_cast<char>(plain.size());
    std::copy(plain.begin(), plain.end(), padded.begin() + 1);
    auto sealed = svclib::seal(cipher, padded);
    std::fill(padded.begin(), padded.end(), '\0');
    if (!sealed || sealed->size() != kSealedBytes) return std::nullopt;
    std::string text(kPrefix);
    for (std::size_t i = 0; i < sealed->size(); i += 3) {
        uint32_t v = uint32_t((*sealed)[i]) << 16 | uint32_t((*sealed)[i + 1]) << 8 | (*sealed)[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(v >> shift) & 63];
    }
    return text;
}

std::optional<std::string> decipherText(svclib::CipherContext& cipher, std::string_view text) {
    if (text.substr(0, kPrefix.size()) == kPrefix) {
        if (text.size() != KX_ENCIPHERED_LENGTH) return std::nullopt;
        std::vector<unsigned char> sealed;
        sealed.reserve(kSealedBytes);
        for (std::size_t i = kPrefix.size(); i < text.size(); i += 4) {
            uint32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                int d = digitValue(text[i + k]);
                if (d < 0) return std::nullopt;
                v = v << 6 | static_cast<uint32_t>(d);
            }
            sealed.push_back(static_cast<unsigned char>(v >> 16));
            sealed.push_back(static_cast<unsigned char>(v >> 8));
            sealed.push_back(static_cast<unsigned char>(v));
        }
        auto padded = svclib::unseal(cipher, sealed.data(), sealed.size());
        if (!padded || padded->size() != kPaddedBytes) return std::nullopt;
        auto n = static_cast<unsigned char>((*padded)[0]);
        std::optional<std::string> plain;
        if (n <= KX_CIPHER_PLAIN_MAX && padded->find_first_not_of('\0', 1 + n) == std::string::npos)
            plain = padded->substr(1, n);
        std::fill(padded->begin(), padded->end(), '\0');
        return plain;
    }
    // The older form, read so that values stored in it stay usable: groups of four characters, a
    // rest of one to three characters ignored. Only the texts its writer made are taken.
    std::string bytes;
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        signed char b = 0;
        if (!oldGroup(text.substr(i, 4), b)) return std::nullopt;
        bytes += static_cast<char>(b);
    }
    if (bytes.size() > KX_CIPHER_PLAIN_MAX ||
        svclib::deTranslate(cipher, svclib::kDecipher, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()) < 0)
        return std::nullopt;
    return bytes;
}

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
    if (n == 0) return 0;
    if (n > KX_CIPHER_PLAIN_MAX) return KX_ERR_PARAMETER_LENGTH;
    // No secret, no cipher: refusing is better than handing out a text anyone could read.
    if (ready < 0) return KX_ERR_NO_MEMORY;
    std::optional<std::string> text = encipherText(g.cipher, std::string_view(plain, n));
    if (!text) return KX_ERR_NO_MEMORY;
    std::memcpy(out, text->data(), text->size());
    out[text->size()] = '\0';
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
    out[0] = '\0';
    if (len == 0) return 0;
    std::optional<std::string> plain =
        ready < 0 ? std::nullopt : decipherText(g.cipher, std::string_view(field->text, len));
    if (!plain) return KX_ERR_CIPHER_REFUSED;
    std::memcpy(out, plain->data(), plain->size());
    out[plain->size()] = '\0';
    std::fill(plain->begin(), plain->end(), '\0');
    return 0;
}

int32_t kxDateTimeTz(double date, double* out, int32_t mode, const char* zone) {
    if (date == 0 || !out || !zone) return -1;
    if (!inDriverYears(date)) return -1;
    if (mode != 0 && mode != 1) return -1;
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    const automation::CivilTime f = automation::DecodeDate(date);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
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
    const int64_t year = result.tm_year + int64_t{1900}, month = result.tm_mon + 1;
    // A conversion that moves the time by nothing (a zone of offset 0 on both sides) gives the date
    // back as it came, its fraction of a second and its form included.
    if (year == f.year && month == f.month && result.tm_mday == f.day && result.tm_hour == f.hour &&
        result.tm_min == f.minute && result.tm_sec == f.second) {
        *out = date;
        return 0;
    }
    *out = automation::EncodeDate(year, month, result.tm_mday, result.tm_hour, result.tm_min, result.tm_sec);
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
