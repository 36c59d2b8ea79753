// Pieces of the real dialogs that do not need a user.
#pragma once

#include <QString>

namespace korin {

// "desc|pattern|desc|pattern…" → Qt's "desc (pattern);;…"; several patterns of one entry
// are separated by ';' there and by blanks here. A last description without a pattern
// stands for every file. A description that ends with its pattern in parentheses is
// taken as it is.
QString toQtFilter(const QString& vclFilter);

} // namespace korin
