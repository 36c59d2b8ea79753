// A file's bytes through the codec: loading and saving gives them back with every line
// break as CR LF, and every unit of what the model holds decodes as iconv decodes it.
#include "core/cp932.h"
#include "core/text_model.h"
#include "fuzz/fuzz_input.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>

using korin::fuzz::refUnitLength;

namespace {

// The code points iconv gives for bytes, or -1 when it refuses them.
int iconvDecode(std::string_view bytes, char32_t (&out)[4]) {
    // The converter is opened once and reused by every run of the fuzzer.
    static const iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // This reset clears any shift state left by the previous call before the new unit is
    // converted.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    // A conversion error, or input left over such as a truncated double-byte unit, counts as a
    // refusal.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return -1;
    // Each code point takes 4 output bytes, so a unit that iconv reads as one character gives 1.
    return static_cast<int>((sizeof out - outLeft) / 4);
}

// Reference line-break rule: CR LF, a lone CR and a lone LF each become one CR LF, so "a\rb\n"
// gives "a\r\nb\r\n".
std::string crlfBreaks(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
            // CR LF is consumed as one break, not two.
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    korin::TextModel model;
    model.load(file);
    const std::string saved = model.text();
    CHECK(saved == crlfBreaks(file));

    using korin::cp932::UnitKind;
    bool invalid = false;
    std::size_t from = 0;
    while (true) {
        const std::size_t br = saved.find("\r\n", from);
        const std::string_view line =
            std::string_view(saved).substr(from, br == std::string::npos ? br : br - from);
        std::u16string expected;
        for (std::size_t i = 0; i < line.size();) {
            const auto u = korin::cp932::decodeAt(line, i);
            // The unit's length is compared against the independent reference cut in fuzz_input.h.
            CHECK(u.length == refUnitLength(line, i));
            CHECK(u.kind != UnitKind::Foreign); // a loaded line holds no CR
            char32_t cps[4];
            const int n = iconvDecode(line.substr(i, static_cast<std::size_t>(u.length)), cps);
            // For an invalid unit, iconv must not read the same bytes as a single character, and
            // the model must show U+FFFD.
            if (u.kind == UnitKind::Invalid) {
                CHECK(n != 1);
                CHECK(u.cp == 0xFFFD);
                invalid = true;
            } else {
                CHECK(n == 1 && cps[0] == u.cp);
                CHECK((u.kind == UnitKind::Control) == (u.cp < 0x20 || u.cp == 0x7F));
            }
            // The expected string is built one char16_t per unit, including U+FFFD for invalid
            // units, and toUtf16 must match it exactly.
            expected.push_back(static_cast<char16_t>(u.cp));
            i += static_cast<std::size_t>(u.length);
        }
        CHECK(korin::cp932::toUtf16(line) == expected);
        if (br == std::string::npos)
            break;
        // This skips the two bytes of the CR LF.
        from = br + 2;
    }
    // The model's flag must be set exactly when some line held an invalid unit.
    CHECK(model.loadedInvalidBytes() == invalid);
    return 0;
}
