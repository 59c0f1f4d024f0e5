// tools/cli/text.cpp: messages on standard error, and texts in XML, JSON and RINEX header lines
#include "tools/cli/cli.h"
#include <cstring>

namespace tv::cli {

void say(const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", progname, text.c_str());
}

int wrong(const std::string &text)
{
    say(text + " (try --help)");
    return 2;
}

int failed(const std::string &text)
{
    say(text);
    return 1;
}

std::string xmltext(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsontext(const std::string &s)
{
    std::string out = "\"";
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// a plain decimal number: an optional sign, digits with at most one point, an optional exponent
static bool plainnumber(const std::string &s)
{
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    bool digit = false, point = false;
    for (; i < n && ((s[i] >= '0' && s[i] <= '9') || (s[i] == '.' && !point)); i++)
        digit = digit || s[i] != '.', point = point || s[i] == '.';
    if (!digit) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t d = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
        if (i == d) return false;
    }
    return i == n;
}

std::string csvtext(const std::string &s)
{
    // a cell a spreadsheet would run: = + - @ and the tab and carriage return it skips before them
    bool formula = !s.empty() && s[0] != 0 && std::strchr("=+-@\t\r", s[0]) && !plainnumber(s);
    if (!formula && s.find_first_of(",\"\r\n") == std::string::npos &&
        (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string out = formula ? "\"'" : "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string hline(std::string_view text, std::string_view label)
{
    std::string s(text.substr(0, 60));
    s.resize(60, ' ');
    s += label;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace tv::cli
