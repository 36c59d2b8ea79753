// The program's windows as it starts them, over fake printers and dialogs, with the
// settings file (written first when given) and any documents in a temporary folder. The
// module-level records start as at program start.
#pragma once

#include "app/forms.h"
#include "editor/editor_state.h"
#include "editor/tform1.h"
#include "print/print_state.h"
#include "print/tform2.h"
#include "settings/app_settings.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/fakeprinter.h"

#include <QTemporaryDir>
#include <memory>

namespace korin::test {

class PrintFixture {
public:
    explicit PrintFixture(std::string_view ini = {}, bool fakePrinters = true) {
        if (fakePrinters)
            printers = std::make_unique<FakePrinters>();
        if (!ini.empty())
            writeAll(dir.filePath(QStringLiteral("korin.ini")), ini);
        documentState() = DocumentState{};
        editorView() = EditorView{};
        appSettings() = AppSettings{};
        resetPrintRecords();
        setSettingsFilePathOverride(dir.filePath(QStringLiteral("korin.ini")));
        createForms({});
    }
    ~PrintFixture() {
        destroyForms();
        setSettingsFilePathOverride(QString());
    }
    PrintFixture(const PrintFixture&) = delete;
    PrintFixture& operator=(const PrintFixture&) = delete;

    TForm1& editor() { return *Form1(); }
    TForm2& print() { return *Form2(); }
    FakePrinter& printer() { return printers->fake(); }

    // A document of n numbered lines as the editor holds it after opening a file.
    void setLines(int n) {
        std::string text;
        for (int i = 1; i <= n; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        editor().RichEdit1->loadBytes(text);
    }

    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<FakePrinters> printers;
};

} // namespace korin::test
