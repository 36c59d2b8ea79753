/*
 * Gives one lazily created document record and one view record that last the whole run.
 */
#include "editor/editor_state.h"

namespace korin {

DocumentState& documentState() {
    static DocumentState state;
    return state;
}

EditorView& editorView() {
    static EditorView view;
    return view;
}

} // namespace korin
