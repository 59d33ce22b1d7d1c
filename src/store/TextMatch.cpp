/*
 * Turns typed search text into SQL conditions: the text is split into words, and each word becomes
 * one bracketed group that tests it against the searched columns, lower-cased on both sides.
 */
#include "store/TextMatch.h"

#include <QList>
#include <QString>

namespace folvia::TextMatch {

std::string lowerCased(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::vector<std::string> wordsBetweenSpaces(std::string_view text)
{
    std::vector<std::string> words;
    size_t start = 0;
    // Start may equal the size: after a trailing space the last piece is empty and dropped, and
    // start then passes the end.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::vector<std::string> wordsBetweenWhiteSpace(std::string_view text)
{
    std::vector<std::string> words;
    QList<uint> word;
    auto flush = [&] {
        if (!word.isEmpty())
            words.push_back(QString::fromUcs4(reinterpret_cast<const char32_t*>(word.constData()), word.size()).toStdString());
        word.clear();
    };
    for (uint c : QString::fromUtf8(text.data(), qsizetype(text.size())).toUcs4()) {
        if (QChar::isSpace(char32_t(c)))
            flush();
        else
            word.push_back(c);
    }
    // The last word has no white space after it to flush it.
    flush();
    return words;
}

// The placeholders are unnumbered, so values must already match those in sql, in order. An empty
// column list would leave " AND ()", which is not valid SQL.
void appendWordConditions(std::string& sql, SQLiteDatabase::Values& values, const std::vector<std::string>& words,
                          const std::vector<std::string>& columns)
{
    for (const std::string& word : words) {
        std::string lowered = lowerCased(word);
        sql += " AND (";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                sql += " OR ";
            sql += "instr(lower_unicode(" + columns[i] + "), ?)";
            values.emplace_back(lowered);
        }
        sql += ")";
    }
}

}
