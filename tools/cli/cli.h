// tools/cli/cli.h: the companions' common base: the command line read from one option table,
// numbers, messages, texts in other formats, and output files that appear whole or not
// at all
#pragma once
#include "gpstime/gpstime.h"
#include "platform/platform.h"
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::cli {

// ---- the command line -------------------------------------------------------------------------

// One option of a program's table. It takes n words ("--out FILE", "--out=FILE" when n is 1,
// "-o FILE", "-oFILE"), or alt words instead when the alt words that follow are all numbers
// ("--truth LAT LON H" beside "--truth FILE"), then up to more words beyond those, each taken
// while it passes fits ("--clock-offset S [S2]"). What it takes goes to one of its places.
struct option {
    const char *lng = "";                        // the long name, without the dashes
    char shrt = 0;                               // the short letter, or 0
    int16_t n = 0;                               // words it takes (0: a switch)
    int16_t alt = 0;                             // or this many, when they are numbers (0: never)
    int16_t more = 0;                            // words that may follow those
    bool (*fits)(const std::string &) = nullptr; // what such a word is (null: a number)
    bool *on = nullptr;                          // a switch: set to true
    std::string *text = nullptr;                 // its word (a later use replaces an earlier one)
    std::vector<std::vector<std::string>> *each = nullptr; // the words of every use, in order
    // checks the words of a use and keeps what they say: "" when good, else the usage error
    std::function<std::string(const std::vector<std::string> &)> take = {};
};

// a program: its name in messages, its --help text and its version
struct program {
    const char *name;
    const char *usage;
    const char *version;
};

// the program's name in messages ("talvex-prep"), set by parse
extern const char *progname;

// Reads the command line against the table: each option's words into its place in the order
// given, every other word into operands (options and operands may be mixed; "--" ends the
// options; "-" alone is an operand). --help (-h) prints the usage on standard output and
// --version (-V) "NAME VERSION", both with status 0; a usage error (an unknown option, a word
// missing, a word given to a switch, a refusal of take) prints "NAME: what (try --help)" on
// standard error, status 2. Returns -1 when the program goes on, else the status to end with.
int parse(const program &p, const std::vector<option> &table, int argc, const char *const *argv,
          std::vector<std::string> &operands);

// ---- numbers ----------------------------------------------------------------------------------

// the whole text as one finite decimal number (no blanks, no "inf", "nan" or hexadecimal): true
// when it is one
bool number(const std::string &s, double &x);
// whether the text is such a number
bool isnumber(const std::string &s);
// the whole text as a decimal integer
bool integer(const std::string &s, long &x);

// ---- messages ---------------------------------------------------------------------------------

// "NAME: text" and a line end on standard error
void say(const std::string &text);
// a usage error: "NAME: text (try --help)"; returns the exit status 2
int wrong(const std::string &text);
// the job could not be done: "NAME: text"; returns the exit status 1
int failed(const std::string &text);

// ---- texts in other formats: XML, JSON, RINEX header lines --------------------------------------

// a text as XML character data or an attribute value: & < > " ' as entities
std::string xmltext(const std::string &s);
// a text as a JSON string, quotes included: " and \ escaped, control characters as \u00XX
std::string jsontext(const std::string &s);
// a text as a CSV cell: quoted (quotes doubled) when it holds a comma, a quote or a line end, or
// starts or ends with a blank; and where a spreadsheet would take it for a formula (it begins
// with =, +, -, @, a tab or a carriage return) led by a ' inside quotes, unless the whole of it is
// a plain number ("-12.5" stays as it is)
std::string csvtext(const std::string &s);
// a RINEX header line: the text in columns 1 to 60 (cut there, or padded with blanks), the label
// from column 61, without trailing blanks and without a line end
std::string hline(std::string_view text, std::string_view label);

// ---- output files -----------------------------------------------------------------------------

// An output file. A regular file (or none yet) is written under a temporary name beside it,
// ".NAME.PID.XXXXXXXX.tmp", and renamed over it by commit: until then nothing of it is visible
// under its name, and the temporary file goes when the record does, or when SIGINT, SIGTERM or
// SIGHUP ends the program. A later run over the same name removes such files that a run no
// longer alive left. A target that is no regular file (standard output "-", a FIFO, a device)
// is written directly and never renamed over; a symbolic link to a file has that file
// replaced, a dangling one counts as an existing output.
struct outfile {
    std::string path;        // the name given
    std::string target;      // the file it replaces: path, or the file a link at path names
    std::string tmp;         // the temporary name, "" when written directly
    std::FILE *f = nullptr;  // open from open until commit or discard
    bool direct = false;     // written to the target itself
    int error = 0;           // errno of the first failed write (0 none)
    bool closed = false;     // written whole and closed by close, not yet put in place
    tmpnode *listed = {};    // the temporary file's entry in the list signals clean up
    std::vector<char> cache; // the stream's buffer

    outfile() = default;
    outfile(const outfile &) = delete;
    outfile &operator=(const outfile &) = delete;
    ~outfile();

    // creates the temporary file (or opens a target written directly); refuses a folder, one of
    // the inputs, and an existing file unless force. false with err set.
    bool open(const std::string &name, bool force, std::string &err,
              const std::vector<std::string> &inputs = {});
    void write(const char *s, size_t n);
    void write(std::string_view s)
    {
        write(s.data(), s.size());
    }
    // formatted output
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // "NAME: why" of the first failed write ("standard output: ..." for "-"), "" when none
    std::string failure() const;
    // flushes and closes the file before it is put in place, its buffer given back: a run of
    // many outputs holds one open at a time. false with err ("NAME: why") when a write failed
    // (the temporary file stays for commitall or discard to remove).
    bool close(std::string &err);
    // flushes, closes and renames into place; false with err ("NAME: why") when a write or the
    // rename failed, nothing then left of the temporary file
    bool commit(std::string &err);
    // closes and removes the temporary file
    void discard();
};

// The outputs of one run committed all or nothing: each flushed and closed, then renamed into
// place with signals held; when one fails, those already in place are put back as they were and
// every temporary file is removed. false with err ("NAME: why" of the one that failed).
bool commitall(const std::vector<outfile *> &outs, std::string &err);

} // namespace tv::cli
