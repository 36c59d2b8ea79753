// Module-level records of the editor window.
#pragma once

#include <QString>
#include <cstdint>

namespace korin {

struct DocumentState {
    QString CurrentFileName; // full path as last opened or saved; "新規文書" after New
    QString DocumentTitle = QStringLiteral("新規文書");
    QString SaveTarget; // the file Save writes without asking; empty: untitled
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
