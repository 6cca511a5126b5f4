#include "engine/word/FieldCode.h"

#include "engine/word/SymbolFont.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kessarin::word {

namespace {

bool IsSpace(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == 0xA0 || unit == 0x3000;
}

bool IsLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

char16_t Lower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

std::u16string LowerCase(std::u16string_view text)
{
    std::u16string lower(text);
    for (char16_t& unit : lower)
        unit = Lower(unit);
    return lower;
}

// A field code's words: runs of characters between spaces, a quoted text one word.
std::vector<std::u16string> Words(std::u16string_view code)
{
    std::vector<std::u16string> words;
    std::size_t i = 0;
    while (i < code.size()) {
        if (IsSpace(code[i])) {
            ++i;
            continue;
        }
        std::u16string word;
        if (code[i] == u'"') {
            for (++i; i < code.size() && code[i] != u'"'; ++i)
                word.push_back(code[i]);
            ++i;
        } else {
            for (; i < code.size() && !IsSpace(code[i]); ++i)
                word.push_back(code[i]);
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::uint32_t> Number(std::u16string_view word)
{
    std::uint32_t value = 0;
    unsigned base = 10;
    if (word.size() > 2 && word[0] == u'0' && Lower(word[1]) == u'x') {
        base = 16;
        word.remove_prefix(2);
    }
    if (word.empty() || word.size() > 8)
        return std::nullopt;
    for (char16_t unit : word) {
        unsigned digit;
        if (unit >= u'0' && unit <= u'9')
            digit = unit - u'0';
        else if (base == 16 && Lower(unit) >= u'a' && Lower(unit) <= u'f')
            digit = Lower(unit) - u'a' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// SYMBOL code [\f font] [\u] [\a] [\h] [\s size]: the character, in the named font's own encoding.
std::u16string SymbolField(const std::vector<std::u16string>& words)
{
    if (words.size() < 2)
        return {};
    const std::optional<std::uint32_t> code = Number(words[1]);
    if (!code || *code == 0 || *code > 0xFFFF)
        return {};
    std::u16string font;
    bool unicode = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::u16string lower = LowerCase(words[i]);
        if (lower == u"\\f" && i + 1 < words.size())
            font = words[++i];
        else if (lower == u"\\u")
            unicode = true;
    }
    const bool fontCode = *code >= 0xF000 && *code <= 0xF0FF;
    if (unicode || (*code > 0xFF && !fontCode))
        return std::u16string(1, static_cast<char16_t>(*code));
    const std::u16string lowerFont = LowerCase(font);
    const bool symbolFont = IsSymbolFont(font) || lowerFont.starts_with(u"wingdings")
        || lowerFont.starts_with(u"webdings") || lowerFont == u"marlett" || lowerFont == u"mt extra";
    if (symbolFont)
        return std::u16string(1, SymbolCharacter(font, static_cast<std::uint16_t>(*code)));
    if (fontCode || *code < 0x20 || (*code >= 0x7F && *code < 0xA0))
        return {}; // a control character, or a code-page character Latin-1 lacks
    return std::u16string(1, static_cast<char16_t>(*code));
}

// Reads the EQ field's instructions from code[at]: text shows as it is, a switch (\o, \s\up 9,
// \f, \r ...) takes its arguments in brackets, and of those only the base text is kept: a
// raised or lowered argument (a phonetic guide over its base) is left out.
class EquationReader {
public:
    explicit EquationReader(std::u16string_view code)
        : m_code(code)
    {
    }

    // Reads up to a ',' or ')' at this depth, or the end.
    std::u16string Read(std::size_t& at, bool nested)
    {
        std::u16string text;
        while (at < m_code.size()) {
            const char16_t unit = m_code[at];
            if (nested && (unit == u',' || unit == u')' || unit == u';'))
                return text;
            if (unit != u'\\') {
                text.push_back(unit);
                ++at;
                continue;
            }
            // An escaped character stands for itself.
            if (at + 1 < m_code.size() && !IsLetter(m_code[at + 1]) && m_code[at + 1] != u'*') {
                text.push_back(m_code[at + 1]);
                at += 2;
                continue;
            }
            text += Switch(at);
        }
        return text;
    }

private:
    // A switch and its options (\o\ad, \s\up 9), then its arguments in brackets.
    std::u16string Switch(std::size_t& at)
    {
        bool raised = false;
        bool format = false; // \* format switches take a word, not arguments
        while (at < m_code.size() && m_code[at] == u'\\') {
            ++at;
            std::u16string name;
            if (at < m_code.size() && m_code[at] == u'*') {
                format = true;
                ++at;
            }
            while (at < m_code.size() && IsLetter(m_code[at]))
                name.push_back(Lower(m_code[at++]));
            raised = raised || name == u"up" || name == u"do";
            while (at < m_code.size() && (IsSpace(m_code[at]) || (m_code[at] >= u'0' && m_code[at] <= u'9')))
                ++at;
            if (format) {
                SkipWord(at);
                return {};
            }
        }
        // Brackets nested deeper than any equation's are read as text: a damaged code never
        // takes the reading deeper.
        if (at >= m_code.size() || m_code[at] != u'(' || m_depth >= kMostDepth)
            return {};
        ++at;
        ++m_depth;
        std::u16string text;
        while (at < m_code.size()) {
            std::u16string argument = Read(at, true);
            if (!raised)
                text += argument;
            if (at >= m_code.size())
                break;
            if (m_code[at++] == u')')
                break;
        }
        --m_depth;
        return text;
    }

    void SkipWord(std::size_t& at)
    {
        while (at < m_code.size() && IsSpace(m_code[at]))
            ++at;
        if (at < m_code.size() && m_code[at] == u'"') {
            for (++at; at < m_code.size() && m_code[at] != u'"'; ++at) { }
            ++at;
            return;
        }
        while (at < m_code.size() && !IsSpace(m_code[at]) && m_code[at] != u'\\')
            ++at;
    }

    static constexpr int kMostDepth = 32;
    std::u16string_view m_code;
    int m_depth = 0;
};

std::u16string Trimmed(std::u16string text)
{
    std::size_t first = 0;
    while (first < text.size() && IsSpace(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

std::u16string FieldCodeText(std::u16string_view code)
{
    std::size_t start = 0;
    while (start < code.size() && IsSpace(code[start]))
        ++start;
    code.remove_prefix(start);
    std::size_t nameEnd = 0;
    while (nameEnd < code.size() && IsLetter(code[nameEnd]))
        ++nameEnd;
    const std::u16string name = LowerCase(code.substr(0, nameEnd));
    if (name == u"symbol")
        return SymbolField(Words(code));
    if (name == u"eq") {
        std::size_t at = nameEnd;
        return Trimmed(EquationReader(code).Read(at, false));
    }
    return {};
}

} // namespace kessarin::word
