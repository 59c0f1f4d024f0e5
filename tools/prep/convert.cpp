// tools/prep/convert.cpp: the conversion: the receivers' epochs in time order (a pair's by their
// seconds), each epoch's satellites as the program will see them, written in order; then the
// navigation copies and the station file, and all of them put in place together
#include "tools/prep/prep.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tv::prep {

const char *const ordernames[4] = {"file", "prn", "elevation", "gdop"};

// which receivers' epochs come next: the earlier of the two, both when their seconds agree
static void next(const std::vector<std::unique_ptr<receiver>> &rx, bool (&use)[2])
{
    use[0] = use[1] = false;
    if (rx.size() == 1) {
        use[0] = rx[0]->have;
        return;
    }
    const receiver &a = *rx[0], &b = *rx[1];
    if (a.have && b.have) {
        double ta = std::round(a.e.t), tb = std::round(b.e.t);
        use[0] = ta <= tb;
        use[1] = tb <= ta;
    } else {
        use[0] = a.have, use[1] = b.have;
    }
}

// the navigation set's lines of the report
static void navsummary(const navset &ns, const prepopts &o)
{
    if (o.quiet) return;
    std::string blanks =
        ns.blanks ? " (" + std::to_string(ns.blanks) + " blank fields written as 0)" : "";
    std::fprintf(stderr,
                 "%s: navigation: %lld GPS records read, %lld duplicates removed, %lld "
                 "rejected, %zu written%s\n",
                 cli::progname, static_cast<long long>(ns.read),
                 static_cast<long long>(ns.duplicates), static_cast<long long>(ns.rejected),
                 ns.recs.size(), blanks.c_str());
    std::fprintf(stderr, "  ionosphere (ION ALPHA, ION BETA): %s\n",
                 ns.ionfrom.empty() ? "none in the files given (--models runs without it)"
                                    : ("from " + ns.ionfrom).c_str());
}

namespace {
// The folders of --out that a run makes: taken away again, when empty, unless the run puts its
// files in place
struct outdir {
    std::vector<std::filesystem::path> made; // the deepest last
    bool keep = false;
    ~outdir()
    {
        std::error_code ec;
        if (!keep)
            for (size_t k = made.size(); k-- > 0;) std::filesystem::remove(made[k], ec);
    }
};
} // namespace

// makes the folder of the written files where it is missing (with the folders above it): false
// (said) when it cannot be one
static bool makeout(const std::string &out, outdir &d)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(out, ec)) return true;
    std::vector<fs::path> missing;
    for (fs::path p = fs::path(out).lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) {
        cli::say(out + ": cannot be made a folder" + (ec ? ": " + ec.message() : ""));
        return false;
    }
    d.made.assign(missing.rbegin(), missing.rend());
    return true;
}

int convert(const prepopts &o, navset &ns)
{
    std::vector<std::vector<int>> byprn(100);
    for (size_t k = 0; k < ns.recs.size(); k++)
        if (ns.recs[k].prn < 100)
            byprn[static_cast<size_t>(ns.recs[k].prn)].push_back(static_cast<int>(k));
    store s = {};
    s.ns = &ns;
    s.byprn = &byprn;
    size_t nr = o.pair ? 2 : 1;
    outdir dir; // before the files in it: they go first
    std::vector<std::unique_ptr<receiver>> rx;
    for (size_t i = 0; i < nr; i++) {
        rx.emplace_back(new receiver());
        if (!open(*rx[i], o.obs[i], i == 0 ? o.name : o.rover, i == 0 ? "xx" : "yy")) return 1;
    }
    if (nr == 2 && rx[0]->stem == rx[1]->stem) {
        // two receivers of one name: their files would be the same
        cli::say("both receivers' files would be named " + rx[0]->stem +
                 (o.name.empty() && o.rover.empty() ? " (after their marker names)" : "") +
                 ": give them names of their own with --name and --rover-name");
        return 1;
    }
    if (!makeout(o.out, dir)) return 1;
    window w = {};
    progress pg = {};
    pg.on = !o.quiet && isterm(2);
    pg.start = pg.last = clocks();
    for (auto &r : rx) {
        int k = fetch(*r);
        if (k < 0) return 1;
        r->have = k == 1;
    }
    std::vector<cand> cs[2];
    for (;;) {
        bool use[2];
        next(rx, use);
        if (!use[0] && !use[1]) break;
        bool both = use[0] && use[1];
        // the program's store at this epoch: rebuilt by the stationary (or only) receiver's
        // times; in a pair the program reads the store's epochs from the paired ones only
        bool moves = nr == 1 || both;
        store saved = s;
        if (moves || !s.built) advance(s, programtime(rx[use[0] ? 0 : 1]->e));
        bool wrote = false;
        for (size_t i = 0; i < nr; i++) {
            if (!use[i]) continue;
            receiver &r = *rx[i];
            int kw = inwindow(w, o, r.e.t, r.interval);
            if (kw <= 0) {
                (kw == 0 ? r.st.window : r.st.thinned)++;
                continue;
            }
            candidates(r, s, cs[i]);
            if (!checkfields(r, cs[i])) return 1;
            double t = programtime(r.e).tow;
            reference(r, cs[i], ns, t);
            elevations(r, cs[i], ns, t, o.mask);
            arrange(cs[i], o.ord, r, t, places(o));
        }
        if (both && inwindow(w, o, rx[0]->e.t, rx[0]->interval) > 0 &&
            inwindow(w, o, rx[1]->e.t, rx[1]->interval) > 0)
            rx[0]->st.common++;
        if (both && !cs[0].empty() && !cs[1].empty()) paired(cs[0], cs[1]);
        for (size_t i = 0; i < nr; i++) {
            if (!use[i]) continue;
            receiver &r = *rx[i];
            if (inwindow(w, o, r.e.t, r.interval) > 0) {
                if (cs[i].empty()) {
                    r.st.nosat++;
                } else {
                    if (!writeepoch(r, o, cs[i])) return 1;
                    wrote = true;
                }
            }
            tick(pg, r);
            int k = fetch(r);
            if (k < 0) return 1;
            r.have = k == 1;
        }
        if (!wrote || !moves) s = saved; // the program's store did not move for this epoch
    }
    untick(pg);
    for (auto &r : rx) {
        if (r->st.epochsout == 0) {
            report(*r, o);
            noepochs(*r);
            return 1;
        }
    }
    if (o.pair && rx[0]->st.common == 0) {
        // each receiver's epochs alone: the differential modes pair none of them
        for (auto &r : rx) report(*r, o);
        cli::say("the two receivers have no epoch in common (the same second, in the window): " +
                 rx[0]->path + " from " + timestr(rx[0]->st.first) + " to " +
                 timestr(rx[0]->st.last) + ", " + rx[1]->path + " from " +
                 timestr(rx[1]->st.first) + " to " + timestr(rx[1]->st.last) + "; nothing written");
        return 1;
    }
    for (auto &r : rx) {
        if (r->st.under4 == r->st.epochsout) {
            // nothing the program could fix: a failure, not files that give no fix
            report(*r, o);
            nofix(*r, o);
            return 1;
        }
    }
    pickion(ns, o, rx[0]->st.firstout);
    // the navigation copies and the station file, then everything put in place together: a
    // file that cannot be leaves every earlier one as it was
    std::vector<std::unique_ptr<cli::outfile>> navs;
    for (auto &r : rx) {
        navs.emplace_back(new cli::outfile());
        if (!writenav(*navs.back(), ns, o, *r)) return 1;
    }
    cli::outfile alice;
    if (o.alice && !writealice(alice, o, *rx[0])) return 1;
    for (auto &r : rx) report(*r, o);
    navsummary(ns, o);
    std::vector<cli::outfile *> all;
    for (auto &r : rx) all.push_back(r->out.get());
    for (auto &n : navs) all.push_back(n.get());
    if (o.alice) all.push_back(&alice);
    std::string err;
    if (!cli::commitall(all, err)) return cli::failed(err);
    dir.keep = true;
    if (!o.quiet) {
        for (size_t i = 0; i < rx.size(); i++)
            cli::say("wrote " + rx[i]->out->path + " (" + std::to_string(rx[i]->st.epochsout) +
                     " epochs, " + (o.garmin ? "Garmin" : "Leica") + " layout) and " +
                     navs[i]->path);
        if (o.alice) cli::say("wrote " + alice.path);
    }
    // a name the dialogue's lower-casing would not find: scripted runs open it as it is
    for (size_t i = 0; i < rx.size(); i++) {
        const std::string &st = rx[i]->stem;
        if (std::none_of(st.begin(), st.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
            continue;
        std::string nav = std::filesystem::path(navs[i]->path).filename().string(), low = nav;
        for (char &ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        cli::say("warning: " + nav + " has capital letters: talvex -a " + nav +
                 " opens it as it is, but the dialogue lower-cases the name it is given and "
                 "would look for " +
                 low);
    }
    return 0;
}

} // namespace tv::prep
