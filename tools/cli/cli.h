// tools/cli/cli.h: what the companion programs share on their command line and output files:
// GNU-style options, strict number parsing, messages, and output files that appear only whole
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tvcli {

// ---- options ----------------------------------------------------------------------------------

// how many arguments an option takes
enum optargs {
    none,    // a switch
    one,     // one argument: "--out FILE", "--out=FILE", "-o FILE", "-oFILE"
    onethree // one argument, or three when the next three are all numbers ("--truth LAT LON H")
};

struct optdef {
    const char *lng; // long name without the dashes
    char shrt;       // short letter, or 0
    optargs args;
};

struct optval {
    int id;                        // index into the option table
    std::vector<std::string> args; // its arguments
};

// parses argv against the table: options in order into opts, the other words into operands
// (options and operands may be mixed; "--" ends the options; "-" is an operand). false with err
// set on an unknown option, a missing argument or an argument given to a switch.
bool parseopts(int argc, const char *const *argv, const std::vector<optdef> &defs,
               std::vector<optval> &opts, std::vector<std::string> &operands, std::string &err);

// ---- numbers ----------------------------------------------------------------------------------

// the whole text as one finite decimal number (no blanks, no "inf" or "nan"): true when it is one
bool number(const std::string &s, double &x);
// the whole text as a decimal integer
bool integer(const std::string &s, long &x);

// ---- text in other formats --------------------------------------------------------------------

// a text as XML character data or an attribute value: & < > " ' as entities
std::string xmltext(const std::string &s);
// a text as a JSON string, quotes included: " and \ escaped, control characters as \u00XX
std::string jsontext(const std::string &s);

// ---- messages ---------------------------------------------------------------------------------

// "NAME: text" and a line end on standard error
void say(const char *name, const std::string &text);
// a usage error: "NAME: text (try --help)"; returns the exit status 2
int wrong(const char *name, const std::string &text);
// the job could not be done: "NAME: text"; returns the exit status 1
int failed(const char *name, const std::string &text);

// ---- output files -----------------------------------------------------------------------------

// An output file written under a temporary name in its own folder and renamed to its name by
// commit(); until then nothing of it is visible under that name, and a file left uncommitted is
// removed when the record goes. The path "-" means standard output (written at once, nothing to
// rename).
struct outfile {
    std::string path; // the final name
    std::string tmp;  // the temporary name, "" when writing to standard output
    std::FILE *f = nullptr;
    bool failed = false; // a write failed

    outfile() = default;
    outfile(const outfile &) = delete;
    outfile &operator=(const outfile &) = delete;
    ~outfile();

    // creates the temporary file; refuses an existing path unless force. false with err set.
    bool open(const std::string &name, bool force, std::string &err);
    void write(const char *s, size_t n);
    void write(const std::string &s)
    {
        write(s.data(), s.size());
    }
    // formatted output
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // flushes, closes and renames; false with err set when any write or the rename failed
    bool commit(std::string &err);
    // closes and removes the temporary file
    void discard();
};

} // namespace tvcli
