// tools/fixfile/fixfile.h: reading the fix and marker files the program writes and the solution
// files of talvex-pos (and of the peer, in the same layout), the one reader of each for every
// companion, and the command line of the companions that read them
//
// Every failure is reported as "FILE:LINE: what is wrong" in err.
#pragma once
#include "tools/cli/cli.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tv::fixfile {

// ---- records ----------------------------------------------------------------------------------

// the systems a solution file may count satellites of, in this order
constexpr int nsolsys = 5;
inline constexpr char solsys[nsolsys + 1] = "GRECJ";

// what an epoch line of a solution file holds beyond a fix line (all zero in a fix line's record)
struct solpart {
    int16_t q;               // quality: 1 fixed, 2 float, 3 sbas, 4 dgps, 5 single, 6 ppp; 0 a fix
    int16_t ns;              // satellites used
    int16_t bysys[nsolsys];  // of them by system (solsys), -1 where the file does not say
    double gps;              // the epoch, s from the start of GPS time (1980-01-06 00:00)
    double sdn, sde, sdu;    // standard deviations north, east, up, m (NaN: not in the file)
    double sdne, sdeu, sdun; // the covariances as written: the square root of their size with
                             // its sign, m
    double age, ratio;       // age of differential, s; the ambiguity ratio (0: none)
};

// one line of a fix file: "lat lon height t h m s gdop s1 s2 s3 s4", or of a solution file
struct fixrec {
    double lat, lon, h; // degrees, degrees, m (in a positional-differential file: the roving
                        // minus stationary differences); NaN when the fix did not converge
    double t;           // epoch time, s of the GPS week, 0 to 604800
    int hh, mm, ss;     // the epoch's hour, minute and whole second as the fix line gives them
    double gdop;        // NaN when the line says nan
    int prn[4];         // the four satellites used (0 in a solution file's record)
    long line;          // line number in the fix file, from 1
    solpart s;          // a solution file's epoch: s.q from 1
};

// a solution file's record, not a fix line's
inline bool issol(const fixrec &f)
{
    return f.s.q > 0;
}

inline bool converged(const fixrec &f)
{
    return std::isfinite(f.lat) && std::isfinite(f.lon) && std::isfinite(f.h);
}

// a surveyed site: a marker-file line
struct site {
    std::string name; // decoded from its character codes, trailing blanks dropped, UTF-8
    bool named;       // false for the one site of a fix file read without a marker file
    long count;       // its fixes (lines of the fix file, converged or not)
    long first;       // index of its first fix in the whole file's sequence
    long line;        // line number in the marker file (0 without one)
};

// ---- single lines -----------------------------------------------------------------------------

// one fix line (without its line end) into r (r.line untouched): true when it is one, else why
// says what is wrong. A line holding only blanks is no fix line (callers skip those).
bool parsefix(const char *text, size_t n, fixrec &r, std::string &why);
// one marker line: the count and 20 character codes (-128 to 127 as the program writes them,
// control characters refused) into s (s.first and s.line untouched)
bool parsemarker(const std::string &text, site &s, std::string &why);
// the name a marker line's codes spell: the bytes, trailing blanks dropped, valid UTF-8 kept
// and every other byte taken as ISO 8859-1
std::string decodename(const int (&codes)[20]);

// ---- solution files ---------------------------------------------------------------------------

// an input a solution file's header names
struct solinput {
    std::string path; // as the header gives it
    std::string kind; // "rover observations", "base observations", "navigation", ...; "" where
                      // the header does not say (the peer's: its first input is the rover's)
};

// what each field after the position of a solution file's epoch line holds
enum solcol : int16_t {
    sc_other, // a column the companions do not use (velocities, ...): read over
    sc_q,
    sc_ns,
    sc_sdn,
    sc_sde,
    sc_sdu,
    sc_sdne,
    sc_sdeu,
    sc_sdun,
    sc_sdx,
    sc_sdy,
    sc_sdz,
    sc_sdxy,
    sc_sdyz,
    sc_sdzx,
    sc_age,
    sc_ratio,
    sc_nsys // sc_nsys + k: the satellites of system solsys[k] ("nsG" ... "nsJ")
};

// The header of a solution file (its "%" lines) and the layout of its epoch lines: the column
// line says what the fields are, as talvex-pos and the peer write it ("%  GPST latitude(deg) ...
// Q ns sdn(m) ..."); without one the default layout (GPS time, degrees, Q ns sdn sde sdu sdne
// sdeu sdun age ratio) is read.
struct solhead {
    std::vector<std::pair<std::string, std::string>> lines; // every "KEY : VALUE" line, in order
    std::string program;                                    // "talvex-pos 1.14" ("": not given)
    std::vector<solinput> inputs;
    std::string mode;         // the positioning mode as written ("": not given)
    bool stat = false;        // a static mode: the last epoch holds the final position
    bool hasref = false;      // the base position ("ref pos") is given:
    double ref[3] = {};       // it: latitude, longitude (degrees) and height (m)
    char timesys = 'G';       // the epochs' times: 'G' GPS time, 'U' UTC
    char poskind = 'd';       // positions: 'd' degrees, 'm' degrees, minutes and seconds, 'x'
                              // Earth-centred x, y, z (m)
    bool columns = false;     // the column line was read (else the default layout)
    long columnline = 0;      // its line number
    std::vector<solcol> cols; // the fields after the position
    bool bysys = false;       // the file counts the satellites by system
};

// the default layout of an epoch line's fields after the position
solhead defaulthead();
// one header line (a "%" line, without its line end) into h: false with why when it is one the
// companions cannot read (a column line of a time system or positions they do not take)
bool parsesolhead(const std::string &text, solhead &h, std::string &why);
// one epoch line of a solution file of header h into r (r.line untouched): true when it is one,
// else why says what is wrong
bool parsesol(const solhead &h, const char *text, size_t n, fixrec &r, std::string &why);
// the rover's observation file a solution file's header names ("" when none)
std::string solrover(const solhead &h);
// the quality's name: "fixed", "float", "sbas", "dgps", "single", "ppp" ("" for another)
const char *qname(int q);

// ---- streamed reading of a fix file or a solution file ----------------------------------------

// Reads a fix file or a solution file (told apart by content: a first line of "%" header, or
// an epoch line of a solution file's layout) one line at a time through a fixed buffer (memory
// does not grow with the file). Blank lines (the one the program writes first among them) are
// skipped; CR LF line ends are read like LF. A fix file's last line without line end is read;
// a solution file's is a cut (talvex-pos and the peer end every line): left out and said in cut.
struct fixreader {
    std::string path;
    std::FILE *f = nullptr;
    long lineno = 0;  // lines read so far
    long fixes = 0;   // fix lines (epoch lines) delivered so far
    bool sol = false; // a solution file: head holds its header
    solhead head;
    // a fix file's last line (no line end after it) when it reads as no fix line: a cut, as a run
    // stopped by kill -9 may leave it; its number (next gives the end of the file there), 0 none
    long cut = 0;
    std::string solcut; // a solution file's last line without line end: "FILE:LINE: ..." when met

    fixreader() = default;
    fixreader(const fixreader &) = delete;
    fixreader &operator=(const fixreader &) = delete;
    ~fixreader();

    // opens the file and reads a solution file's header: false with err (unreadable, or a
    // header the companions cannot read)
    bool open(const std::string &name, std::string &err);
    // the next fix line into r: 1 read, 0 end of file, -1 a line that is no fix line or a read
    // failure (err says which, with the line)
    int next(fixrec &r, std::string &err);

    // where the reader stands, to come back to with seek (the file must stay unchanged)
    struct mark {
        long offset, lineno, fixes;
    };
    mark tell() const;
    bool seek(const mark &m);

  private:
    char buf[1 << 16];
    size_t pos = 0, len = 0;
    long offset = 0; // file offset of buf[pos]
    bool eof = false;
    std::string line; // the current line, for one that crosses the buffer's end
    bool fill();
    bool sniff(std::string &err);
};

// ---- marker files -----------------------------------------------------------------------------

// reads every site of a marker file (blank lines skipped), sets first from the counts
bool readmarkers(const std::string &path, std::vector<site> &out, std::string &err);
// the marker file's default name for a fix file: its name with the last letter m
std::string markername(const std::string &fixpath);
// the name of a file beside path with the last letter of its name replaced ("xx.93f" to
// "xx.93o"); "" when the name is empty
std::string sibling(const std::string &path, char letter);
// the folder of a file's name ("." when it has none), for the files read beside it
std::string folder(const std::string &path);

// ---- whole files ------------------------------------------------------------------------------

struct fixset {
    std::string fixpath;
    std::string markpath;      // "" when there is no marker file
    std::vector<site> sites;   // in order; without a marker file one unnamed site of all fixes
    std::vector<fixrec> fixes; // every fix line in order
    long converged = 0;        // fixes that converged
    long cut = 0;              // the number of the last line, cut short and left out (0 none)
    bool sol = false;          // a solution file (no marker file; head is its header)
    solhead head;
    std::string solcut; // a solution file cut short: what the reader said of its last line
};
// the note of a fix file's last line cut short: "FILE:LINE: the last line is cut short, ..."
std::string cutnote(const std::string &fixpath, long line);

// how the marker file is chosen: a given name, or the default name when that file exists
// (markpath ""), or none (markpath "-")
bool readset(const std::string &fixpath, const std::string &markpath, fixset &out,
             std::string &err);
// the checks of a marker file against the fix file's line count (the last marker line is named
// when the counts fall short, the line where they run past the fix file otherwise)
bool checkcounts(const std::string &markpath, const std::vector<site> &sites, long fixlines,
                 std::string &err);
// the refusal of a marker file without any site beside a fix file that holds fixes (a run
// killed before its end leaves it so): "FILE: why" and what to do
std::string nositeswhy(const std::string &markpath);
// the marker file to read for a fix file: markpath itself, the default name when it exists
// ("" given), or none ("-" given, or no default file): "" for none
std::string choosemarker(const std::string &fixpath, const std::string &markpath);
// what a file holds, by its first line that is not blank: 'f' a fix line, 'm' a marker line,
// 's' a solution file ("%" header or an epoch line of its default layout); of an empty,
// unreadable or other file the last letter of its name ('f', 'm' or another)
char filekind(const std::string &path);
// a fix file and the marker argument of readset and choosemarker for it
struct fixpair {
    std::string fix, mark;
};
// the files a companion was given (FIXFILE [MARKERFILE] [FIXFILE [MARKERFILE]]...) and its
// --no-marker into pairs: a file after a fix file is its marker file unless it is a fix file or
// a solution file itself (filekind); a solution file has none (mark "-"). false with err (a
// usage error) when there is none, a marker file comes with --no-marker or after a solution
// file
bool filepairs(const std::vector<std::string> &files, bool nomark, std::vector<fixpair> &out,
               std::string &err);

// ---- the observation file of a fix file -------------------------------------------------------

// what an observation file's header says of the fixes made from it
struct obsinfo {
    std::string path;
    bool read = false;   // the header was read
    std::string why;     // why it was not, or why it dates nothing ("FILE:LINE: what is wrong")
    bool dated = false;  // its TIME OF FIRST OBS, in GPS time, is t0ms
    int64_t t0ms = 0;    // ms from the start of GPS time (1980-01-06 00:00)
    bool haspos = false; // APPROX POSITION XYZ given and not zero
    double pos[3] = {};  // it: Earth-centred x, y, z, m
    // the navigation file beside it (its last letter n) holds GPS records and none within a day
    // of the first observation: which file, and the dates of both ("" otherwise)
    std::string stale;
};

// reads the header of an observation file through the one reader of observation headers:
// false with why set when it cannot be read; true with dated false (and why) when it has no
// TIME OF FIRST OBS, none that holds a date and time, or one in another time system. A dated
// file has the navigation file beside it looked at for stale.
bool readobs(const std::string &path, obsinfo &out);

// reads the rover's observation file a solution file's header names (obspath instead, when
// given), the name as written or else in the solution file's folder, as readobs does; the
// navigation files the header names set stale (a note of orbits of another day). false with why
// as readobs, or when the header names none.
bool readsolobs(const solhead &h, const std::string &solpath, const std::string &obspath,
                obsinfo &out);

// The GPS time of a fix file's lines, in order: the first placed by the first observation
// (within the half day before it and the week after) or within the day given, each later one
// carried across week ends from the one before. A solution file's epochs carry their own.
struct weekclock {
    int64_t t0ms = 0;     // the first observation, or the start of the GPS day of the first fix
    bool fromobs = false; // t0ms is the first observation's
    bool started = false;
    int64_t week = 0;  // GPS week of the last fix, from 1980-01-06 (no roll-over)
    double prev = 0.0; // the last fix's time of week, s
};
// the GPS time of the next fix line, ms from the start of GPS time: false with err
// ("FILE:LINE: ...") when the first fix does not fall on the day given
bool placefix(weekclock &ck, const std::string &fixpath, const fixrec &f, int64_t &ms,
              std::string &err);

// Whether fix lines hold what the command line says, positions (or with differences the roving
// minus stationary differences of mode b), judged by the receiver's position in the
// observation file: the median of the first kindfixes converged fixes, taken as a position, is
// compared with its APPROX POSITION XYZ. Refused: positions more than farlimit from it;
// positions near 0 N 0 E (within a degree: where differences lie) more than nearlimit from it;
// differences within nearlimit of it. "" when they agree or nothing tells (no such file, no
// position in it), else the refusal "FIXFILE: ..."; note is set when no file tells and the
// fixes lie where differences would. A solution file's epochs are positions: more than
// farlimit from the position they get a note, refused only where stale names the cause.
constexpr long kindfixes = 1000;
constexpr double nearlimit = 100e3, farlimit = 1000e3; // m
std::string kindcheck(const obsinfo &obs, const fixrec *f, long n, bool differences,
                      const std::string &fixpath, std::string &note);

// ---- the command line ------------------------------------------------------------------------

// what every companion that reads a fix file takes: FIXFILE [MARKERFILE], --no-marker, --force,
// -q/--quiet
struct fixargs {
    std::string fixpath;
    std::string markpath;      // as readset takes it
    std::vector<fixpair> each; // every fix file given, the first one those above
    bool nomark = false, force = false, quiet = false;
};
// reads the command line against the companion's table and the options above (cli::parse's
// rules): -1 when the program goes on, else the exit status. A companion that reads one fix file
// at a time (several false) takes a second one for a usage error that says so.
int readargs(const cli::program &p, std::vector<cli::option> table, int argc,
             const char *const *argv, fixargs &a, bool several = false);

} // namespace tv::fixfile
