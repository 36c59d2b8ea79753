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

    // ---- what assistive technology was told (gridedit_accessible.cpp) -------------------
    struct Told {
        int64_t selFrom = 0, selTo = 0; // the selection it was last told of
        // The change being gathered, in UTF-16 units: [lo, hi) of the text now stands for
        // removedUnits units before it began; removed holds them while they are known.
        int depth = 0;
        bool open = false, big = false, removedKnown = true;
        bool counted = true;       // a long change's lengths are known
        bool caretPending = false; // the caret moved inside a batch
        int64_t lo = 0, hi = 0, removedUnits = 0;
        QString removed;
        // The replacement announced by aboutToChange.
        bool pendingBig = false;
        int64_t pendingFrom = 0, pendingFrom16 = 0, pendingTo16 = 0;
        QString pendingRemoved;
    } told;
};

} // namespace korin
