/* The yardstick korin-print is measured against: a plain C program that draws the same
 * cells with cairo into a PDF, in the same font at the same size. It lays the text out as
 * korin-print does with the benchmark's settings (A4, 80 columns of 12.133 points to a
 * full-width cell pair, 40 lines 18 points apart, one column a byte, a full-width character
 * never split at a wrap), looks every glyph up once through FreeType and shows each line
 * with one cairo_show_glyphs call, the fastest way cairo has of putting glyphs at given
 * places. Page numbers and the white cells are left out: they cost korin-print, not cairo.
 *
 * Usage: korin_cairo_cells FONTFILE IN.txt OUT.pdf  (IN in CP932, lines ending CR LF) */
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kColumns = 80, kLines = 40 };
static const double kPageW = 595, kPageH = 842;
static const double kLeft = 51, kTop = 51, kLinePitch = 18;
static const double kColumnPitch = 30.333334 * 72 / 360; /* points a byte-wide column */
static const double kSize = 12;

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s FONTFILE IN.txt OUT.pdf\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[2], "rb");
    if (!in)
        return 1;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* text = malloc((size_t)size + 1);
    if (!text || fread(text, 1, (size_t)size, in) != (size_t)size)
        return 1;
    fclose(in);

    FT_Library ft;
    FT_Face face;
    if (FT_Init_FreeType(&ft) || FT_New_Face(ft, argv[1], 0, &face))
        return 1;
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_pdf_surface_create(argv[3], kPageW, kPageH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, kSize);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double ascent = kSize * face->ascender / face->units_per_EM;

    /* Glyph ids by the character's CP932 code (one or two bytes), looked up once. */
    static unsigned glyphOf[65536];
    static unsigned char known[65536];
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    cairo_glyph_t glyphs[kColumns];
    int line = 0;
    long i = 0;
    while (i < size) {
        /* One displayed row: up to kColumns bytes, cut before a break or a character that
         * would cross the edge. */
        int n = 0, column = 0;
        while (i < size && text[i] != '\r' && text[i] != '\n') {
            const unsigned char b = text[i];
            const int len =
                ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < size ? 2 : 1;
            if (column + len > kColumns)
                break;
            const unsigned code = len == 2 ? (unsigned)b << 8 | text[i + 1] : b;
            if (!known[code]) {
                char* src = (char*)text + i;
                size_t srcLeft = (size_t)len, dstLeft = 4;
                unsigned cp = 0;
                char* dst = (char*)&cp;
                iconv(cd, &src, &srcLeft, &dst, &dstLeft);
                glyphOf[code] = FT_Get_Char_Index(face, cp);
                known[code] = 1;
            }
            if (code != ' ' && code != 0x8140) {
                glyphs[n].index = glyphOf[code];
                glyphs[n].x = kLeft + column * kColumnPitch;
                glyphs[n].y = kTop + (line % kLines) * kLinePitch + ascent;
                ++n;
            }
            column += len;
            i += len;
        }
        if (i < size && (text[i] == '\r' || text[i] == '\n')) {
            if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
                ++i;
            ++i;
        }
        cairo_show_glyphs(cr, glyphs, n);
        if (++line % kLines == 0)
            cairo_show_page(cr);
    }
    if (line % kLines != 0)
        cairo_show_page(cr);
    iconv_close(cd);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const int status = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    free(text);
    return status;
}
