// The font dialog behind Dialogs::chooseFont, for the editing grid and the print fonts
// alike. Qt's own dialog cannot serve: it counts none of the Japanese dual-width fonts as
// fixed-pitch, and it offers only a list of standard sizes. This one judges each family by
// its advances and takes any whole point size typed into its size field.
#pragma once

#include "platform/dialogs.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korin {

// True for a family whose half-width digit is exactly half as wide as its full-width
// kanji or kana (it draws on a grid of half-width cells), or that is monospaced Latin.
bool isGridFontFamily(const QString& family);
// The families a fixed-pitch-only dialog offers: the grid fonts, and the default names
// the program substitutes ("ＭＳ ゴシック", "ＭＳ 明朝"), sorted.
QStringList fixedPitchFamilies();

class FontPickerDialog : public QDialog {
    Q_OBJECT
public:
    FontPickerDialog(QWidget* parent, const FontRequest& initial);

    // The font now chosen; a size field that holds no acceptable size gives the initial
    // size (OK is disabled meanwhile).
    FontRequest request() const;
    bool sizeAcceptable() const;

    QListWidget* faceList() const { return faces_; }
    QListWidget* styleList() const { return styles_; } // null unless the style is offered
    QLineEdit* sizeEdit() const { return sizeEdit_; }
    QListWidget* sizeList() const { return sizes_; }
    QCheckBox* underlineBox() const { return underline_; } // these three: null unless
    QCheckBox* strikeOutBox() const { return strikeOut_; } // the effects are offered
    QComboBox* colorBox() const { return color_; }
    QPushButton* okButton() const { return ok_; }

private:
    void sizeTyped();
    void refresh();

    FontRequest initial_;
    QListWidget* faces_ = nullptr;
    QListWidget* styles_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QListWidget* sizes_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QCheckBox* strikeOut_ = nullptr;
    QComboBox* color_ = nullptr;
    QLabel* sample_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the dialog modally; nullopt when cancelled.
std::optional<FontRequest> runFontPicker(QWidget* parent, const FontRequest& r);

} // namespace korin
