// What the grid edit control keeps while an input method composes, and for assistive
// technology: shared by gridedit.cpp, gridedit_ime.cpp and gridedit_accessible.cpp only.
#pragma once

#include "core/preedit_layout.h"
#include "platform/gridedit.h"

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <cstdint>
#include <utility>
#include <vector>

namespace korin {

struct GridEdit::ImeState {
    // ---- the composition, as the input method last sent it ------------------------------
    QString text;   // empty when nothing is being composed
    int cursor = 0; // UTF-16 index in text where the caret stands
    bool cursorVisible = true;
    struct Format {
        int from = 0, to = 0; // UTF-16 range in text
        QTextCharFormat format;
    };
    QList<Format> formats; // none: the method leaves the look to the control
    bool typingOverwrites = false;
    // While the method is told to drop its composition, whatever it sends is dropped too.
    bool resetting = false;
    int commits = 0; // commit strings received, to tell whether a request brought one

    // ---- its layout, kept current with the text, the caret and the grid -----------------
    int64_t from = 0, to = 0; // the text the commit will replace
    int64_t firstRow = 0;     // the text rows the layout stands in for
    int64_t textRows = 0;
    PreeditLayout layout;
    std::vector<int> charOfIndex; // composed character at each UTF-16 index of text, and at its end
    std::vector<int> indexOfChar; // UTF-16 index of each composed character, and the end

    // Where the caret and the candidate list belong: the method's cursor, or with the cursor
    // hidden the start of the clause it highlights, if any.
    int focus() const {
        if (!cursorVisible)
            for (const Format& f : formats)
                if (f.format.background().style() != Qt::NoBrush)
                    return f.from;
        return cursor;
    }

    int64_t extraRows() const {
        return text.isEmpty() ? 0 : static_cast<int64_t>(layout.rowStarts.size()) - textRows;
    }

    // ---- UTF-16 offsets of the whole text, built when first asked for after a change ----
    bool offsetsValid = false;
    std::vector<std::pair<int64_t, int64_t>> offsetMarks; // (position, UTF-16 offset), rising
    int64_t utf16Length = 0;
    // The text as assistive technology last saw it, to tell it what changed.
    bool accessibleSeen = false;
    QString accessibleText;
    int64_t accessibleSelFrom = 0, accessibleSelTo = 0; // the selection it was last told of
};

} // namespace korin
