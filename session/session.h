// session/session.h: the driver, the start-up dialogue and file set-up, the fix report
#pragma once
#include "numerics/numerics.h"
#include "platform/platform.h"
#include <cstdint>

namespace tv {

// ---- file set-up ------------------------------------------------------------------------------

extern char ename1[80];                        // stationary navigation file as typed (lower-cased)
extern char oname[80], oname1[80], oname2[80]; // observation files
extern char opfile[80];                        // fix file
extern txfile outfile;                         // the open fix file
extern char str2[3]; // two-letter scratch text of the receiver-type report

void gintro();     // start-up screen, notes, mode question; sets mm
void opnfiles();   // mode 0 names and files; ends the program on a failure
void opnfiles12(); // modes 1 and 2 names and files; ends the program on a failure
void clsfiles();   // last marker line, observation and fix files closed
void clsfiles12(); // the same for two receivers
void station();    // mode 2: station co-ordinates from alice or typed, into rc and rcr

// ---- fix report -------------------------------------------------------------------------------

extern bool fixfailed; // a write of the fix file failed

void header();                               // the two column-header lines, screen only
void displayresult(vector result, double t); // one fix line to the fix file, then the screen
// formats a fix line into buf (room for 2048 characters: every field fits, whatever its value);
// returns its length
int fixline(char *buf, const double (&r)[3], double t, int16_t h, int16_t mi, int16_t s, double g,
            const int16_t (&prn)[4]);

// ---- driver -----------------------------------------------------------------------------------

int run(); // the whole program after the argument check; returns the exit status

} // namespace tv
