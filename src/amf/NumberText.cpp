/*
 * Turns a double into ECMAScript number text by taking the shortest round-trip digits from
 * std::to_chars and placing the decimal point itself, since the standard formats switch to an
 * exponent at other bounds.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace amf {

QString numberToText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Also catches -0, which compares equal to 0 and so gets no sign.
    if (value == 0)
        return QStringLiteral("0");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");

    // Shortest round-trip digits in scientific form: d.ddddde[+-]x
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view sci(buf, size_t(res.ptr - buf));
    const size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < ePos; ++i) {
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    }
    const int exp10 = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    const int k = int(digits.size());
    // For 1500, sci is "1.5e+03", so digits is "15", k is 2 and n is 4, and two zeros are
    // appended. For 0.00015, n is -3, which puts three zeros after "0.".
    const int n = exp10 + 1;  // position of the decimal point after the first n digits

    std::string out;
    if (value < 0)
        out.push_back('-');
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n));
        out.push_back('.');
        out += digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // 1e-7 has n = -6, just outside the range above, and gives "1e-7".
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

} // namespace amf
