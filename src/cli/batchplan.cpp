/*
 * Turns option text into a batch's kind, seed, count and shard, and works out how many programs a
 * run writes and how its files are named. The parsers report bad text by returning false and leave
 * messages and upper limits to the caller. The shard arithmetic relies on shardIndex being below
 * shardCount, which parseShard enforces and the defaults satisfy.
 */
#include "batchplan.h"

#include "filenumbering.h"

#include <limits>

namespace {

// The digit check comes first because toULongLong alone would take a plus sign or surrounding
// spaces. A number past 2^64 - 1 shows up only in ok, and *value has been overwritten by then.
bool parseUnsigned(const QString& text, std::uint64_t* value)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toULongLong(&ok, 10);
    return ok;
}

bool isPrefixCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

} // namespace

bool BatchPlan::parseKind(const QString& text, BatchKind* kind)
{
    if (text == QLatin1String("program"))
        *kind = BatchKind::Program;
    else if (text == QLatin1String("bank"))
        *kind = BatchKind::Bank;
    else if (text == QLatin1String("programs"))
        *kind = BatchKind::Programs;
    else
        return false;
    return true;
}

bool BatchPlan::parseSeed(const QString& text, std::uint64_t* seed)
{
    return parseUnsigned(text, seed);
}

bool BatchPlan::parseShard(const QString& text, std::uint64_t* index, std::uint64_t* count)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    std::uint64_t k = 0;
    std::uint64_t n = 0;
    // "3/3" fails on k >= n, "/4" on its empty left half, and "1/2/3" because "2/3" is not all
    // digits.
    if (!parseUnsigned(text.left(slash), &k) || !parseUnsigned(text.mid(slash + 1), &n) || k >= n)
        return false;
    *index = k;
    *count = n;
    return true;
}

bool BatchPlan::parseCount(const QString& text, std::uint64_t* count)
{
    return parseUnsigned(text, count);
}

bool BatchPlan::isValidPrefix(const QString& prefix)
{
    if (prefix.isEmpty())
        return false;
    for (QChar c : prefix) {
        if (!isPrefixCharacter(c))
            return false;
    }
    return true;
}

QString BatchPlan::defaultPrefix(const QString& pluginName)
{
    QString prefix = pluginName;
    for (QChar& c : prefix) {
        if (!isPrefixCharacter(c))
            c = QLatin1Char('_');
    }
    return prefix.isEmpty() ? QStringLiteral("program") : prefix;
}

std::uint64_t BatchPlan::programsHere() const
{
    if (kind != BatchKind::Programs)
        return count;
    // Rounds up: count 10 in shard 1/4 gives (10 - 1 + 3) / 4 = 3, the programs 2, 6 and 10. The
    // guard keeps the unsigned subtraction from wrapping when the shard starts past the count.
    return count > shardIndex ? (count - shardIndex + shardCount - 1) / shardCount : 0;
}

QString BatchPlan::fileName(std::uint64_t program) const
{
    return FileNumbering::name(prefix, program, FileNumbering::kBatchDigits, QStringLiteral("fxp"));
}

QString BatchPlan::manifestName() const
{
    if (!isSharded())
        return prefix + QStringLiteral(".manifest.json");
    return QStringLiteral("%1-manifest-%2-of-%3.json").arg(prefix).arg(shardIndex).arg(shardCount);
}
