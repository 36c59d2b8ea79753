#include "core/print_walk.h"

#include "core/sjis.h"

#include <cmath>
#include <limits>

namespace korin {

int32_t roundPixel(long double v) {
    // nearbyint keeps the default rounding mode: to nearest, ties to even.
    const long double r = std::nearbyint(v);
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
        r > std::numeric_limits<int32_t>::max())
        throw PrintError(kMsgOutOfRange);
    return static_cast<int32_t>(r);
}

int32_t roundFarPixel(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        throw PrintError(kMsgOutOfRange);
    constexpr float kWhole = 8388608.0f;
    if (v >= kWhole || v <= -kWhole)
        return static_cast<int32_t>(v);
    return static_cast<int32_t>(v >= 0 ? (v + kWhole) - kWhole : (v - kWhole) + kWhole);
}

int32_t checkedPixel(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw PrintError(kMsgOutOfRange);
    return static_cast<int32_t>(v);
}

namespace {

// The control code as the walk compares it, fixed once a line: a unit is the code when it
// has the code's bytes. While the code is off, or when it is neither one nor two bytes
// long, no unit is.
struct ControlCode {
    explicit ControlCode(const WalkRules& rules)
        : width(rules.controlCodeEnabled &&
                        (rules.controlCode.size() == 1 || rules.controlCode.size() == 2)
                    ? static_cast<int>(rules.controlCode.size())
                    : 0),
          first(width ? rules.controlCode[0] : '\0'),
          second(width == 2 ? rules.controlCode[1] : '\0') {}
    bool operator()(const char* p, int w) const {
        return w == width && p[0] == first && (w == 1 || p[1] == second);
    }
    int width; // 0: no unit is the code
    char first;
    char second;
};

// The vertical half of walkLine: the same characters, control code and advances, moving
// pen.y. A half-width character followed by another (not the control code) begins a pair
// drawn side by side at the first one's place; a lone one is centred in its column and on
// its half square.
void walkColumn(std::string_view line, const WalkRules& rules, WalkPen& pen,
                std::vector<WalkCell>& out, float plain1, float plain2, float ext1, float ext2) {
    const cp932::UnitDecoder decode;
    const ControlCode isCode(rules);
    const int32_t x = roundPixel(pen.x);
    const int32_t pairRight = roundPixel(pen.x + rules.halfEm);
    const int32_t lone = roundPixel(pen.x + rules.halfEm / 2);
    // The pen is kept in locals and given back at the end: read through the reference, it
    // would be loaded again after every cell stored.
    float y = pen.y;
    bool extMode = pen.ExtMode;
    bool second = false; // this half-width character ends a pair
    int32_t pairY = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    // A pair with a character is text unless the control code is two bytes long.
    const bool pairsAreText = isCode.width != 2;
    while (p < end) {
        const bool ext = rules.controlCodeEnabled && extMode;
        const FontKind font = ext ? FontKind::Extended : FontKind::Print;
        // Most of a Japanese line: a stretch of characters two bytes long, each taken
        // straight from the table of pairs and standing at the pen.
        if (pairsAreText) {
            const float advance = ext ? ext2 : plain2;
            for (char16_t c; p + 1 < end && (c = decode.pairChar(p)) != 0; p += 2) {
                second = false;
                out.push_back(WalkCell{x, roundPixel(y), std::string_view(p, 2), c,
                                       cp932::UnitKind::Char, font});
                y = y + advance;
            }
            if (p == end)
                break;
        }
        const int len = unitLength(p, end);
        const cp932::Unit u = decode(p, len);
        const std::string_view ch(p, static_cast<std::size_t>(len));
        p += len;
        if (isCode(ch.data(), len)) {
            extMode = !extMode;
            second = false;
            continue;
        }
        const float advance = len == 1 ? (ext ? ext1 : plain1) : (ext ? ext2 : plain2);
        if (len == 2) {
            second = false;
            out.push_back(WalkCell{x, roundPixel(y), ch, u.cp, u.kind, font});
        } else if (second) {
            second = false;
            out.push_back(WalkCell{pairRight, pairY, ch, u.cp, u.kind, font});
        } else if (p < end && unitLength(p, end) == 1 && !isCode(p, 1)) {
            second = true;
            pairY = roundPixel(y);
            out.push_back(WalkCell{x, pairY, ch, u.cp, u.kind, font});
        } else {
            out.push_back(WalkCell{lone, roundPixel(y - advance / 2), ch, u.cp, u.kind, font});
        }
        y = y + advance;
    }
    pen.y = y;
    pen.ExtMode = extMode;
}

} // namespace

void walkLine(std::string_view line, const WalkRules& rules, WalkPen& pen,
              std::vector<WalkCell>& out) {
    if (line.empty())
        return;
    // Both advances of an extended character are rounded to a float once; the extended
    // product is taken in extended precision before that rounding.
    const float plain1 = rules.columnAdvance;
    const float plain2 = rules.columnAdvance + rules.columnAdvance;
    const long double scaled =
        static_cast<long double>(rules.columnAdvance) * static_cast<long double>(rules.extScale);
    const float ext1 = static_cast<float>(scaled);
    const float ext2 = static_cast<float>(scaled * 2);
    if (rules.vertical) {
        walkColumn(line, rules, pen, out, plain1, plain2, ext1, ext2);
        return;
    }
    const cp932::UnitDecoder decode;
    const ControlCode isCode(rules);
    // A pair with a character is text unless the control code is two bytes long.
    const bool pairsAreText = isCode.width != 2;
    const int32_t y = roundPixel(pen.y);
    float x = pen.x;
    bool ext = rules.controlCodeEnabled && pen.ExtMode;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const FontKind font = ext ? FontKind::Extended : FontKind::Print;
        // Most of a Japanese line: a stretch of characters two bytes long, each taken
        // straight from the table of pairs.
        if (pairsAreText) {
            const float advance = ext ? ext2 : plain2;
            for (char16_t c; p + 1 < end && (c = decode.pairChar(p)) != 0; p += 2) {
                out.push_back(WalkCell{roundPixel(x), y, std::string_view(p, 2), c,
                                       cp932::UnitKind::Char, font});
                x = x + advance;
            }
            if (p == end)
                break;
        }
        const int len = unitLength(p, end);
        const char* const at = p;
        p += len;
        if (isCode(at, len)) {
            ext = !ext;
            continue;
        }
        const cp932::Unit u = decode(at, len);
        out.push_back(WalkCell{roundPixel(x), y,
                               std::string_view(at, static_cast<std::size_t>(len)), u.cp, u.kind,
                               font});
        x = x + (len == 1 ? (ext ? ext1 : plain1) : (ext ? ext2 : plain2));
    }
    pen.x = x;
    // The mode is the pen's own while the code is off.
    if (rules.controlCodeEnabled)
        pen.ExtMode = ext;
}

void GridSurface::drawCells(std::span<const WalkCell> cells) {
    for (const WalkCell& c : cells)
        textOut(c.x, c.y, c.bytes);
}

void drawWalkedLine(std::span<const WalkCell> cells, bool controlCodeEnabled, FontKind& current,
                    GridSurface& surface) {
    if (!controlCodeEnabled) {
        if (!cells.empty())
            surface.drawCells(cells);
        return;
    }
    std::size_t start = 0;
    while (start < cells.size()) {
        const FontKind font = cells[start].font;
        std::size_t end = start + 1;
        while (end < cells.size() && cells[end].font == font)
            ++end;
        if (font != current) {
            surface.setFont(font);
            current = font;
        }
        surface.drawCells(cells.subspan(start, end - start));
        start = end;
    }
}

} // namespace korin
