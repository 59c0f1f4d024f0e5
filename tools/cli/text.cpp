// tools/cli/text.cpp: messages on standard error, and texts in XML, JSON and RINEX header lines
#include "tools/cli/cli.h"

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

std::string hline(std::string_view text, std::string_view label)
{
    std::string s(text.substr(0, 60));
    s.resize(60, ' ');
    s += label;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace tv::cli
