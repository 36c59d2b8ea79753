// The font dialog for the editing grid. Qt's own dialog cannot offer the right fonts:
// Qt counts none of the Japanese dual-width fonts as fixed-pitch, so this one judges each
// family by its advances.
#pragma once

#include "platform/dialogs.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QListWidget;
class QLabel;

namespace korin {

// True for a family whose half-width digit is exactly half as wide as its full-width
// kanji or kana (it draws on a grid of half-width cells), or that is monospaced Latin.
bool isGridFontFamily(const QString& family);
// The families a fixed-pitch-only dialog offers: the grid fonts, and the default names
// the program substitutes ("ＭＳ ゴシック", "ＭＳ 明朝"), sorted.
QStringList fixedPitchFamilies();

class FixedPitchFontDialog : public QDialog {
    Q_OBJECT
public:
    FixedPitchFontDialog(QWidget* parent, const FontRequest& initial);

    // The face and size now selected.
    FontRequest request() const;

    QListWidget* faceList() const { return faces_; }
    QListWidget* sizeList() const { return sizes_; }

private:
    void updateSample();
    QWidget* createStyleSection(); // style and effects, as the request offers them

    FontRequest initial_;
    QListWidget* faces_ = nullptr;
    QListWidget* sizes_ = nullptr;
    QLabel* sample_ = nullptr;
    QCheckBox *bold_ = nullptr, *italic_ = nullptr, *underline_ = nullptr, *strikeout_ = nullptr;
    QComboBox* color_ = nullptr;
};

// Runs the dialog modally; nullopt when cancelled.
std::optional<FontRequest> runFixedPitchFontDialog(QWidget* parent, const FontRequest& r);

} // namespace korin
