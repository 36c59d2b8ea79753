// Module-level records of the editor window.
#pragma once

#include "core/text_encoding.h"
#include "platform/savefile.h"

#include <QString>
#include <cstdint>

namespace korin {

struct DocumentState {
    QString CurrentFileName; // full path as last opened or saved; "新規文書" after New
    QString DocumentTitle = QStringLiteral("新規文書");
    QString SaveTarget; // the file Save writes without asking; empty: untitled
    // The file the text was last read from or written to, as it stood then: a save over
    // it asks first when another program has changed it since.
    QString StampedPath;
    FileStamp DiskStamp;
    // What the text was read as: a save writes it back the same way unless Save As is
    // told otherwise. New text is Shift-JIS with CR LF.
    FileFormat Format;
    // The journal of a save in place that left its file incomplete, its old text opened
    // here: kept until the file is whole again, when a save of it from the editor removes
    // the journal.
    QString PendingJournal, PendingJournalTarget;
};

struct EditorView {
    bool LayoutReady = false;
    int RulerWidthPx = 0;
    int LineHeightPx = 0;
    int CharWidthPx = 0;
    int GridTopPx = 0;
    int GridHeightPx = 0;
    int VisibleRows = 0;
    int64_t CaretLine = 0;
    int64_t CaretColumn = 0;
    int LastCaretY = 0;
};

DocumentState& documentState();
EditorView& editorView();

} // namespace korin
