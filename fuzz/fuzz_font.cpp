// A font file through the font layer as the PDF writer uses it: any bytes either load as
// a face or are refused with an error (never a crash), no character ever gives a glyph id
// at or past the glyph count, the advances stay inside the face, and the subset of the
// glyphs a page would use reads back as a font that keeps every kept glyph, with the
// advance the face gave it; a CFF face's CID-keyed program is made or refused.
#include "fuzz/fuzz_input.h"
#include "pdf/font_face.h"

#include <hb-ot.h>
#include <hb.h>

#include <stdexcept>
#include <string>
#include <vector>

using korin::pdf::FontFace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first face, and the second where the bytes are a collection.
    for (int index = 0; index < 2; ++index) {
        try {
            const FontFace face(bytes, index, "input");
            const std::uint32_t count = face.glyphCount();
            CHECK(count > 0);
            CHECK(face.unitsPerEm() >= 16 && face.unitsPerEm() <= 16384);
            CHECK(face.ascender() > face.descender());
            CHECK(face.underline().thickness > 0 && face.strikeout().thickness > 0);
            CHECK(!face.postScriptName().empty());
            CHECK(face.advance(count) == 0 && face.advance(0xFFFFFFFF) == 0);

            // Every BMP character, and some past it and past Unicode.
            std::vector<std::uint32_t> used;
            for (char32_t cp = 0; cp < 0x10000; ++cp) {
                const std::uint32_t g = face.glyph(cp);
                CHECK(g < count);
                if (g && used.size() < 64)
                    used.push_back(g);
            }
            for (char32_t cp : {U'\U0001F600', U'\U00020B9F', U'\U0010FFFF', char32_t(0x110000),
                                char32_t(0xFFFFFFFF)})
                CHECK(face.glyph(cp) < count);
            used.push_back(count - 1);
            used.push_back(count); // past the end: dropped, never read
            const auto box = face.bbox(used);
            CHECK(box[0] <= box[2] && box[1] <= box[3]);

            FontFace::Subset subset;
            try {
                subset = face.subset(used);
            } catch (const std::runtime_error&) {
                continue; // refused: the writer reports it
            }
            const std::string& sub = subset.bytes;
            hb_blob_t* blob = hb_blob_create(sub.data(), unsigned(sub.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
            hb_face_t* f = hb_face_create(blob, 0);
            hb_font_t* font = hb_font_create(f);
            const unsigned subCount = hb_face_get_glyph_count(f);
            for (std::uint32_t g : used) {
                if (g >= count)
                    continue;
                // Glyphs are renumbered; a CFF one is checked in its program below.
                const std::uint32_t n = subset.address[g];
                if (face.cff())
                    continue;
                CHECK(n < subCount);
                // A face with no usable metrics reads as advance 0, and the subsetter
                // writes a default of its own; the PDF's widths come from the face.
                if (face.advance(g) > 0)
                    CHECK(hb_font_get_glyph_h_advance(font, n) == face.advance(g));
            }
            hb_font_destroy(font);
            hb_face_destroy(f);
            hb_blob_destroy(blob);
            if (face.cff()) {
                // The program the writer embeds: every glyph under a CID of its own (a
                // repeated one held twice), which cidFont reads back before it returns.
                std::vector<korin::pdf::CidGlyph> cids;
                for (std::uint32_t g : used)
                    if (g < count)
                        cids.push_back({std::uint16_t(2 * cids.size() + 1), g});
                try {
                    CHECK(!face.cidFont(cids).empty());
                } catch (const std::runtime_error&) {
                }
            }
        } catch (const std::runtime_error&) {
            // Refused: the writer falls back to another face.
        }
    }
    return 0;
}
