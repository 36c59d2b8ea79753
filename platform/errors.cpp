#include "platform/errors.h"

#include <cstdint>

namespace korin {

namespace {

int digitValue(QChar c, int base) {
    int v = -1;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        v = c.unicode() - '0';
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        v = c.unicode() - 'a' + 10;
    else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        v = c.unicode() - 'A' + 10;
    return v < base ? v : -1;
}

} // namespace

// The input boxes take what a user would type there: an optional sign, then decimal
// digits, or hexadecimal after "$" or "0x". Blanks are not skipped. Hexadecimal spans the
// full 32 bits ("$FFFFFFFF" is -1), decimal the signed range.
int strToInt(const QString& text) {
    const auto fail = [&]() -> int {
        throw AppError(QStringLiteral("'%1' は整数ではありません").arg(text));
    };
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return fail();
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return fail();
        value = value * uint64_t(base) + uint64_t(d);
        if (value > limit)
            return fail();
    }
    const auto bits = static_cast<uint32_t>(value);
    const uint32_t result = negative ? uint32_t(0) - bits : bits;
    return static_cast<int32_t>(result);
}

} // namespace korin
