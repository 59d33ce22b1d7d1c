/*
 * Builds a new collator on each call from the default locale, so "Track 2" sorts before "track
 * 10".
 */
#include "store/Collation.h"

#include <QLocale>

namespace folvia {

QCollator standardCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}
