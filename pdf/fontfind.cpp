#include "pdf/fontfind.h"

#include "core/font_names.h"
#include "core/message_text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korin::pdf {

namespace {

// fontconfig's own calls are safe from several threads; the caches are not, and one lock
// for both keeps a lookup and its caching in one step.
std::mutex& fcMutex() {
    static std::mutex m;
    return m;
}

enum class Kind { Serif, Sans, Unknown };

// Whether a family name says Mincho (serif) or Gothic (sans). Names in Japanese and in
// Latin letters both; "Sans Serif" is sans.
Kind kindOfName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
    if (has("sans") || has("gothic") || has("ゴシック") || has("goth") || has("hei"))
        return Kind::Sans;
    if (has("serif") || has("mincho") || has("明朝") || has("ming") || has("song"))
        return Kind::Serif;
    return Kind::Unknown;
}

// Family names compare as fontconfig compares them: blanks and ASCII case do not count.
bool sameFamily(std::string_view a, std::string_view b) {
    auto fold = [](std::string_view s) {
        std::string out;
        for (unsigned char c : s)
            if (c != ' ')
                out.push_back(char(std::tolower(c)));
        return out;
    };
    return fold(a) == fold(b);
}

std::vector<std::string> familiesOf(FcPattern* font) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

Kind kindOf(FcPattern* font) {
    for (const std::string& f : familiesOf(font))
        if (Kind k = kindOfName(f); k != Kind::Unknown)
            return k;
    return Kind::Unknown;
}

bool coversJapanese(FcPattern* font) {
    FcLangSet* ls = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &ls) == FcResultMatch &&
           FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

// How Japanese a face is, 0 best: one made for Japanese (a Japanese family name, or a JP
// face of a collection such as Noto CJK), then one whose characters cover Japanese (a
// Chinese face does: fontconfig's own language check passes WenQuanYi and AR PL UMing,
// whose kanji are in Chinese forms), then the rest.
int japaneseRank(FcPattern* font) {
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILYLANG, i, &s) == FcResultMatch; ++i)
        if (std::string_view(reinterpret_cast<const char*>(s)) == "ja")
            return 0;
    for (const std::string& f : familiesOf(font)) {
        const std::size_t at = f.rfind("JP");
        if (at != std::string::npos && (at + 2 == f.size() || f[at + 2] == ' ') &&
            (at == 0 || f[at - 1] == ' '))
            return 0;
    }
    return coversJapanese(font) ? 1 : 2;
}

// Whether a family name asks for proportional letters (ＭＳ Ｐゴシック, IPAPMincho, VL
// PGothic); every other name is printed fixed-pitch, as a grid wants.
bool proportionalName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view w : {"pgothic", "pmincho", "ｐゴシック", "ｐ明朝", "pゴシック", "p明朝",
                               "ｐ ゴシック", "ｐ 明朝", "exgothic", "exmincho", "ui gothic"})
        if (lower.find(w) != std::string::npos)
            return true;
    return false;
}

// How well a face fits a request, 0 best; least is the rank before the pitch is known.
// A Japanese face before any other; among Japanese faces the kind (Mincho or Gothic)
// before the pitch, as every kanji shows the kind; among the rest, whose kanji are missing
// anyway, the pitch before the kind, as the letters are what they draw.
int leastRank(int japanese, bool sameKind) {
    return japanese * 4 + (sameKind ? 0 : japanese < 2 ? 2 : 1);
}
int fullRank(int japanese, bool sameKind, bool samePitch) {
    return leastRank(japanese, sameKind) + (samePitch ? 0 : japanese < 2 ? 1 : 2);
}

bool fixedPitch(const FaceFile& f) {
    try {
        return loadFont(f)->fixedPitch();
    } catch (const std::runtime_error&) {
        return false;
    }
}

FcPattern* request(const std::string& family, bool bold, bool italic) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    // After the family, faces that write Japanese come first.
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// The face a font pattern names, when the writer can embed its outlines. The synthetic
// style comes from fontconfig's FC_EMBOLDEN and FC_MATRIX where its rules set them, and
// from the face's own weight and slant otherwise.
std::optional<FaceFile> faceOf(FcPattern* font, bool bold, bool italic) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
        const std::string_view f(reinterpret_cast<const char*>(format));
        if (f != "TrueType" && f != "CFF")
            return std::nullopt;
    }
    FaceFile f;
    f.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
    f.index &= 0xFFFF; // the upper bits number a variable font's named instance
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) {
        f.embolden = embolden;
    } else {
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        f.embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
    }
    FcMatrix* m = nullptr;
    if (FcPatternGetMatrix(font, FC_MATRIX, 0, &m) == FcResultMatch && m) {
        f.xx = m->xx;
        f.xy = m->xy;
        f.yx = m->yx;
        f.yy = m->yy;
    } else {
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        if (italic && slant == FC_SLANT_ROMAN)
            f.xy = 0.2;
    }
    return f;
}

// Faces that cannot be embedded, by file and index, with why; a face found so is never
// chosen again in this process.
struct Refusals {
    std::mutex m;
    std::map<std::pair<std::string, int>, std::string> why;
    std::vector<DroppedFace> untold; // dropped by embedsWell, not yet taken by a writer
};
Refusals& refusals() {
    static Refusals r;
    return r;
}

// Whether a face loads and a subset of a few of its glyphs reads back: a damaged file
// found now falls to the next face, where found at the end of a job it would stop it.
// Asked only of a face about to be chosen, so every refusal is told.
bool embedsWell(const FaceFile& f) {
    static std::map<std::pair<std::string, int>, bool> verdict;
    const auto key = std::make_pair(f.path, f.index);
    if (auto it = verdict.find(key); it != verdict.end())
        return it->second;
    bool ok = true;
    try {
        const auto font = loadFont(f);
        std::vector<std::uint32_t> sample;
        for (char32_t cp : U"漢字あア0A〓")
            if (cp && font->glyph(cp))
                sample.push_back(font->glyph(cp));
        sample.push_back(font->glyphCount() - 1);
        if (font->cff()) { // as the writer embeds it
            std::vector<CidGlyph> cids;
            for (std::uint32_t g : sample)
                cids.push_back({std::uint16_t(cids.size() + 1), g});
            font->cidFont(cids);
        } else {
            font->subset(sample);
        }
    } catch (const std::runtime_error& e) {
        ok = false;
        Refusals& r = refusals();
        std::lock_guard lock(r.m);
        r.why.emplace(key, e.what());
        r.untold.push_back({f.path, e.what()});
    }
    verdict.emplace(key, ok);
    return ok;
}

bool loads(const FaceFile& f) {
    return embedsWell(f);
}

// The faces fontconfig ranks for the request, each prepared as it would be drawn.
// fontconfig's ranking of every installed face for a request, made once per request:
// a character that no face has would otherwise cost a sort of all fonts each time.
struct Ranking {
    FcPattern* request = nullptr;
    FcFontSet* set = nullptr;
    ~Ranking() {
        if (set)
            FcFontSetDestroy(set);
        if (request)
            FcPatternDestroy(request);
    }
};

const Ranking& ranking(const std::string& family, bool bold, bool italic) {
    static std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<Ranking>> cache;
    auto& r = cache[std::make_tuple(family, bold, italic)];
    if (!r) {
        r = std::make_unique<Ranking>();
        r->request = request(family, bold, italic);
        FcResult result;
        r->set = FcFontSort(nullptr, r->request, FcFalse, nullptr, &result);
    }
    return *r;
}

// Visits the ranked faces in order until visit returns true. visit gets the face as
// installed, to filter on, and a function that gives it as it would be drawn (with the
// request's synthetic style applied), which is dearer.
template <typename Visit> void sorted(const Ranking& r, Visit visit) {
    for (int i = 0; r.set && i < r.set->nfont; ++i) {
        FcPattern* prepared = nullptr;
        auto prepare = [&] {
            if (!prepared)
                prepared = FcFontRenderPrepare(nullptr, r.request, r.set->fonts[i]);
            return prepared;
        };
        const bool stop = visit(r.set->fonts[i], prepare);
        if (prepared)
            FcPatternDestroy(prepared);
        if (stop)
            break;
    }
}

FaceChoice choose(const std::string& family, bool bold, bool italic) {
    FcInit();
    const std::string name(substituteFontName(family));
    FcPattern* p = request(name, bold, italic);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, p, &result);
    FaceChoice c;
    if (match) {
        bool named = false;
        for (const std::string& f : familiesOf(match))
            named = named || sameFamily(f, name);
        auto face = named ? faceOf(match, bold, italic) : std::nullopt;
        if (face && loads(*face)) {
            c.face = *face;
            c.family = familiesOf(match).front();
            FcPatternDestroy(match);
            FcPatternDestroy(p);
            return c;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(p);

    // Not installed (or not embeddable): a Japanese face of the same kind and pitch; a
    // machine without Japanese faces prints in a fixed-pitch Latin one.
    const Kind want = kindOfName(name) == Kind::Serif ? Kind::Serif : Kind::Sans;
    const bool wantFixed = !proportionalName(name);
    int bestRank = 99;
    sorted(ranking(want == Kind::Serif ? "serif" : "sans-serif", bold, italic),
           [&](FcPattern* installed, auto prepare) {
               const int ja = japaneseRank(installed);
               const bool sameKind = kindOf(installed) == want;
               if (leastRank(ja, sameKind) >= bestRank)
                   return false;
               FcPattern* font = prepare();
               const auto face = font ? faceOf(font, bold, italic) : std::nullopt;
               if (!face)
                   return false;
               const int rank = fullRank(ja, sameKind, fixedPitch(*face) == wantFixed);
               if (rank < bestRank && loads(*face)) {
                   bestRank = rank;
                   c.face = *face;
                   const auto fams = familiesOf(installed);
                   c.family = fams.empty() ? face->path : fams.front();
               }
               return bestRank == 0;
           });
    if (bestRank == 99)
        throw std::runtime_error(
            formatMessage(messageText("no usable font is installed for %s"), {family}));
    c.substituted = true;
    return c;
}

} // namespace

FaceChoice chooseFace(const std::string& family, bool bold, bool italic) {
    static std::map<std::tuple<std::string, bool, bool>, FaceChoice> cache;
    std::lock_guard lock(fcMutex());
    const auto key = std::make_tuple(family, bold, italic);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    FaceChoice c = choose(family, bold, italic);
    cache.emplace(key, c);
    return c;
}

FaceFile findFace(const std::string& family, bool bold, bool italic) {
    return chooseFace(family, bold, italic).face;
}

std::optional<FaceFile> findFaceWith(const std::string& family, bool bold, bool italic, char32_t cp,
                                     bool wantFixed) {
    static std::map<std::tuple<std::string, bool, bool, char32_t, bool>, std::optional<FaceFile>>
        cache;
    std::lock_guard lock(fcMutex());
    const auto key = std::make_tuple(family, bold, italic, cp, wantFixed);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    FcInit();
    const std::string name(substituteFontName(family));
    const Kind want = kindOfName(name) == Kind::Serif ? Kind::Serif : Kind::Sans;
    // Of the faces that have it, a Japanese one first (fontconfig, even asked for Japanese,
    // may rank a Chinese face first), then by kind and pitch as the face itself is chosen
    // (so a Mincho line borrows from a Mincho); fontconfig's order among equals.
    std::optional<FaceFile> found;
    int bestRank = 99;
    sorted(ranking(name, bold, italic), [&](FcPattern* installed, auto prepare) {
        const int ja = japaneseRank(installed);
        const bool sameKind = kindOf(installed) == want;
        if (leastRank(ja, sameKind) >= bestRank)
            return false;
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(installed, FC_CHARSET, 0, &cs) != FcResultMatch ||
            !FcCharSetHasChar(cs, FcChar32(cp)))
            return false;
        FcPattern* font = prepare();
        const auto face = font ? faceOf(font, bold, italic) : std::nullopt;
        if (!face)
            return false;
        std::shared_ptr<const FontFace> loaded;
        try {
            loaded = loadFont(*face);
        } catch (const std::runtime_error&) {
            return false;
        }
        const int rank = fullRank(ja, sameKind, loaded->fixedPitch() == wantFixed);
        if (rank < bestRank && loaded->glyph(cp) && embedsWell(*face)) {
            bestRank = rank;
            found = face;
        }
        return bestRank == 0;
    });
    cache.emplace(key, found);
    return found;
}

std::shared_ptr<const FontFace> loadFont(const FaceFile& face) {
    static std::mutex m;
    static std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> cache;
    static std::map<std::pair<std::string, int>, std::string> refused;
    const auto key = std::make_pair(face.path, face.index);
    {
        Refusals& r = refusals();
        std::lock_guard lock(r.m);
        if (auto it = r.why.find(key); it != r.why.end())
            throw std::runtime_error(it->second);
    }
    {
        std::lock_guard lock(m);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
        if (auto it = refused.find(key); it != refused.end())
            throw std::runtime_error(it->second);
    }
    // Read outside the lock: a large collection takes a while, and another thread may
    // want a font that is already there meanwhile.
    std::shared_ptr<const FontFace> font;
    try {
        font = std::make_shared<const FontFace>(face.path, face.index);
    } catch (const std::runtime_error& e) {
        std::lock_guard lock(m);
        refused.emplace(key, e.what());
        throw;
    }
    std::lock_guard lock(m);
    return cache.emplace(key, std::move(font)).first->second;
}

TextExtent textExtent(const std::string& family, double sizePx, bool bold, bool italic,
                      std::u32string_view text) {
    const FaceFile primaryFace = findFace(family, bold, italic);
    const auto primary = loadFont(primaryFace);
    const double scale = sizePx / primary->unitsPerEm();
    TextExtent e;
    e.height = double(primary->ascender() - primary->descender()) * scale;
    for (char32_t cp : text) {
        const GlyphSource g = glyphSource(primaryFace, family, bold, italic, cp);
        const auto font = loadFont(g.face);
        e.width += font->advance(g.gid) * sizePx / font->unitsPerEm();
    }
    return e;
}

GlyphSource glyphSource(const FaceFile& primary, const std::string& family, bool bold, bool italic,
                        char32_t cp) {
    const auto font = loadFont(primary);
    if (const std::uint32_t g = font->glyph(cp))
        return {primary, g, false};
    const bool fixed = font->fixedPitch();
    // A user-defined character means what the user's own face draws there; another
    // face's private glyph (AR PL UMing's are Chinese ideographs) would be a wrong one.
    if (cp >= 0x20 && !privateUse(cp))
        if (auto face = findFaceWith(family, bold, italic, cp, fixed))
            return {*face, loadFont(*face)->glyph(cp), false};
    for (char32_t mark : kPlaceholders) {
        if (const std::uint32_t g = font->glyph(mark))
            return {primary, g, true};
        if (auto face = findFaceWith(family, bold, italic, mark, fixed))
            return {*face, loadFont(*face)->glyph(mark), true};
    }
    return {primary, 0, true};
}

std::vector<DroppedFace> takeDroppedFaces() {
    Refusals& r = refusals();
    std::lock_guard lock(r.m);
    return std::exchange(r.untold, {});
}

std::vector<char32_t> missingCharacters(const std::string& family, bool bold, bool italic,
                                        std::u32string_view text) {
    const FaceFile primary = findFace(family, bold, italic);
    std::vector<char32_t> out;
    std::vector<char32_t> seen(text.begin(), text.end());
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    std::vector<bool> missing(seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        missing[i] =
            seen[i] >= 0x20 && glyphSource(primary, family, bold, italic, seen[i]).placeholder;
    for (char32_t cp : text) {
        const std::size_t i =
            std::size_t(std::lower_bound(seen.begin(), seen.end(), cp) - seen.begin());
        if (missing[i]) {
            out.push_back(cp);
            missing[i] = false;
        }
    }
    return out;
}

bool japaneseFaceInstalled() {
    std::lock_guard lock(fcMutex());
    FcInit();
    bool found = false;
    sorted(ranking("sans-serif", false, false), [&](FcPattern* installed, auto) {
        found = japaneseRank(installed) == 0;
        return found;
    });
    return found;
}

} // namespace korin::pdf
