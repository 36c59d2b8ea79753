// The document as the editor holds it: text lines of CP932 bytes (see sjis.h), wrapped at
// a column count into display rows. Display rows are "the lines" of the whole program:
// counted, indexed and fetched here for the status bar, navigation and printing alike.
//
// Positions are byte offsets into the whole text with every line break counted as two
// bytes (CR LF), so the column of a position is its offset from the start of its row and
// matches the ruler above it. Valid positions lie on character boundaries and never
// between the CR and the LF of a break; the editing calls snap others to a boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korin {

class FileBytes;

class TextModel {
public:
    TextModel();
    ~TextModel();
    TextModel(const TextModel&) = delete;
    TextModel& operator=(const TextModel&) = delete;

    // ---- whole text -------------------------------------------------------------
    // What load reads: a file's own CP932 bytes, where CR LF, lone CR and lone LF all
    // break lines; or text converted from another encoding (toDocumentText), whose only
    // break is LF and in which a CR starts a foreign escape.
    enum class LoadForm { FileBytes, Converted };
    // Replaces everything with those bytes. Clears undo and the modified flag.
    void load(std::string_view bytes, LoadForm form = LoadForm::FileBytes);
    // A file's own bytes, taking the buffer over: the model keeps it as the home of every
    // line no edit has touched, so a large file is neither copied nor held twice. The
    // buffer is empty afterwards.
    void load(FileBytes&& fileBytes);
    // Whether the text the last load took holds bytes that are no Shift-JIS character,
    // judged line by line as they came in: a CR there broke a line and escapes nothing.
    bool loadedInvalidBytes() const;
    // The text with CR LF breaks: the bytes a save writes. Unedited, it is what load took
    // for a CR LF file, final break included; LF and lone CR breaks come back as CR LF.
    std::string text() const;
    // Replaces the whole text as one undoable edit and sets the modified flag (the
    // replace dialogs). Breaks in `bytes` may be CR LF, CR or LF.
    void setText(std::string_view bytes);
    // Empties the text, clears undo and the modified flag.
    void clear();
    bool isEmpty() const;
    int64_t length() const; // in positions; a line break counts two

    // ---- wrapping and rows ----------------------------------------------------
    int columns() const;
    void setColumns(int columns); // rewraps; columns >= 1
    // Hanging punctuation (ぶら下げ, wrap.h) in the wrap; off at start. Rewraps.
    bool hanging() const;
    void setHanging(bool hang);
    // Rows that end with a hanging mark: how many rows ぶら下げ changed (0 while off).
    int64_t hangingRowCount() const;
    // Rows as the control displays them: a text ending in a line break has an empty
    // last row. Never less than 1.
    int64_t rowCount() const;
    // Rows less a final empty one: the number of lines of the line list.
    int64_t lineListCount() const;
    int64_t rowOfPos(int64_t pos) const;    // pos clamped to [0, length]
    int64_t posOfRow(int64_t row) const;    // -1 when there is no such row
    int64_t rowLength(int64_t row) const;   // bytes of the row without its break
    std::string rowText(int64_t row) const; // bytes of the row without its break
    // The same bytes where the model holds them, valid until the text next changes: for
    // reading every row in turn (a print job) without a copy each.
    std::string_view rowView(int64_t row) const;
    // The text line (between breaks) that holds a row, and the number of text lines.
    int64_t textLineOfRow(int64_t row) const;
    int64_t textLineCount() const;
    // [start, end) of the text line holding pos, its break left out.
    std::pair<int64_t, int64_t> lineSpan(int64_t pos) const;

    // ---- positions ---------------------------------------------------------------
    // Nearest valid position at or before pos (after, when forward is true).
    int64_t snap(int64_t pos, bool forward = false) const;
    int64_t nextPos(int64_t pos) const; // one character (or one line break) on
    int64_t prevPos(int64_t pos) const;
    std::string textRange(int64_t pos, int64_t len) const; // breaks as CR LF

    // ---- UTF-16 offsets ------------------------------------------------------------------
    // Offsets as text() counts them once decoded to UTF-16 (a break counts two), which is
    // what input methods and assistive technology speak in. The first call after a load
    // builds an index that edits then keep current (from counts the load of a file's own
    // bytes took on its walk; otherwise by a walk over the text); after that a call costs
    // O(log lines) and a walk within its own line.
    int64_t utf16Offset(int64_t pos) const;   // pos clamped and taken as the boundary before
    int64_t posOfUtf16(int64_t offset) const; // the boundary at or before, offset clamped
    int64_t utf16Length() const;

    // ---- editing ---------------------------------------------------------------------
    // Replaces [pos, pos + len) with bytes (breaks CR LF, CR or LF) as one undoable
    // edit; sets the modified flag. The range is snapped outward to valid positions.
    // Returns the position just after the inserted text. A CR followed by any byte but
    // LF is the foreign escape (sjis.h), so a lone CR breaks only at the end of bytes.
    int64_t replace(int64_t pos, int64_t len, std::string_view bytes);
    // A typed character: every replace between beginTyping and endTyping (the character
    // and whatever was removed to make room for it, as overwrite typing does) undoes as
    // one step. Typed characters that continue where the previous ones ended join its
    // step until closeTyping, an untyped edit or an undo ends the run. Calls may nest.
    void beginTyping();
    void endTyping();
    void closeTyping();
    bool canUndo() const;
    // What the next undo will change, before it runs: [pos, pos + current) of the text
    // now becomes `restored` positions long. All zero when there is nothing to undo.
    struct Span {
        int64_t pos = 0, current = 0, restored = 0;
    };
    Span undoSpan() const;
    // Reverts the last step; returns the position where the caret belongs, or -1 when
    // there was nothing to undo.
    int64_t undo();
    // Undo keeps at most this many bytes of removed and inserted text, dropping the
    // oldest steps beyond it but never the newest one.
    static constexpr std::size_t kUndoBudgetBytes = std::size_t{64} << 20;
    // Whether the text differs from the one loaded or last marked saved: undo back to
    // that text leaves it unmodified again. Marking it modified (a text that came from
    // elsewhere) means no undo returns to the saved one.
    bool modified() const;
    void setModified(bool m);

    // ---- words --------------------------------------------------------------------------
    // A word is a run of word characters (as whole-word search counts them) or a run of
    // other characters that are neither space nor tab. Word moves stay within their text
    // line unless they start at its end or its start, where they cross the break alone.
    // Start of the next word: past the rest of this word and the blanks after it.
    int64_t nextWordPos(int64_t pos) const;
    // Start of the word that ends at or holds pos, blanks before pos skipped.
    int64_t prevWordPos(int64_t pos) const;
    // [first, second) of the word or run of blanks holding the character at pos (the
    // character before pos at the end of a line).
    std::pair<int64_t, int64_t> wordAt(int64_t pos) const;

    // ---- search -------------------------------------------------------------------------
    // First match of pattern whose start lies in [start, start + range) and on a
    // character boundary; -1 when none. matchCase false folds case as upperCaseKeepLength
    // does (ASCII, full-width Latin, Greek and Cyrillic); wholeWord requires no word
    // character (letters, digits, '_' and any double-byte character) right before and
    // after the match. Empty pattern: -1.
    int64_t find(std::string_view pattern, int64_t start, int64_t range, bool matchCase,
                 bool wholeWord) const;

    // First unit that CP932 cannot hold, or -1 (checked before a save).
    int64_t firstForeignPos() const;

    // ---- copies made a slice at a time ---------------------------------------------------
    // How many text lines at the start (head) and at the end (tail) no edit has touched
    // since markUntouched(): a copy of the text taken in slices between edits keeps the
    // slices that lie there and takes the rest again. A load touches every line.
    struct UntouchedLines {
        int64_t head;
        int64_t tail;
    };
    UntouchedLines untouchedLines() const;
    void markUntouched() const;
    // Bytes of a text line, its break not counted.
    int64_t textLineLength(int64_t line) const;
    // Appends text lines [first, last) joined by CR LF, without a break after the last.
    void appendTextLines(int64_t first, int64_t last, std::string& out) const;

private:
    void loadFrom(std::string_view fileBytes, LoadForm form);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace korin
