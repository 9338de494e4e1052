/*
 * Builds numbered file names from a stem, a zero-padded number and an extension, and gets that
 * stem from a chosen name.
 */
#include "filenumbering.h"

QString FileNumbering::name(const QString& stem, std::uint64_t number, int digits,
                            const QString& extension)
{
    // digits is a minimum width: with 3, number 7 gives NAME-007 and 1234 keeps all four digits.
    return QStringLiteral("%1-%2.%3")
        .arg(stem)
        .arg(quint64(number), digits, 10, QLatin1Char('0'))
        .arg(extension);
}

QString FileNumbering::stem(QString chosenName)
{
    for (const QLatin1String suffix : {QLatin1String(".fxp"), QLatin1String(".fxb")}) {
        if (chosenName.endsWith(suffix, Qt::CaseInsensitive)) {
            chosenName.chop(suffix.size());
            break;
        }
    }
    return chosenName;
}
