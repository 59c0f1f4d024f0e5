// tools/cli/options.cpp: the command line read against a program's option table
#include "tools/cli/cli.h"

namespace tv::cli {

const char *progname = "";

namespace {
// what a lookup found: an option of the table, help, version or nothing
enum found { none = -1, help = -2, version = -3 };
} // namespace

static int findlong(const std::vector<option> &table, const std::string &name)
{
    for (size_t k = 0; k < table.size(); k++)
        if (name == table[k].lng) return static_cast<int>(k);
    if (name == "help") return help;
    if (name == "version") return version;
    return none;
}

static int findshort(const std::vector<option> &table, char c)
{
    for (size_t k = 0; k < table.size(); k++)
        if (table[k].shrt && c == table[k].shrt) return static_cast<int>(k);
    if (c == 'h') return help;
    if (c == 'V') return version;
    return none;
}

// the words of option d that follow in argv from i (with first already taken when it came in
// the same word); i is left at the last word taken. false with err set when too few follow.
static bool takewords(int argc, const char *const *argv, int &i, const option &d,
                      const std::string &shown, std::vector<std::string> &words, std::string &err)
{
    int want = d.n - static_cast<int>(words.size());
    if (d.alt > 0 && words.empty() && i + d.alt < argc) {
        bool all = true;
        for (int k = 1; k <= d.alt; k++) all = all && isnumber(argv[i + k]);
        if (all) want = d.alt;
    }
    if (i + want >= argc) {
        err = "option " + shown + " needs an argument";
        return false;
    }
    for (int k = 0; k < want; k++) words.push_back(argv[++i]);
    for (int k = 0; k < d.more && i + 1 < argc; k++) {
        std::string w = argv[i + 1];
        if (!(d.fits ? d.fits(w) : isnumber(w))) break;
        words.push_back(w);
        i++;
    }
    return true;
}

// the words of a use into the option's place: "" or the usage error
static std::string keep(const option &d, const std::vector<std::string> &words)
{
    if (d.on) *d.on = true;
    if (d.text && !words.empty()) *d.text = words[0];
    if (d.each) d.each->push_back(words);
    return d.take ? d.take(words) : "";
}

int parse(const program &p, const std::vector<option> &table, int argc, const char *const *argv,
          std::vector<std::string> &operands)
{
    progname = p.name;
    struct use {
        int k;
        std::vector<std::string> words;
    };
    std::vector<use> uses;
    bool ended = false, wanthelp = false, wantversion = false;
    std::string err;
    for (int i = 1; i < argc && err.empty(); i++) {
        std::string w = argv[i];
        if (ended || w.size() < 2 || w[0] != '-') {
            operands.push_back(w);
            continue;
        }
        if (w == "--") {
            ended = true;
            continue;
        }
        if (w[1] == '-') {
            // --name, --name=value
            size_t eq = w.find('=');
            std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            int k = findlong(table, name);
            if (k == none) {
                err = "unknown option --" + name;
                break;
            }
            if (k < 0 || table[static_cast<size_t>(k)].n == 0) {
                if (eq != std::string::npos) {
                    err = "option --" + name + " takes no argument";
                    break;
                }
                if (k == help) wanthelp = true;
                if (k == version) wantversion = true;
                if (k >= 0) uses.push_back({k, {}});
                continue;
            }
            use u = {k, {}};
            if (eq != std::string::npos) u.words.push_back(w.substr(eq + 1));
            if (takewords(argc, argv, i, table[static_cast<size_t>(k)], "--" + name, u.words, err))
                uses.push_back(u);
            continue;
        }
        // -x, -xVALUE, -xyz (switches bundled)
        for (size_t q = 1; q < w.size(); q++) {
            int k = findshort(table, w[q]);
            if (k == none) {
                err = std::string("unknown option -") + w[q];
                break;
            }
            if (k == help) wanthelp = true;
            if (k == version) wantversion = true;
            if (k < 0) continue;
            const option &d = table[static_cast<size_t>(k)];
            use u = {k, {}};
            if (d.n > 0) {
                if (q + 1 < w.size()) u.words.push_back(w.substr(q + 1));
                if (takewords(argc, argv, i, d, std::string("-") + w[q], u.words, err))
                    uses.push_back(u);
                break;
            }
            uses.push_back(u);
        }
    }
    if (err.empty() && wanthelp) {
        std::fputs(p.usage, stdout);
        return 0;
    }
    if (err.empty() && wantversion) {
        std::printf("%s %s\n", p.name, p.version);
        return 0;
    }
    for (size_t j = 0; j < uses.size() && err.empty(); j++)
        err = keep(table[static_cast<size_t>(uses[j].k)], uses[j].words);
    if (!err.empty()) return wrong(err);
    return -1;
}

} // namespace tv::cli
