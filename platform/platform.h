// platform/platform.h: the only code that touches the operating system: console, keys, clock,
// signals, text files and the companions' temporary files
#pragma once
#include <cstddef>
#include <cstdint>

namespace tv {

// ---- console ---------------------------------------------------------------------------------
// Screen output is buffered; it is flushed before every read and at the end (cflush). When
// standard input is not a terminal, input is line-oriented: one answer per line.

constexpr int nokey = -1; // what a key read returns at the end of input

void clrscr();                     // clears the screen (nothing when not a terminal)
void cprintf(const char *fmt, ...) // formatted output to the screen
    __attribute__((format(printf, 1, 2)));
void cputs(const char *s);            // writes a text to the screen unchanged
void cwrite(const char *s, size_t n); // writes n characters to the screen
void cflush();                        // flushes the screen output (after the fix file)
void wait();                          // "\nany key to continue ... ", one key without echo
bool kbhit();                         // true when a key is waiting; never blocks
int getch();                          // one key without echo, or nokey at end of input
int getche();                         // one key with echo, or nokey at end of input
// one whitespace-delimited word into buf (cap bytes with the terminator): 1 read, 0 end of
// input (buf empty), -1 the word was longer than cap - 1 characters (buf empty, word consumed)
int16_t getword(char *buf, int cap);
// one decimal number: 1 read, 0 end of input, -1 the word read is not a decimal number
int16_t getnumber(double &x);
// a whole text in the decimal form of a typed number (sign, digits with an optional point, an
// optional exponent; no blanks, no "inf", "nan" or hexadecimal) into x: 1 good, 0 not
int16_t decnum(const char *w, double &x);
// writes a text to standard error at once (the screen is standard output)
void eputs(const char *s);

// A capture takes what one thread writes to the screen, instead of the screen: text that
// overflows its buffer is dropped and marked.
struct capture {
    char *buf; // room for cap characters
    int32_t cap;
    int32_t len;  // characters taken
    int16_t over; // 1 when text was dropped for want of room
};
// this thread's screen output goes to c from now on (null: to the screen again)
void concapture(capture *c);
// appends n characters to c (the overflow marked)
void capput(capture &c, const char *s, size_t n);
// while on, the text this thread writes to the screen is dropped (a capture still takes it)
void conmute(bool on);

// The fix file is flushed before the screen output whenever the screen is flushed, so a line
// that has been shown is always in the fix file already. The hook returns false when the
// flush failed.
void conflushhook(bool (*hook)());

// ---- clock and signals -----------------------------------------------------------------------
// opens /dev/null on any of standard input, output and error that is closed, so that no file
// the program opens can take their place (a fix file receiving the screen's text)
void stdopen();
double clocks();             // monotonic clock, seconds at sub-second resolution
int16_t cpucount();          // processors this process may run on (its affinity), >= 1
void siginit();              // installs the handlers: SIGINT/SIGTERM end the program at once
void sigprocessing(bool on); // while on, SIGINT/SIGTERM only raise the stop request
bool sigstop();              // true when SIGINT or SIGTERM arrived during processing
void sigaside();             // SIGINT and SIGTERM go to other threads than this one

int sigwhich();               // the signal that raised the stop request (its number), 0 none
const char *signame(int sig); // "SIGINT", "SIGTERM"
// flushes the screen, restores the terminal and ends the process by the signal's own default
// action (the parent sees it killed by sig; a shell's status 128 + sig)
[[noreturn]] void sigend(int sig);

// ---- threads ---------------------------------------------------------------------------------
struct thread {
    uint64_t id;  // the system's handle
    int16_t live; // started and not yet joined
};
int16_t thrstart(thread &t, void (*fn)()); // runs fn on a new thread: 1 started, 0 not
void thrjoin(thread &t);                   // waits for it to end
// sleeps while the word at w holds seen, with no time limit (it may wake early: look again); the
// word is changed by another thread with an atomic store, then woken: a change without a wake
// leaves the sleeper asleep
void wordwait(int32_t *w, int32_t seen);
void wordwake(int32_t *w);             // wakes every thread sleeping on the word at w
void wordwaken(int32_t *w, int32_t n); // wakes at most n threads sleeping on the word at w
void restoreterm();                    // puts the terminal back as it was found (also done at exit)
[[noreturn]] void quit(int status);    // flushes everything, restores the terminal, exits
// makes dir the working folder: 1 done, 0 not (errno's text into why, cap bytes)
int16_t workin(const char *dir, char *why, int cap);

// ---- the companions' temporary files ---------------------------------------------------------
// A temporary file is listed while it exists: a SIGINT, SIGTERM or SIGHUP that would end the
// program removes every listed file first, then ends the program as the signal does by default
// (a signal the program was started with ignored stays ignored). The first listing installs the
// handlers; the program's own handlers (siginit) are not used with these.
struct tmpnode; // a listed file
// lists a path (from one thread at a time): its entry, or null when no memory was to be had
tmpnode *tmpadd(const char *path);
void tmpdrop(tmpnode *n); // takes the entry off the list (the file was renamed or removed)
// while held (calls nest), such a signal waits until the last tmphold(false): a set of renames
// is completed or undone before the files go
void tmphold(bool on);
int64_t ownpid();           // this process's id
bool pidlives(int64_t pid); // whether a process of that id exists (one of another user's too)
bool isterm(int fd);        // whether the descriptor is a terminal

// ---- text files ------------------------------------------------------------------------------
constexpr int linecap = 200; // line buffer: 199 characters including the line end, and a zero

struct txfile {
    int fd;          // -1 when closed
    int16_t eof;     // the last read met the end of the file
    int16_t err;     // a read or write failed
    int32_t pos;     // next unread (reading) or first free (writing) byte of buf
    int32_t len;     // bytes of buf filled by the last read
    int32_t lineno;  // reading: number of the line the last read came from (1 for the first)
    int16_t cont;    // reading: the last read stopped inside a line longer than one read
    char buf[65536]; // read-ahead or write-behind buffer

    // reading: a line given back by txunread (held 1), which the next read delivers first
    int16_t held;
    char back[linecap];
    int64_t at;   // reading: the file offset of buf[0]
    int32_t want; // reading: bytes a read of the file takes at most (0: a whole buffer)
};

// opens name: 'r' reading (regular files only), 'w' writing (empties an existing file), 'a'
// appending; 1 opened, 0 not
int16_t txopen(txfile &f, const char *name, char mode);
// why this thread's last txopen failed: the system's text ("No such file or directory"), or
// "not a regular file"
const char *txwhy();
// reads the next line into line (linecap bytes): at most 199 characters including the line end
// '\n' (the rest of a longer line comes with the next read); a CR just before the LF is
// dropped and not counted. 1 when a line was read (a last line without line end included),
// 0 at the end of the file (line empty, f.eof set).
int16_t txline(txfile &f, char *line);
// gives back the line the last txline read: the next txline delivers it again, with the same
// line number (for a reader that had to look one line ahead)
void txunread(txfile &f, const char *line);
// reading: the file offset of the next byte a read takes (a line given back lies before it)
int64_t txtell(const txfile &f);
// reading: the next read starts at byte off of the file, nothing given back, the line count as it
// was; 1 done, 0 not
int16_t txseek(txfile &f, int64_t off);
int16_t txwrite(txfile &f, const char *s, size_t n); // buffered write; 0 after a failure
int16_t txflush(txfile &f);                          // 1 written out, 0 failed
int16_t txclose(txfile &f);                          // flushes and closes; 0 when that failed
bool txisopen(const txfile &f);
// the first line of an existing file, for a look before it is emptied: 1 read, 0 no such
// readable file
int16_t txpeek(const char *name, char *line);
// the size in bytes of the named regular file (a link followed); -1 when it is no regular file
int64_t txsize(const char *name);
// 1 when anything stands at the name (a dangling link too), else 0
int16_t txexists(const char *name);
void txremove(const char *name); // removes the named file, if it can

} // namespace tv
