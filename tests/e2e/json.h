// tests/e2e/json.h: a small JSON reader for the tests of the programs that write JSON: a parse
// that fails on anything RFC 8259 does not allow, and look-ups by key
#pragma once
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct jvalue {
    enum kinds { null, boolean, number, string, array, object } kind = null;
    bool b = false;
    double num = NAN;
    std::string str;
    std::vector<jvalue> items;                           // array
    std::vector<std::pair<std::string, jvalue>> members; // object, in order

    // the member of an object (a null value when there is none)
    const jvalue &operator[](const std::string &key) const
    {
        static const jvalue none;
        for (const auto &m : members)
            if (m.first == key) return m.second;
        return none;
    }
    const jvalue &operator[](size_t k) const
    {
        static const jvalue none;
        return k < items.size() ? items[k] : none;
    }
    bool has(const std::string &key) const
    {
        for (const auto &m : members)
            if (m.first == key) return true;
        return false;
    }
    // a number, NaN for null
    double n() const
    {
        return kind == number ? num : NAN;
    }
};

struct jparser {
    const std::string &s;
    size_t i = 0;
    bool bad = false;

    void ws()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) i++;
    }
    bool lit(const char *w)
    {
        size_t n = std::char_traits<char>::length(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    std::string str()
    {
        std::string out;
        i++; // the opening quote
        while (i < s.size() && s[i] != '"') {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) {
                bad = true;
                return out;
            }
            if (c == '\\') {
                i++;
                if (i >= s.size()) break;
                char e = s[i];
                const char *from = "\"\\/bfnrt", *to = "\"\\/\b\f\n\r\t";
                const char *p = std::char_traits<char>::find(from, 8, e);
                if (p) {
                    out += to[p - from];
                } else if (e == 'u' && i + 4 < s.size()) {
                    long u = std::strtol(s.substr(i + 1, 4).c_str(), nullptr, 16);
                    if (u < 0x80)
                        out += static_cast<char>(u);
                    else
                        out += '?';
                    i += 4;
                } else {
                    bad = true;
                }
                i++;
                continue;
            }
            out += s[i++];
        }
        if (i >= s.size()) bad = true;
        i++;
        return out;
    }
    jvalue value()
    {
        jvalue v;
        ws();
        if (i >= s.size()) {
            bad = true;
            return v;
        }
        char c = s[i];
        if (c == '{') {
            v.kind = jvalue::object;
            i++;
            ws();
            if (i < s.size() && s[i] == '}') {
                i++;
                return v;
            }
            while (!bad) {
                ws();
                if (i >= s.size() || s[i] != '"') {
                    bad = true;
                    break;
                }
                std::string k = str();
                ws();
                if (i >= s.size() || s[i] != ':') {
                    bad = true;
                    break;
                }
                i++;
                v.members.emplace_back(k, value());
                ws();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    i++;
                    break;
                }
                bad = true;
            }
        } else if (c == '[') {
            v.kind = jvalue::array;
            i++;
            ws();
            if (i < s.size() && s[i] == ']') {
                i++;
                return v;
            }
            while (!bad) {
                v.items.push_back(value());
                ws();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    i++;
                    break;
                }
                bad = true;
            }
        } else if (c == '"') {
            v.kind = jvalue::string;
            v.str = str();
        } else if (lit("true") || lit("false")) {
            v.kind = jvalue::boolean;
            v.b = s[i - 1] == 'e' && s[i - 2] == 'u';
        } else if (lit("null")) {
            v.kind = jvalue::null;
        } else {
            // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
            size_t st = i;
            if (s[i] == '-') i++;
            auto digits = [&] {
                size_t b = i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
                return i - b;
            };
            size_t lead = i;
            if (digits() == 0 || (s[lead] == '0' && i - lead > 1)) bad = true;
            if (i < s.size() && s[i] == '.') {
                i++;
                if (digits() == 0) bad = true;
            }
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                i++;
                if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
                if (digits() == 0) bad = true;
            }
            v.kind = jvalue::number;
            v.num = std::strtod(s.substr(st, i - st).c_str(), nullptr);
        }
        return v;
    }
};

// the document in text; ok false when it is not one JSON value
inline jvalue jparse(const std::string &text, bool &ok)
{
    jparser p{text};
    jvalue v = p.value();
    p.ws();
    ok = !p.bad && p.i == text.size();
    return v;
}
