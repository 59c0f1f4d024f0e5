// session/dialogue.cpp: the start-up dialogue, file set-up and closing, station co-ordinates
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv {

char ename1[80];
char oname[80], oname1[80], oname2[80];
char opfile[80];
txfile outfile = {-1, 0, 0, 0, 0, 0, 0, {}, 0, {}, 0, 0};
char str2[3];

void gintro()
{
    cputs("\nTalvex 1.14: position fixes from recorded GPS receiver data.");
    cputs("\nThis program comes with no warranty of any kind; check its fixes against");
    cputs("\nknown control before you rely on them for a survey.");
    cputs("\nYou may copy and give it away unchanged.");
    cputs("\nAll co-ordinates are WGS84; times are GPS time.");
    wait();
    clrscr();
    cputs("\n                   T a l v e x");
    cputs("\n                   -----------\n\n");
    cputs("\nReads a RINEX navigation file and observation files of Leica and Garmin");
    cputs("\nreceivers and fixes every epoch from the four satellites of least GDOP.");
    cputs("\n\nNotes? (y/n) ");
    int k = getche();
    if (k == 'y' || k == 'Y') {
        cputs("\n\n                      Notes:\n");
        cputs("\n 0.  The eph file should have an `n' at the end (eg. xx.93n).");
        cputs("\n 1.  The obs file will be assumed to have the same name as the");
        cputs("\n     eph file, except for the `o' at end (eg. xx.93o).");
        cputs("\n 2.  The output file has the same name, except that it");
        cputs("\n     has an `f' (for fix) at the end (eg. xx.93f).");
        cputs("\n 3.  In the differencing-mode, the output file name follows");
        cputs("\n     the name of the roving GPS unit (eg. yy.93f).");
        cputs("\n 4.  In ordinary and differencing mode a marker file is created.");
        cputs("\n     The marker file contains the name and number of points for");
        cputs("\n     each site, as extracted from the observation file. The marker");
        cputs("\n     file name is inherited from the roving GPS unit, and its");
        cputs("\n     extension ends in `m'.");
        cputs("\n 5.  Any key suspends calcs; `q' quits. ");
    }
    cputs("\n\nFirst off, which would you like to run in ?");
    cputs("  \nnon-differential         (a) ");
    cputs("  \npositional differential  (b)");
    cputs("  \npseudorange differential (c)");
    cputs("\n\nAnswer the question. ");
    k = getche();
    if (k >= 'A' && k <= 'Z') k = k - 'A' + 'a';
    mm = k == 'b' ? 1 : k == 'c' ? 2 : 0;
}

// prints a question of the dialogue; a scripted run asks nothing
static void ask(const char *prompt)
{
    if (!opts.scripted) cputs(prompt);
}

// reads a navigation file name into name (given is the scripted run's answer), lower-cased; a
// name too long for the records is refused rather than cut, since a cut name could open another
// file. A scripted run opens the name as given when that file exists (talvex-prep --name KMS3
// writes KMS3.22n), else the lower-cased one as the dialogue does.
static void readname(char *name, const char *given)
{
    int16_t r;
    if (opts.scripted) {
        r = std::strlen(given) < 80 ? 1 : -1;
        std::strcpy(name, r > 0 ? given : "");
    } else {
        r = getword(name, 80);
    }
    if (r < 0) {
        cputs("\nThat file name is longer than 79 characters; it is refused.\n");
        setupfail(opts.scripted ? given : "", "the name is longer than 79 characters");
    }
    if (opts.scripted && txexists(given)) return;
    for (char *p = name; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

// a navigation file's name ends in n (a scripted run's name as given may end in N)
static bool endsinn(const char *name)
{
    size_t n = std::strlen(name);
    return n > 0 && (name[n - 1] == 'n' || (opts.scripted && name[n - 1] == 'N'));
}

// the name of a navigation file that does not end in n refused, with the dialogue's message
// (its text as each question has it); a scripted run says what the file is and what to do
static void notn(const char *name, const char *given, const char *message)
{
    cputs(message);
    char why[600] = "";
    if (opts.scripted) notnav(given, why, sizeof why); // the dialogue says no more
    setupfail(opts.scripted ? given : name, why);
}

// dest = src with its last character replaced by letter (in capitals after a capital N)
static void derive(char *dest, const char *src, char letter)
{
    std::strcpy(dest, src);
    size_t n = std::strlen(dest) - 1;
    dest[n] = dest[n] == 'N' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// a navigation file that cannot be opened: a scripted run names the name as given too when the
// lower-cased one was tried
static void nonav(const char *name, const char *given)
{
    char why[300];
    if (given && std::strcmp(given, name) != 0)
        std::snprintf(why, sizeof why, "%s (nor %s)", txwhy(), given);
    else
        std::snprintf(why, sizeof why, "%s", txwhy());
    setupfail(name, why);
}

static bool readable(const char *name)
{
    static txfile f;
    if (!txopen(f, name, 'r')) return false;
    txclose(f);
    return true;
}

// an existing RINEX file (a site's meteorological file ends in m too) is never emptied
static void norinex(const char *name)
{
    char line[linecap];
    if (txpeek(name, line) && std::strstr(line, "RINEX VERSION / TYPE")) {
        cprintf("\nThe file %s is a RINEX file; it is left untouched and nothing is written.\n",
                name);
        setupfail(name, "a RINEX file where a result file would go: it is left untouched");
    }
}

static void mkmarker()
{
    static txfile f;
    norinex(mkfilenm);
    keepresults(mkfilenm);
    if (opts.scripted) return; // made with the fix file, once every check has passed
    if (txopen(f, mkfilenm, 'w')) txclose(f);
}

static void rtypereport(const char *name, infotype &inf)
{
    if (!datypes(name, inf)) return;
    cprintf("\nThe receiver which generated %s appears to be a %s", name, inf.rtype);
    for (int k = 0; k < inf.ntypes; k++) {
        int g = inf.gindex[k];
        str2[0] = refstr[2 * g];
        str2[1] = refstr[2 * g + 1];
        cprintf("\n          %s, %s", str2, description[g]);
    }
    cputs("\n");
}

static void mkfix()
{
    norinex(opfile);
    keepresults(opfile);
    // a scripted run makes the marker file only now, so that a failed set-up leaves no file
    // made or emptied; one that the fix file's failure would leave behind is taken away
    static txfile f;
    bool hadmarker = txexists(mkfilenm);
    if (opts.scripted) {
        if (!txopen(f, mkfilenm, 'w')) setupfail(mkfilenm, txwhy());
        txclose(f);
    }
    if (!txopen(outfile, opfile, 'w')) {
        char why[200];
        std::snprintf(why, sizeof why, "%s", txwhy());
        cprintf("\nQuitting, couldn't open result file %s\n", opfile);
        if (opts.scripted && !hadmarker) txremove(mkfilenm);
        setupfail(opfile, why);
    }
}

void opnfiles()
{
    ask("\n\nEnter ephemeris file name, including extension (xx.93n) : ");
    readname(ename, opts.nav1);
    if (!endsinn(ename)) notn(ename, opts.nav1, "The file has to end in `n'! \n");
    derive(oname, ename, 'o');
    derive(opfile, ename, 'f');
    derive(mkfilenm, ename, 'm');
    if (!readable(ename)) {
        cprintf("\nSorry old bean, can't find the eph file %s\n", ename);
        nonav(ename, opts.nav1);
    }
    readablenav(ename, oname);
    mkmarker();
    rtypereport(oname, info);
    if (!txopen(obsfile, oname, 'r')) {
        cprintf("\nUm, `fraid that the obs file %s is nowhere to be seen.\n", oname);
        noobs(oname, ename);
    }
    readableobs(oname, ename, info.rtypen, info.ntypes);
    navcovers(ename, oname);
    mkfix();
}

void opnfiles12()
{
    ask("\n\nEnter the ephemeris file name for the stationary GPS");
    ask("\nunit, including extension (eg. xx.93n) : ");
    readname(ename1, opts.nav1);
    if (!endsinn(ename1)) notn(ename1, opts.nav1, "The file has to end in `n'! \n");
    derive(oname1, ename1, 'o');
    std::strcpy(ename, ename1);
    ask("\nEnter the ephemeris file name for the roving GPS");
    ask("\nunit, including extension (yy.93n) : ");
    readname(ename2, opts.nav2);
    if (!endsinn(ename2)) notn(ename2, opts.nav2, "The file has to end in `n'! \n ");
    derive(oname2, ename2, 'o');
    derive(opfile, ename2, 'f');
    derive(mkfilenm, ename2, 'm');
    bool rover = readable(ename2);
    if (!rover) {
        cprintf("\nBeware: can't find the eph file %s\n", ename2);
        warn("%s: %s; the ephemerides come from %s alone", ename2, txwhy(), ename);
    }
    if (!readable(ename)) {
        cprintf("\nSorry old bean, can't find the eph file %s\n", ename);
        nonav(ename, opts.nav1);
    }
    readablenav(ename, oname1);
    if (rover) readablenav(ename2, oname2);
    mkmarker();
    rtypereport(oname1, info1);
    rtypereport(oname2, info2);
    if (!txopen(obsfile1, oname1, 'r')) {
        cprintf("\nUm, `fraid that the obs file %s is nowhere to be seen.\n", oname1);
        noobs(oname1, ename1);
    }
    if (!txopen(obsfile2, oname2, 'r')) {
        cprintf("\nThe obs file %s isn't here.\n", oname2);
        noobs(oname2, ename2);
    }
    readableobs(oname1, ename1, info1.rtypen, info1.ntypes);
    readableobs(oname2, rover ? ename2 : ename1, info2.rtypen, info2.ntypes);
    navcovers(ename1, oname1);
    if (rover) navcovers(ename2, oname2);
    // a scripted run reads the station before it makes any file: a bad alice then leaves none
    if (opts.scripted && mm == 2) station();
    mkfix();
}

// the fix file is closed last; a failed final write is remembered for the exit status
static void closefix()
{
    if (txisopen(outfile) && !txclose(outfile)) fixfailed = true;
}

void clsfiles()
{
    domarkers(" XXXX  MARKER NAME");
    txclose(obsfile);
    closefix();
}

void clsfiles12()
{
    domarkers(" XXXX  MARKER NAME");
    txclose(obsfile1);
    txclose(obsfile2);
    closefix();
}

// one typed co-ordinate after its prompt; asks again while the answer is not a number
static double typed(const char *prompt)
{
    for (;;) {
        cputs(prompt);
        double x = 0.0;
        int16_t r = getnumber(x);
        if (r > 0 && std::isfinite(x)) return x;
        if (r == 0) {
            cputs("\nNo station co-ordinates were given; nothing is computed.\n");
            quit(0);
        }
        cputs("\nThat is not a decimal number; please type it again.");
    }
}

void station()
{
    static bool done; // a scripted run has the station read during the set-up
    if (done) return;
    done = true;
    rc.n = 3;
    bool fromfile;
    if (opts.scripted) {
        fromfile = opts.alice != 0;
        if (!fromfile && opts.stationxyz) {
            // Earth-centred, as positions are published: taken as they are
            rcr.n = 3;
            for (int i = 0; i < 3; i++) rcr.a[i] = opts.station[i];
            uvw3geo(rcr.a[0], rcr.a[1], rcr.a[2], rc.a[0], rc.a[1], rc.a[2]);
            return;
        }
        if (!fromfile)
            for (int i = 0; i < 3; i++) rc.a[i] = opts.station[i];
    } else {
        cputs("\nRead stationary unit's WGS84 co-ordinates from a file called alice? (y/n) ");
        int k = getche();
        fromfile = !(k == 'n' || k == 'N');
        if (!fromfile) {
            rc.a[0] = typed("\n\nLatitude: ");
            rc.a[1] = typed("Longitude: ");
            rc.a[2] = typed("Height: ");
        }
    }
    if (fromfile) {
        int16_t r = ralice("alice", rc);
        if (r == 0) {
            char why[200];
            std::snprintf(why, sizeof why, "%s", txwhy());
            cputs("\n\nCould not find file `alice' in the current directory.\n");
            setupfail("alice", why);
        }
        if (r < 0) {
            cputs("\n\nThe receiver input file appears to be corrupted in some");
            cputs("\nway. Check that it consists of the three WGS84 co-ordinates in");
            cputs("\nordinary ascii, each one on its own line: Latitude (decimal degrees), ");
            cputs("\nLongitude (decimal degrees) and Height (metres). \n");
            setupfail("alice", "not three lines, each led by a decimal number: the station's "
                               "latitude, longitude (degrees) and height (m)");
        }
        // a scripted run takes no station off the Earth's grid of latitudes and longitudes
        if (opts.scripted && (std::fabs(rc.a[0]) > 90.0 || std::fabs(rc.a[1]) > 180.0))
            setupfail("alice", "its latitude (first line) must lie from -90 to 90 degrees and its "
                               "longitude (second line) from -180 to 180");
    }
    rcr.n = 3;
    geo2uvw(rc.a[0], rc.a[1], rc.a[2], rcr.a[0], rcr.a[1], rcr.a[2]);
}

} // namespace tv
