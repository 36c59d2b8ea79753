// The font dialog: any whole point size typed into its size field, and the style and
// effects it offers only when asked to, each coming back as chosen.
#include "platform/fontpicker.h"
#include "support/docfixture.h"
#include "support/testapp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace korin;
using namespace korin::test;

namespace {

FontRequest gothic(int size) {
    FontRequest r;
    r.face = QStringLiteral("ＭＳ ゴシック");
    r.pointSize = size;
    return r;
}

void typeSize(FontPickerDialog& d, const QString& text) {
    d.sizeEdit()->selectAll();
    QTest::keyClick(d.sizeEdit(), Qt::Key_Backspace);
    QTest::keyClicks(d.sizeEdit(), text);
}

} // namespace

class TestFontPicker : public QObject {
    Q_OBJECT

private slots:
    void typedSizes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<int>("size");    // what the dialog returns
        QTest::addColumn<bool>("inList"); // the list marks it
        QTest::newRow("13, not a standard size") << "13" << true << 13 << false;
        QTest::newRow("15") << "15" << true << 15 << false;
        QTest::newRow("17") << "17" << true << 17 << false;
        QTest::newRow("a standard size") << "14" << true << 14 << true;
        QTest::newRow("large") << "200" << true << 200 << false;
        QTest::newRow("0: OK disabled") << "0" << false << 12 << false;
        QTest::newRow("empty: OK disabled") << "" << false << 12 << false;
        QTest::newRow("letters cannot be typed") << "1x" << true << 1 << false;
    }
    void typedSizes() {
        QFETCH(QString, typed);
        QFETCH(bool, acceptable);
        QFETCH(int, size);
        QFETCH(bool, inList);
        FontPickerDialog d(nullptr, gothic(12));
        QCOMPARE(d.sizeEdit()->text(), QString("12"));
        QCOMPARE(d.sizeList()->currentItem()->text(), QString("12"));
        typeSize(d, typed);
        QCOMPARE(d.okButton()->isEnabled(), acceptable);
        QCOMPARE(d.request().pointSize, size);
        QCOMPARE(d.request().face, QStringLiteral("ＭＳ ゴシック"));
        const QListWidgetItem* marked = d.sizeList()->currentItem();
        QCOMPARE(marked && marked->isSelected() && marked->text() == typed, inList);
    }

    // Picking from the list fills the field; an initial size outside the list is shown.
    void listFillsTheField() {
        FontPickerDialog d(nullptr, gothic(13));
        QCOMPARE(d.sizeEdit()->text(), QString("13"));
        QCOMPARE(d.request().pointSize, 13);
        const auto twenty = d.sizeList()->findItems("20", Qt::MatchExactly);
        QCOMPARE(twenty.size(), 1);
        d.sizeList()->setCurrentItem(twenty[0]);
        QCOMPARE(d.sizeEdit()->text(), QString("20"));
        QCOMPARE(d.request().pointSize, 20);
    }

    void styleAndEffectsWhenOffered() {
        FontRequest r = gothic(12);
        r.bold = true;
        r.italic = true;
        r.underline = true;
        r.color = QColor(0x12, 0x34, 0x56); // none of the listed colours
        {
            // Not offered: nothing to pick, and the request comes back as it went in.
            FontPickerDialog d(nullptr, r);
            QVERIFY(!d.styleList() && !d.underlineBox() && !d.strikeOutBox() && !d.colorBox());
            const FontRequest back = d.request();
            QVERIFY(back.bold && back.italic && back.underline && !back.strikeOut);
            QCOMPARE(back.color, r.color);
        }
        r.offerStyle = true;
        r.offerEffects = true;
        FontPickerDialog d(nullptr, r);
        QCOMPARE(d.styleList()->currentItem()->text(), QStringLiteral("太字 斜体"));
        QCOMPARE(d.request().color, r.color); // kept, as a colour of its own
        d.styleList()->setCurrentRow(2);
        QCOMPARE(d.styleList()->currentItem()->text(), QStringLiteral("太字"));
        d.underlineBox()->setChecked(false);
        d.strikeOutBox()->setChecked(true);
        d.colorBox()->setCurrentIndex(d.colorBox()->findText(QStringLiteral("赤")));
        const FontRequest back = d.request();
        QVERIFY(back.bold && !back.italic && !back.underline && back.strikeOut);
        QCOMPARE(back.color, QColor(Qt::red));
    }

    // Through the real dialog: a size typed in the edit font's dialog reaches the editor.
    void typedSizeReachesTheEditor() {
        QTemporaryDir dir;
        auto w = freshWindow(dir);
        bool seen = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<FontPickerDialog*>(top);
                if (d && d->isVisible()) {
                    seen = true;
                    typeSize(*d, "17");
                    d->okButton()->click();
                }
            }
        });
        answer.start(10);
        w->Font1Click();
        answer.stop();
        QVERIFY(seen);
        QCOMPARE(appSettings().EditFontSize, 17);
        QCOMPARE(w->PaintBox1->font().pointSize(), 17);
    }
};

KORIN_TEST_MAIN(TestFontPicker)
#include "tst_fontpicker.moc"
