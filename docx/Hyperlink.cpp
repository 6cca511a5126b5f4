/*
 * Decides whether a field code is a HYPERLINK field whose target the .docx may keep as a link, and
 * gives that target. Tokens splits the code into quoted strings and bare words. HyperlinkTarget
 * takes the first word that is not a switch as the target and the argument of \l as a bookmark. It
 * accepts the target only under one of four schemes, using Sound to turn away control characters,
 * surrogates and noncharacters. A bookmark alone becomes "#name", and spaces in a kept address
 * become %20.
 */
#include "docx/Hyperlink.h"

#include <vector>

namespace kessarin::docx {

namespace {

char16_t Lower(char16_t unit)
{
    // Folds only ASCII A to Z, e.g. u'H' to u'h'; every other unit, accented capitals included,
    // stays as it is.
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    // Only text is folded, so prefix must already be lower case or it never matches.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i])
            return false;
    return true;
}

bool IsSpace(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == 0xA0 || unit == u'\r' || unit == u'\n';
}

struct Token {
    std::u16string text;
    bool quoted = false;
};

// The code's words: quoted strings (a doubled backslash in one is a backslash) or runs of
// other characters.
std::vector<Token> Tokens(std::u16string_view code)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < code.size();) {
        if (IsSpace(code[i])) {
            ++i;
            continue;
        }
        Token token;
        // A straight or left curly quote opens a string, and a straight or right curly quote
        // closes it, so the two kinds may even be mixed.
        if (code[i] == u'"' || code[i] == u'\u201C') {
            token.quoted = true;
            for (++i; i < code.size() && code[i] != u'"' && code[i] != u'\u201D'; ++i) {
                // Only a doubled backslash collapses, to one backslash; a lone backslash is kept
                // as it stands.
                if (code[i] == u'\\' && i + 1 < code.size() && code[i + 1] == u'\\')
                    ++i;
                token.text.push_back(code[i]);
            }
            // Steps past the closing quote; an unclosed string runs to the end and leaves i one
            // past size, which still ends the loop.
            ++i;
        } else {
            // A bare word stops at whitespace or a straight quote, so HYPERLINK"x" gives two
            // tokens.
            for (; i < code.size() && !IsSpace(code[i]) && code[i] != u'"'; ++i)
                token.text.push_back(code[i]);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool Sound(std::u16string_view text)
{
    if (text.empty())
        return false;
    for (char16_t unit : text)
        if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF) || unit >= 0xFFFE)
            return false;
    return true;
}

} // namespace

std::optional<std::u16string> HyperlinkTarget(std::u16string_view code)
{
    const std::vector<Token> tokens = Tokens(code);
    // The exact length 9 stops a word like HYPERLINKS from passing the prefix test.
    if (tokens.empty() || tokens[0].quoted || tokens[0].text.size() != 9 || !StartsWithNoCase(tokens[0].text, u"hyperlink"))
        return std::nullopt;
    std::u16string target;
    std::u16string bookmark;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // Unknown switches such as \m are skipped alone; \l, \o and \t also consume the next
        // token, but a switch at the very end consumes nothing.
        if (!token.quoted && token.text.size() == 2 && token.text[0] == u'\\') {
            // \l names a bookmark; \o (a tip) and \t (a frame) take an argument not needed here.
            const char16_t which = Lower(token.text[1]);
            if ((which == u'l' || which == u'o' || which == u't') && i + 1 < tokens.size()) {
                if (which == u'l')
                    bookmark = tokens[i + 1].text;
                ++i;
            }
            continue;
        }
        // Only the first non-switch token is the target; later ones are ignored.
        if (target.empty())
            target = token.text;
    }
    // HYPERLINK \l "Intro" gives "#Intro"; a bookmark holding a space or an unsound unit gives
    // nothing.
    if (target.empty()) {
        if (!Sound(bookmark) || bookmark.find(u' ') != std::u16string::npos)
            return std::nullopt;
        return u"#" + bookmark;
    }
    static constexpr std::u16string_view kSchemes[] = { u"http://", u"https://", u"mailto:", u"ftp://" };
    bool allowed = false;
    for (std::u16string_view scheme : kSchemes)
        allowed = allowed || (StartsWithNoCase(target, scheme) && target.size() > scheme.size());
    if (!allowed || !Sound(target))
        return std::nullopt;
    // An unsound bookmark is dropped while the address is still kept.
    if (Sound(bookmark) && bookmark.find(u' ') == std::u16string::npos)
        target += u"#" + bookmark;
    // An address holds no spaces: a reader takes them for its end.
    std::u16string address;
    for (char16_t unit : target)
        address += unit == u' ' ? std::u16string(u"%20") : std::u16string(1, unit);
    return address;
}

} // namespace kessarin::docx
