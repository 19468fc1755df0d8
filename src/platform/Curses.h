#pragma once

// The wide-character ncurses API (get_wch, cchar_t, extended colour pairs),
// with functions instead of macros so that names such as clear, border and
// scroll stay usable for members of our own classes.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1
#endif
#include <curses.h>
