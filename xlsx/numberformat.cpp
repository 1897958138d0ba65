#include "xlsx/xlsxexport.h"

#include <vector>

namespace {

enum class Kind { Literal, Year, Month, Day, Hour, Minute, Second, Fraction, AmPm, TimeZone };

struct Token
{
    Kind kind;
    QString text; // Excel code, or the literal characters
};

int repeatCount(const QString &f, qsizetype i)
{
    int n = 1;
    while (i + n < f.size() && f.at(i + n) == f.at(i))
        ++n;
    return n;
}

void appendLiteral(std::vector<Token> &tokens, const QString &text)
{
    if (!tokens.empty() && tokens.back().kind == Kind::Literal)
        tokens.back().text += text;
    else
        tokens.push_back({Kind::Literal, text});
}

// A quoted literal starting at i ('' inside it is a quote; '' alone is a
// quote too); returns where the format goes on.
qsizetype readQuoted(const QString &f, qsizetype i, std::vector<Token> &tokens)
{
    if (i + 1 < f.size() && f.at(i + 1) == u'\'') {
        appendLiteral(tokens, QStringLiteral("'"));
        return i + 2;
    }
    QString text;
    ++i;
    while (i < f.size()) {
        if (f.at(i) == u'\'') {
            if (i + 1 < f.size() && f.at(i + 1) == u'\'') {
                text += u'\'';
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        text += f.at(i++);
    }
    appendLiteral(tokens, text);
    return i;
}

// The code a run of letters starts at i; returns how many characters it takes.
int readCode(const QString &f, qsizetype i, std::vector<Token> &tokens)
{
    const QChar c = f.at(i);
    const int run = repeatCount(f, i);
    const auto code = [&](Kind kind, int longest, QChar excel) {
        const int used = qMin(run, longest);
        tokens.push_back({kind, QString(used, excel)});
        return used;
    };
    switch (c.unicode()) {
    case 'd': return code(Kind::Day, 4, u'd');
    case 'M': return code(Kind::Month, 4, u'm');
    case 'y':
        if (run >= 4) {
            tokens.push_back({Kind::Year, QStringLiteral("yyyy")});
            return 4;
        }
        if (run >= 2) {
            tokens.push_back({Kind::Year, QStringLiteral("yy")});
            return 2;
        }
        appendLiteral(tokens, QStringLiteral("y")); // a lone y is text to Qt too
        return 1;
    case 'h':
    case 'H': // Excel decides 12/24 hours by the presence of AM/PM alone
        return code(Kind::Hour, 2, u'h');
    case 'm': return code(Kind::Minute, 2, u'm');
    case 's': return code(Kind::Second, 2, u's');
    case 'z':
        tokens.push_back({Kind::Fraction, QStringLiteral("000")});
        return run >= 3 ? 3 : 1;
    case 'a':
    case 'A': {
        const bool pair = i + 1 < f.size() && (f.at(i + 1) == u'p' || f.at(i + 1) == u'P');
        tokens.push_back({Kind::AmPm, c == u'A' ? QStringLiteral("AM/PM") : QStringLiteral("am/pm")});
        return pair ? 2 : 1;
    }
    case 't':
        tokens.push_back({Kind::TimeZone, {}});
        return run;
    default:
        appendLiteral(tokens, QString(c));
        return 1;
    }
}

// Reads a Qt format the way QLocale does: letter runs are capped at the
// longest code they can form, the rest of the run starts a new code.
std::vector<Token> tokenize(const QString &f)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < f.size())
        i = f.at(i) == u'\'' ? readQuoted(f, i, tokens) : i + readCode(f, i, tokens);
    return tokens;
}

// Excel has no time zone code: drop it with the blank that set it apart.
void dropTimeZones(std::vector<Token> &tokens)
{
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i].kind != Kind::TimeZone) {
            ++i;
            continue;
        }
        tokens.erase(tokens.begin() + qsizetype(i));
        if (i > 0 && tokens[i - 1].kind == Kind::Literal) {
            QString &prev = tokens[i - 1].text;
            while (!prev.isEmpty() && prev.back().isSpace())
                prev.chop(1);
            if (prev.isEmpty())
                tokens.erase(tokens.begin() + qsizetype(--i));
        } else if (i < tokens.size() && tokens[i].kind == Kind::Literal) {
            QString &next = tokens[i].text;
            while (!next.isEmpty() && next.front().isSpace())
                next.remove(0, 1);
            if (next.isEmpty())
                tokens.erase(tokens.begin() + qsizetype(i));
        }
    }
}

// Excel shows fractions of a second only as ".000" right after seconds.
void keepValidFractions(std::vector<Token> &tokens)
{
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i].kind == Kind::Fraction) {
            const bool afterSeconds = i >= 2 && tokens[i - 1].kind == Kind::Literal
                && tokens[i - 1].text == QLatin1String(".") && tokens[i - 2].kind == Kind::Second;
            if (!afterSeconds) {
                tokens.erase(tokens.begin() + qsizetype(i));
                continue;
            }
        }
        ++i;
    }
}

bool plainInExcel(QChar c)
{
    return c == u' ' || c == u'-' || c == u'/' || c == u':' || c == u'.' || c == u','
        || c == u'(' || c == u')';
}

void appendExcelLiteral(QString &out, const QString &text)
{
    bool quoted = false;
    for (QChar c : text) {
        const bool plain = plainInExcel(c);
        const bool escaped = c == u'"' || c == u'\\';
        if (quoted && (plain || escaped)) {
            out += u'"';
            quoted = false;
        }
        if (plain) {
            out += c;
        } else if (escaped) {
            out += u'\\';
            out += c;
        } else {
            if (!quoted) {
                out += u'"';
                quoted = true;
            }
            out += c;
        }
    }
    if (quoted)
        out += u'"';
}

} // namespace

QString excelNumberFormat(const QString &qtDateTimeFormat)
{
    std::vector<Token> tokens = tokenize(qtDateTimeFormat);
    dropTimeZones(tokens);
    keepValidFractions(tokens);
    QString out;
    for (const Token &t : tokens) {
        if (t.kind == Kind::Literal)
            appendExcelLiteral(out, t.text);
        else
            out += t.text;
    }
    return out;
}
